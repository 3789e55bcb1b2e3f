[create_tables]
CREATE TABLE test (
	_id INTEGER PRIMARY KEY AUTOINCREMENT,
	string_id TEXT,
	subresult_id INTEGER,
	name TEXT,
	metric TEXT,
	offscreen BOOLEAN,
	lowerbetter BOOLEAN,
	UNIQUE (string_id, subresult_id)
);
CREATE TABLE device (
	_id INTEGER PRIMARY KEY AUTOINCREMENT,
	name TEXT,
	os TEXT,
	gpu TEXT,
	architecture TEXT,
	image TEXT
);
CREATE TABLE result (
	_id INTEGER PRIMARY KEY AUTOINCREMENT,
	device_id INTEGER REFERENCES device (_id),
	test_id INTEGER REFERENCES test (_id),
	score REAL,
	fps REAL,
	score_max REAL,
	fps_max REAL
);
CREATE INDEX results_by_device ON result (device_id);
CREATE INDEX results_by_test ON result (test_id, score DESC);
CREATE INDEX tests_by_id ON test (string_id, subresult_id);
[results_by_test]
SELECT device._id, device.name, device.image, result.score, result.fps, test.metric
	FROM result
	JOIN device ON device._id = result.device_id
	JOIN test ON test._id = result.test_id
	WHERE result.test_id = ? AND device.name LIKE ?
	ORDER BY result.score DESC, device._id
[results_by_device]
SELECT test.string_id, test.subresult_id, test.metric, result.score, result.fps
	FROM result
	JOIN test ON test._id = result.test_id
	WHERE result.device_id = ?
[all_devices]
SELECT _id, image, name FROM device
[metric_by_test_key]
SELECT metric FROM test WHERE _id = ?
[key_by_test_id]
SELECT _id FROM test WHERE string_id = ? AND subresult_id = ?
[key_by_device_name]
SELECT _id FROM device WHERE name = ? ORDER BY _id
[insert_device]
INSERT INTO device (name, os, gpu, architecture, image) VALUES (?, ?, ?, ?, ?)
[insert_test]
INSERT INTO test (string_id, subresult_id, name, metric) VALUES (?, ?, ?, ?)
[insert_result]
INSERT INTO result (device_id, test_id, score, fps) VALUES (?, ?, ?, ?)
