#!/usr/bin/env bash
# Writes the seed corpus of every fuzz target below OUTPUT (one folder per target) from small
# handwritten inputs and the shipped files. Same bytes on every run.
set -euo pipefail
output="$1"
root="$(cd "$(dirname "$0")/../.." && pwd)"
resources="$root/qtuimodule/common/resources"

seed() { # target name text
  mkdir -p "$output/$1"
  printf '%s' "$3" >"$output/$1/$2"
}

rm -rf "$output"
mkdir -p "$output"

seed json object '{"a": [1, 2.5e3, -0, true, false, null], "b": {"c": "\u00e4\n\"x\""}}'
seed json deep '[[[[[[[[[[{"k": [[[]]]}]]]]]]]]]]'
seed json numbers '[0, -1, 1e308, 1e-308, 123456789012345678901234567890, 0.1]'
seed json text '"plain text with \t tab and \ud83d\ude00 pair"'
for file in "$resources"/tests/*.json; do
  cp "$file" "$output/json/"
done

mkdir -p "$output/descriptor" "$output/test_list" "$output/test_results"
cp "$resources"/tests/*.json "$output/descriptor/"
cp "$resources/test_list.json" "$output/test_list/"
seed descriptor minimal '{"version": 1, "test_id": "t", "factory_method": "t", "env": {"width": 64, "height": 32, "graphics": {"versions": [{"type": "GL", "major": 4, "minor": 5}]}}, "raw_config": {"itercount": 2}}'
seed test_list minimal '[{"test_id": "t", "version": 1, "subresults": [0, 1], "minimum_api": [[{"type": "GL", "major": 2}]]}]'
seed test_results compute '[{"test_id": "t", "result_id": "r", "status": 0, "score": 12.5, "unit": "frames/sec", "compute_result": {"configuration": "cpu", "iterations": 3}}]'
seed test_results gfx '[{"test_id": "g", "status": 3, "score": -1, "gfx_result": {"frame_count": 10, "fps": 59.9, "surface_width": 640}}, {"status": 99}]'

seed key_store flat '{"computer/0/name": "box", "memory/size": 17179869184, "os/64bit": true, "gpu/0/clock": 1.5e3}'
seed key_store nested '{"a": {"b": 1}, "c": [1, 2], "d": null}'

seed manifest stream '{"version": 4, "compression": "gzip", "stream": "stream.bin", "last_update": "abc", "files": {"required": [{"path": "a/b.txt", "size": 6, "md5": "b1946ac92492d2347c6235b4d2611184"}, {"path": "c.bin", "size": 8000, "zsize": 58, "md5": "c94ff9a155184bd36192c0214b251b5c"}]}}'
seed manifest per_file '{"version": 3, "base_url": "content/", "last_update": "x", "files": {"required": [{"path": "x/y/z", "size": 0, "md5": "d41d8cd98f00b204e9800998ecf8427e"}]}}'

mkdir -p "$output/stream"
{ printf 'hello\n'; printf 'corvane %.0s' $(seq 1 1000) | gzip -n -9; } >"$output/stream/matching"
seed stream short 'hello'

mkdir -p "$output/png"
cp "$root/data/sync/data/cvx/media/desktop/diag/logo_frame.png" "$output/png/"
cp "$root/data/sync/data/cvx/media/desktop/bitcoin/bitcoin_frame.png" "$output/png/"

seed data_file lines $'first line\nsecond line\r\nthird without end'
seed data_file binary $'\x01\x02\x03\x04\x05\x06\x07\x08\xff\xff\xff\xff\xff\xff\xff\x7fbody'

seed compare_xml export '<?xml version="1.0"?>
<export><lists>
  <tests>
    <test string_id="flow" subresult_id="0" name="Flow" metric="mpixel/sec"/>
    <test string_id="mine" name="Mining" metric="mhash/sec"/>
    <test string_id="bad" subresult_id="two" name="Bad" metric="x"/>
  </tests>
  <devices>
    <device name="Kestrel K50" os="A" gpu="B" architecture="C" image="/devices/k50.png">
      <result test="flow" subresult_id="0" value="40.5" fps="132"/>
      <result test="mine" value="900"/>
      <result test="ghost" subresult_id="0" value="fast" fps="1"/>
    </device>
  </devices>
</lists></export>'
