#!/usr/bin/env bash
# Every relative link of README.md and of the Markdown files below docs/ leads to a file or folder
# of the repository: one git tracks, or a folder holding one, so a link into build/ or to a file
# not yet added fails as it would on a fresh clone. Web and mail addresses and links within a page
# ("#...") are not followed; links inside code (fenced blocks and `spans`) are no links. Prints
# "file:line: link: why" for each broken link and fails when there is one.
#   bash tools/check-doc-links.sh [SOURCE_DIR]   (default: the repository this script lies in)
set -euo pipefail
root="$(cd "${1:-$(dirname "$0")/..}" && pwd)"
cd "$root"
if ! tracked="$(git ls-files)"; then
  echo "check-doc-links: $root is not a git work tree: its files cannot be listed" >&2
  exit 2
fi
# Every tracked file and every folder above one.
declare -A in_repository
while IFS= read -r path; do
  in_repository["$path"]=1
  while [[ "$path" == */* ]]; do
    path="${path%/*}"
    in_repository["$path"]=1
  done
done <<<"$tracked"

documents=()
[ -f README.md ] && documents+=(README.md)
if [ -d docs ]; then
  while IFS= read -r file; do documents+=("$file"); done < <(find docs -name '*.md' | sort)
fi

# "file<TAB>line<TAB>target" for each link: inline links and pictures "](target)" and reference
# definitions "[name]: target".
links() {
  awk -v OFS='\t' '
    /^[ \t]*(```|~~~)/ { fenced = !fenced; next }
    fenced { next }
    {
      line = $0
      gsub(/`[^`]*`/, "", line)
      while (match(line, /\]\([^)]*\)/)) {
        print FILENAME, FNR, substr(line, RSTART + 2, RLENGTH - 3)
        line = substr(line, RSTART + RLENGTH)
      }
      if (match(line, /^ ? ? ?\[[^]]+\]:[ \t]+[^ \t]+/)) {
        target = substr(line, RSTART, RLENGTH)
        sub(/^[^]]*\]:[ \t]+/, "", target)
        print FILENAME, FNR, target
      }
    }' "$@"
}

# Sets resolved to the path below the root that path (relative to folder, both without a leading
# "/") names: "" for the root itself, ".." first when it leads outside.
resolve() {
  local folder="$1" path="$2" part
  local -a parts=()
  [ "$folder" = "." ] || IFS=/ read -ra parts <<<"$folder"
  local -a steps
  IFS=/ read -ra steps <<<"$path"
  for part in "${steps[@]}"; do
    case "$part" in
      "" | .) ;;
      ..)
        if [ "${#parts[@]}" -eq 0 ] || [ "${parts[-1]}" = ".." ]; then
          parts+=(..)
        else
          unset 'parts[-1]'
        fi
        ;;
      *) parts+=("$part") ;;
    esac
  done
  local IFS=/
  resolved="${parts[*]}"
}

broken=0
while IFS=$'\t' read -r file line target; do
  # <target> and a title after the target.
  target="${target#<}"
  target="${target%>}"
  target="${target%% \"*}"
  target="${target%% \'*}"
  case "$target" in
    "" | "#"*) continue ;;
    [a-zA-Z]*:*) [[ "$target" =~ ^[a-zA-Z][a-zA-Z0-9+.-]*: ]] && continue ;;
  esac
  path="${target%%#*}"
  path="${path%%\?*}"
  path="${path//%20/ }"
  why=""
  if [[ "$path" == /* ]]; then
    why="not relative to the page"
  else
    folder=.
    [[ "$file" == */* ]] && folder="${file%/*}"
    resolve "$folder" "$path"
    if [[ "$resolved" == ".." || "$resolved" == ../* ]]; then
      why="leads outside the repository"
    elif [ -z "$resolved" ]; then
      continue
    elif [ -z "${in_repository[$resolved]:-}" ]; then
      if [ -e "$resolved" ]; then
        why="not a file of the repository (git does not track it)"
      else
        why="no such file or folder"
      fi
    elif [ ! -e "$resolved" ]; then
      why="tracked but missing from the work tree"
    fi
  fi
  if [ -n "$why" ]; then
    echo "$file:$line: $target: $why"
    broken=$((broken + 1))
  fi
done < <(links "${documents[@]}")

if [ "$broken" -gt 0 ]; then
  echo "check-doc-links: $broken broken link(s)" >&2
  exit 1
fi
echo "check-doc-links: every link of ${#documents[@]} document(s) leads to a file of the repository"
