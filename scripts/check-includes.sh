#!/usr/bin/env bash
# Holds the application folders' #include lines to the seams:
#   - the platform is reached through platform/win32.h only;
#   - an engine includes nothing of the player (it offers plain functions,
#     which apps/ binds into the player's engine table);
#   - a folder includes headers only of folders whose libraries its CMake
#     target links (target_link_libraries, or sonrel_program in apps/).
# The link graph is read from the folders' CMakeLists.txt. Exits 1 and lists
# every offending line when a rule is broken.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

app_folders=(common listfile player engine_mci engine_dm list_editor apps)
engines=(engine_mci engine_dm)
failures=0

fail() {
  echo "check-includes: $*"
  failures=$((failures + 1))
}

# The folder that defines a library, from the add_library lines.
declare -A folder_of
folder_of[sonrel_platform]=platform
for folder in "${app_folders[@]}"; do
  [ -f "$folder/CMakeLists.txt" ] || { fail "$folder/CMakeLists.txt is missing"; continue; }
  while read -r library; do
    folder_of[$library]=$folder
  done < <(sed -n 's/^ *add_library(\([A-Za-z0-9_]*\).*/\1/p' "$folder/CMakeLists.txt")
done

# What a folder's targets link: every sonrel_ name in the arguments of its
# target_link_libraries and sonrel_program calls (which may span lines),
# mapped to the folders that define them.
linked_folders() {
  local folder=$1
  tr '\n' ' ' < "$folder/CMakeLists.txt" |
    grep -oE '(target_link_libraries|sonrel_program)\([^)]*\)' |
    sed -E 's/^[a-z_]+\(([A-Za-z0-9_]+)//' |
    grep -oE '\bsonrel_[A-Za-z0-9_]+' |
    while read -r library; do
      [ -n "${folder_of[$library]:-}" ] && echo "${folder_of[$library]}"
    done | sort -u
}

is_engine() {
  local folder
  for folder in "${engines[@]}"; do [ "$1" = "$folder" ] && return 0; done
  return 1
}

for folder in "${app_folders[@]}"; do
  [ -f "$folder/CMakeLists.txt" ] || continue
  links=" $(linked_folders "$folder" | tr '\n' ' ') "
  while IFS=: read -r file line text; do
    header=$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]*)".*/\1/' <<<"$text")
    target=${header%%/*}
    [ "$target" = "$header" ] && { fail "$file:$line: \"$header\" names no folder"; continue; }
    [ "$target" = "$folder" ] && continue
    if [ "$target" = platform ] && [ "$header" != platform/win32.h ]; then
      fail "$file:$line: $header: the platform is reached through platform/win32.h only"
      continue
    fi
    if is_engine "$folder" && [ "$target" = player ]; then
      fail "$file:$line: $header: an engine includes nothing of the player"
      continue
    fi
    if [[ "$links" != *" $target "* ]]; then
      fail "$file:$line: $header: $folder/CMakeLists.txt links nothing of $target/"
    fi
  done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' -r "$folder" \
             --include='*.cpp' --include='*.h' || true)
done

if [ "$failures" -ne 0 ]; then
  echo "check-includes: $failures violation(s)"
  exit 1
fi
echo "check-includes: the includes of ${app_folders[*]} keep to the seams"
