#!/usr/bin/env bash
# Where a build's time went, from the step durations in its .ninja_log: seconds per kind of step
# (test programs' compiles and links, the rest's compiles and links, generated data and checks) and
# the slowest generated steps. A step's duration is wall time on a loaded core, so sum it over a
# fresh build folder (CCACHE_DISABLE=1: hits would hide the cost) and compare builds made under the
# same load; CPU seconds of the whole build come from `/usr/bin/time` around it.
#   bash tools/bench/build-cost.sh BUILD_DIR
set -euo pipefail
log="${1:?usage: build-cost.sh BUILD_DIR}/.ninja_log"
[ -f "$log" ] || { echo "build-cost: no $log" >&2; exit 1; }

echo "build-cost: $log; machine: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //'), load $(cut -d' ' -f1-3 /proc/loadavg)"
# One line per step: a custom command with several outputs is logged once per output.
awk -F'\t' '
  /^#/ { next }
  # A folder built more than once logs an output again; its last step counts.
  { last[$4] = $0 }
  END {
    for (o in last) {
      split(last[o], f, "\t"); key = f[1] "\t" f[2] "\t" f[5]
      if (key in seen) continue
      seen[key] = 1; n++; start[n] = f[1]; end[n] = f[2]; out[n] = o
      if (o ~ /^(test-bin|page-tests)\//) { t = o; sub(/^[^\/]*\//, "", t); tests[t] = 1 }
    }
    for (i = 1; i <= n; i++) {
      s = (end[i] - start[i]) / 1000.0; o = out[i]; kind = "generated data and checks"
      if (o ~ /\.o$/) {
        target = o; sub(/\.dir\/.*/, "", target); sub(/.*CMakeFiles\//, "", target)
        kind = (target in tests) ? "test program compiles" : "product compiles"
      } else if (o ~ /^(test-bin|page-tests)\//) kind = "test program links"
      else if (o ~ /\.(a|so)$/ || o ~ /^(bin|plugins|fuzz)\//) kind = "product links"
      sum[kind] += s; count[kind]++; total += s
      if (kind == "generated data and checks") printf "step\t%.1f\t%s\n", s, o
    }
    for (k in sum) printf "kind\t%.0f\t%d\t%s\n", sum[k], count[k], k
    printf "kind\t%.0f\t%d\tall steps\n", total, n
  }' "$log" >"${TMPDIR:-/tmp}/build-cost.$$"
grep '^kind' "${TMPDIR:-/tmp}/build-cost.$$" | sort -t$'\t' -k2,2nr |
  awk -F'\t' '{ printf "%8s s %5d steps  %s\n", $2, $3, $4 }'
echo "slowest generated steps:"
grep '^step' "${TMPDIR:-/tmp}/build-cost.$$" | sort -t$'\t' -k2,2nr | head -n 8 |
  awk -F'\t' '{ printf "%8s s  %s\n", $2, $3 }'
rm -f "${TMPDIR:-/tmp}/build-cost.$$"
