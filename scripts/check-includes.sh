#!/usr/bin/env bash
# Holds the application folders' #include lines to the seams:
#   - the platform is reached through platform/win32.h only;
#   - an engine includes nothing of the player (it offers plain functions,
#     which apps/ binds into the player's engine table);
#   - a folder includes headers only of folders whose libraries its CMake
#     target links (target_link_libraries, or sonrel_program in apps/).
# The link graph is read from the folders' CMakeLists.txt.
#
# And the platform layer's own includes (platform/linux):
#   - each part folder (every folder of platform/linux but win32/) has one
#     file, a header as a rule, whose comment carries the part's line
#       // May include: ITEM, ITEM, ...
#     where an ITEM with a "/" is a repo-root path or glob of the headers the
#     part may include with a quoted #include, and any other ITEM is prose
#     for the angle-bracket includes (not checked);
#   - every quoted #include of a part names its own folder or an ITEM;
#   - the seams (platform/linux/*.h) and the declarations (win32/) may
#     include the declarations only (their rules are below, in this file).
# Exits 1 and lists every offending line when a rule is broken.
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

# ---------------------------------------------------------- platform layer
layer=platform/linux
# What the seams and the declarations may include: the seams each other and
# the declarations, the declarations one another only.
seams_may_include=("$layer/plat_*.h" "$layer/win32/*.h")
win32_may_include=("$layer/win32/*.h")

# The quoted #include lines of the given files, as file:line:header.
quoted_includes() {
  grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$@" /dev/null |
    sed -E 's/^([^:]*:[0-9]+):[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]*)".*/\1:\2/' || true
}

# Checks each file:line:header line read against the globs after $1, the
# name of the rule in the message.
check_quoted() {
  local rule=$1
  shift
  local file line header glob allowed
  while IFS=: read -r file line header; do
    allowed=0
    for glob in "$@"; do
      # shellcheck disable=SC2053  # the ITEM is a glob
      [[ "$header" == $glob ]] && { allowed=1; break; }
    done
    [ "$allowed" -eq 1 ] || fail "$file:$line: $header: not allowed by $rule"
  done
}

for part in "$layer"/*/; do
  part=${part%/}
  [ "$part" = "$layer/win32" ] && continue
  mapfile -t sources < <(find "$part" -type f \( -name '*.cpp' -o -name '*.h' \) | sort)
  [ "${#sources[@]}" -eq 0 ] && continue
  mapfile -t lines < <(grep -HE '^// May include:' "${sources[@]}" || true)
  if [ "${#lines[@]}" -ne 1 ]; then
    if [ "${#lines[@]}" -eq 0 ]; then
      fail "$part: no file carries the part's \"// May include:\" line"
    else
      fail "$part: ${#lines[@]} files carry a \"// May include:\" line, one may: ${lines[*]%%:*}"
    fi
    continue
  fi
  items=${lines[0]#*// May include:}
  items=${items%.}
  globs=("$part/*")  # its own folder, subfolders included
  IFS=',' read -ra listed <<<"$items"
  for item in "${listed[@]}"; do
    item=$(sed -E 's/^[[:space:]]+//; s/[[:space:]]+$//' <<<"$item")
    [[ "$item" == */* ]] && globs+=("$item")
  done
  check_quoted "${lines[0]%%:*}'s May include line" "${globs[@]}" < <(quoted_includes "${sources[@]}")
done
check_quoted "the seams' rule (seams_may_include)" "${seams_may_include[@]}" \
  < <(quoted_includes "$layer"/*.h)
check_quoted "the declarations' rule (win32_may_include)" "${win32_may_include[@]}" \
  < <(quoted_includes "$layer"/win32/*.h)

if [ "$failures" -ne 0 ]; then
  echo "check-includes: $failures violation(s)"
  exit 1
fi
echo "check-includes: the includes of ${app_folders[*]} keep to the seams," \
  "and the layer's parts to their May include lines"
