# Sourced by the benchmark scripts: ensure_embree_tools TOOL installs embree's tools (Debian
# package embree-tools) when TOOL is missing; only the benchmarks use them.
ensure_embree_tools() {
  command -v "$1" >/dev/null && return 0
  local sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  $sudo_cmd apt-get install -y --no-install-recommends embree-tools >/dev/null
}
