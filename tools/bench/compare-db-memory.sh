#!/usr/bin/env bash
# tools/bench/compare-db-memory.sh [BUILD_DIR]: the client's peak memory as it loads a compare
# database at the bound of its file (256 MiB): the bundle's database grown with a table of 1 MiB
# blobs to just under the bound, once as a rollback-journal file and once as a file last written in
# WAL mode, each loaded by corvane_compare_load_bench as the client loads it. Prints, for each, the
# process's peak before and after the load and what the load added, as a multiple of the file's
# size, with the machine and its load.
set -euo pipefail
source "$(dirname "$0")/common.sh"
bench_setup compare-db-memory.sh "${1:-}"
bench_require bin/corvane_compare_load_bench bundle/compare/compare.sqlite
bench_install sqlite3 sqlite3 -version

bound=$((256 << 20))
cp "$build/bundle/compare/compare.sqlite" rollback.sqlite
# Each blob row takes its MiB and a few bytes of every page it overflows into.
sqlite3 rollback.sqlite "CREATE TABLE filler(bytes BLOB);
  WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 254)
  INSERT INTO filler SELECT randomblob(1048576) FROM n;"
cp rollback.sqlite wal.sqlite
sqlite3 wal.sqlite "PRAGMA journal_mode=WAL;" >/dev/null
for file in rollback.sqlite wal.sqlite; do
  size=$(stat -c %s "$file")
  [ "$size" -le "$bound" ] || bench_fail "$file has $size bytes, past the bound of $bound"
done

bench_machine
echo "uptime: $(uptime)"
for file in rollback.sqlite wal.sqlite; do
  line="$("$build/bin/corvane_compare_load_bench" "$file" 2>"$work/$file.log")" \
    || { cat "$work/$file.log" >&2; bench_fail "loading $file failed"; }
  added=$(echo "$line" | awk '{before = $8; after = $12; printf "%.2f", (after - before) / $2}')
  echo "${file%.sqlite}: $line; the load added ${added} times the file's size"
done
