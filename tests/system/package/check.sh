#!/usr/bin/env bash
# The Debian package as a user gets it: its contents and metadata checked,
# installed with apt (which resolves its dependencies), the INSTALLED
# programs run on a private virtual display (each shows its window, plays or
# saves, and exits 0), the list file's type looked up as a desktop would, then
# purged, with nothing of it left. Run as root on a machine that may install
# packages; it purges what it installed even when a check fails.
# Usage: tests/system/package/check.sh DEB UNSTRIPPED_PROGRAM_DIR CLOSE_WINDOW_PROGRAM
set -euo pipefail
deb="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
unstripped="$2"
closer="$3"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)"
work="$(mktemp -d /tmp/sonrel-package.XXXXXX)"
failures=0
programs=(sonrel_v2 sonrel_dm sonrel_list)

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
pass() { echo "ok: $*"; }

installed() { dpkg-query -W -f='${db:Status-Status}' "$1" 2>/dev/null | grep -qx installed; }

apt_get() {
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 -y -q "$@"
}

# What apt installs for the package: the package and any dependency that was
# missing. Purged on the way out, so the machine is left as it was found.
added=()
purge_added() {
  local present=()
  local package
  for package in "${added[@]}"; do
    if installed "$package"; then present+=("$package"); fi
  done
  [ ${#present[@]} -eq 0 ] || apt_get purge "${present[@]}" >"$work/purge.log" 2>&1
}

cleanup() {
  [ -n "${program_pid:-}" ] && kill "$program_pid" 2>/dev/null || true
  [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null || true
  purge_added || echo "could not purge ${added[*]}; see $work/purge.log" >&2
}
trap cleanup EXIT

# ------------------------------------------------------------ the package file
echo "== the package file: $(basename "$deb")"
dpkg-deb -x "$deb" "$work/contents"
dpkg-deb -f "$deb" Package Version Architecture Depends | sed 's/^/   /'
[ "$(dpkg-deb -f "$deb" Package)" = sonrel ] && pass "package name sonrel" || fail "package name"
[ "$(dpkg-deb -f "$deb" Architecture)" = "$(dpkg --print-architecture)" ] &&
  pass "architecture of the build" || fail "architecture $(dpkg-deb -f "$deb" Architecture)"
depends="$(dpkg-deb -f "$deb" Depends)"
for needed in "fluid-soundfont-gm | timgm6mb-soundfont" fonts-ipafont-gothic libgtk-3-0 libfluidsynth3 libc6; do
  case ", $depends," in
    *", $needed"[\ ,]*) pass "depends on $needed" ;;
    *) fail "Depends lacks $needed" ;;
  esac
done

# Nothing outside /usr, and what a desktop program ships, where it belongs.
outside="$(cd "$work/contents" && find . -mindepth 1 -maxdepth 1 ! -name usr)"
[ -z "$outside" ] && pass "no file outside /usr" || fail "files outside /usr: $outside"
for file in usr/bin/sonrel_v2 usr/bin/sonrel_dm usr/bin/sonrel_list \
  usr/share/applications/sonrel-v2.desktop usr/share/applications/sonrel-dm.desktop \
  usr/share/applications/sonrel-list.desktop usr/share/icons/hicolor/scalable/apps/sonrel.svg \
  usr/share/mime/packages/sonrel-list.xml usr/share/fontconfig/conf.avail/60-sonrel-fonts.conf \
  usr/share/doc/sonrel/copyright usr/share/doc/sonrel/changelog.Debian.gz \
  usr/share/man/man1/sonrel_v2.1.gz usr/share/man/man1/sonrel_dm.1.gz usr/share/man/man1/sonrel_list.1.gz; do
  [ -s "$work/contents/$file" ] || fail "the package has no /$file"
done
pass "the package holds the programs, launchers, icon, MIME type, font alias, copyright, changelog and manual pages"
head -1 "$work/contents/usr/share/doc/sonrel/copyright" |
  grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/$' &&
  pass "copyright file in the machine-readable format" || fail "copyright file's Format line"
changelog_version="$(zcat "$work/contents/usr/share/doc/sonrel/changelog.Debian.gz" | head -1 | sed -n 's/^sonrel (\([^)]*\)).*/\1/p')"
[ "$changelog_version" = "$(dpkg-deb -f "$deb" Version)" ] &&
  pass "changelog's latest entry is the package's version" || fail "changelog version '$changelog_version'"

for program in "${programs[@]}"; do
  binary="$work/contents/usr/bin/$program"
  if file "$binary" | grep -q ', stripped'; then pass "$program is stripped"; else fail "$program is not stripped"; fi
  # The unstripped build of the same programs tells what was linked in: no
  # entry point of the platform layer's test hooks may be there.
  hooks="$(nm -C "$unstripped/$program" | grep -cE ' testhooks::[A-Za-z]+(\[abi:cxx11\])?\(' || true)"
  [ "$hooks" = 0 ] && pass "$program has no test hooks linked in" || fail "$program links $hooks test hooks"
done

for desktop in "$work"/contents/usr/share/applications/*.desktop; do
  if out="$(desktop-file-validate "$desktop" 2>&1)" && [ -z "$out" ]; then pass "desktop-file-validate $(basename "$desktop")"
  else fail "desktop-file-validate $(basename "$desktop"): $out"; fi
  # The programs take no file on their command line: a double-click on a
  # list must not start one that ignores the file.
  if grep -q '^MimeType=' "$desktop"; then fail "$(basename "$desktop") claims a MIME type"; fi
done

# AppStream: one component per launcher; the screenshots are the ones the
# end-to-end test keeps in docs/, named by their published address.
metainfo=("$work"/contents/usr/share/metainfo/*.metainfo.xml)
[ ${#metainfo[@]} = 3 ] && pass "three AppStream components" || fail "${#metainfo[@]} metainfo files"
for file in "${metainfo[@]}"; do
  if appstreamcli validate --no-net "$file" >"$work/appstream.log" 2>&1; then pass "appstreamcli validate --no-net $(basename "$file")"
  else fail "appstreamcli validate $(basename "$file"): $(cat "$work/appstream.log")"; fi
  launcher="$(sed -n 's:.*<launchable type="desktop-id">\(.*\)</launchable>.*:\1:p' "$file")"
  [ -f "$work/contents/usr/share/applications/$launcher" ] || fail "$(basename "$file") launches $launcher, not in the package"
  shot="$(sed -n 's:.*<image[^>]*>.*/docs/\([^<]*\)</image>.*:\1:p' "$file")"
  if [ -n "$shot" ] && [ -f "$root/docs/$shot" ]; then pass "$(basename "$file") shows docs/$shot"
  else fail "$(basename "$file") names no screenshot of docs/"; fi
done

# The whole tree as a software centre reads it: components with the
# launchers and icon they name.
if appstreamcli validate-tree --no-net "$work/contents" >"$work/appstream.log" 2>&1; then pass "appstreamcli validate-tree --no-net"
else fail "appstreamcli validate-tree: $(cat "$work/appstream.log")"; fi

echo "== lintian"
if lintian --fail-on error --display-info "$deb" >"$work/lintian.log" 2>&1; then
  pass "lintian reports no error"
else
  fail "lintian reports errors"
fi
grep -v 'running with root privileges' "$work/lintian.log" | sed 's/^/   /' || true

# ------------------------------------------------------------ install
echo "== apt-get install ./$(basename "$deb")"
if installed sonrel; then
  echo "sonrel is installed already; purging it first"
  apt_get purge sonrel >"$work/purge.log" 2>&1
fi
mapfile -t added < <(apt-get -s install "$deb" 2>/dev/null | awk '$1 == "Inst" { print $2 }')
echo "   apt installs: ${added[*]}"
if ! apt_get install "$deb" >"$work/install.log" 2>&1; then
  cat "$work/install.log"
  fail "apt-get install failed"
  exit 1
fi
installed sonrel && pass "sonrel installed" || fail "sonrel is not installed"
dpkg -L sonrel | sort >"$work/files.txt"
for program in "${programs[@]}"; do
  [ -x "/usr/bin/$program" ] || fail "/usr/bin/$program is missing"
done

# ------------------------------------------------------------ the installed programs
echo "== the installed programs on a private display"
windows_path() { printf 'Z:%s' "${1//\//\\}"; }
mkdir -p "$work/songs" "$work/lists" "$work/home" "$work/runtime"
chmod 700 "$work/runtime"
# One second of middle C at the default tempo: format 0, 480 ticks a beat.
for name in first second; do
  printf 'MThd\0\0\0\6\0\0\0\1\1\xe0MTrk\0\0\0\x0d\0\x90\x3c\x64\x87\x40\x80\x3c\0\0\xff\x2f\0' \
    >"$work/songs/$name.mid"
done

exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { fail "Xvfb did not start"; exit 1; }
display=":$(head -1 "$work/display")"

program_pid=""
window=""
start_installed() {  # program title audio answers...
  local program=$1 title=$2 audio=$3
  shift 3
  printf '%s\n' "$@" >"$work/$program.answers"
  env -u WAYLAND_DISPLAY -u XDG_DATA_DIRS -u XDG_DATA_HOME -u SONREL_SOUNDFONT -u SONREL_HEADLESS \
    DISPLAY="$display" HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime" GDK_BACKEND=x11 \
    GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1 SONREL_AUDIO="$audio" \
    SONREL_DIALOG_ANSWERS="$work/$program.answers" \
    "/usr/bin/$program" >"$work/$program.log" 2>&1 &
  program_pid=$!
  window="$(DISPLAY="$display" timeout 60 xdotool search --sync --onlyvisible --name "^$title\$" 2>/dev/null | head -1 || true)"
  if [ -z "$window" ]; then
    fail "$program shows no window titled '$title'"
    return 1
  fi
  pass "$program shows its window '${title//\\/}'"
  sleep 1
}

click() {  # client x y
  DISPLAY="$display" timeout 20 xdotool mousemove --window "$window" "$1" "$2" click 1
  sleep 0.5
}

# Pixels of a rectangle of the window that look green (the players' panel
# shows PLAY in green while a song plays) or like the list's selection.
count_pixels() {  # x y width height green|selected
  DISPLAY="$display" timeout 20 import -window "$window" -depth 8 "$work/poll.ppm" 2>/dev/null || { echo 0; return; }
  convert "$work/poll.ppm" -crop "$3x$4+$1+$2" +repage -depth 8 txt:- 2>/dev/null |
    awk -v look="$5" 'NR > 1 { split($2, c, /[(),]/); r = c[2]; g = c[3]; b = c[4]
      if ((look == "green" && r <= 8 && b <= 8 && g >= 128) ||
          (look == "selected" && r <= 8 && g >= 100 && g <= 140 && b >= 200)) n++ }
      END { print n + 0 }'
}

wait_until() {  # tries command...: true when the command holds within tries x 0.5 s
  local tries=$1
  shift
  for _ in $(seq "$tries"); do
    "$@" && return 0
    sleep 0.5
  done
  return 1
}

ends_with_zero() {  # program
  local code=0
  for _ in $(seq 300); do kill -0 "$program_pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$program_pid" 2>/dev/null; then
    fail "$1 did not end"
    kill "$program_pid" 2>/dev/null || true
  fi
  wait "$program_pid" || code=$?
  program_pid=""
  [ "$code" = 0 ] && pass "$1 ends with exit code 0" || fail "$1 ends with exit code $code (log: $work/$1.log)"
  # Installed, the layer finds the font alias in its /usr/share place.
  if grep -q 'font aliases' "$work/$1.log"; then fail "$1: $(grep 'font aliases' "$work/$1.log" | head -1)"
  else pass "$1 loaded the font alias"; fi
}

list="$work/lists/made.snl"
expected="$(printf '%s\0%s\0' "$(windows_path "$work/songs/first.mid")" "$(windows_path "$work/songs/second.mid")" | od -An -tx1)"
list_saved() { [ -f "$list" ] && [ "$(od -An -tx1 <"$list")" = "$expected" ]; }

if start_installed sonrel_list 'Sonrel List Ver 1\.11' none \
  "files $(windows_path "$work/songs")|first.mid|second.mid" "file $(windows_path "$work/lists/made")"; then
  click 32 224   # ADD
  click 160 224  # OK
  if wait_until 20 list_saved; then pass "sonrel_list saved made.snl with both songs"
  else fail "sonrel_list saved no list with the two songs"; fi
  click 288 224  # CLOSE
  ends_with_zero sonrel_list
fi

first_song_selected() { [ "$(count_pixels 194 0 140 16 selected)" -gt 0 ]; }
playing() { [ "$(count_pixels 128 68 64 16 green)" -gt 0 ]; }
stopped() { ! playing; }

play_list() {  # program title
  local wav="$work/$1.wav"
  start_installed "$1" "$2" "wav:$wav" "file $(windows_path "$list")" || return 0
  click 144 48  # LIST OPEN
  wait_until 40 first_song_selected || fail "$1: LIST OPEN did not select the list's first song"
  click 32 16  # PLAY
  if wait_until 40 playing; then pass "$1 plays"; else fail "$1 does not play"; fi
  # Play mode off: both songs, then the panel goes back to STOP.
  wait_until 60 stopped || fail "$1 is still playing"
  "$closer" "$display" "$window" || fail "$1: cannot ask its window to close"
  ends_with_zero "$1"
  local seconds peak
  seconds="$(soxi -D "$wav" 2>/dev/null || echo 0)"
  peak="$(sox "$wav" -n stat 2>&1 | awk '/^Maximum amplitude/ { print $3 }')"
  if awk -v s="$seconds" -v p="${peak:-0}" 'BEGIN { exit !(s >= 2 && p >= 0.01) }'; then
    pass "$1 rendered the list: $seconds s, peak $peak"
  else
    fail "$1 rendered ${seconds} s of sound with peak ${peak:-none}"
  fi
}
if list_saved; then
  play_list sonrel_v2 'Sonrel Ver 2\.06'
  play_list sonrel_dm 'Sonrel DM Ver 1\.00'
else
  fail "no list for the players to play"
fi
kill "$xvfb_pid" 2>/dev/null || true
xvfb_pid=""

# ------------------------------------------------------------ the list file's type
echo "== the list file's type"
# The generic desktop (File::MimeInfo) and GNOME's (GIO) both read the
# shared MIME database the package's type was added to.
no_session=(-u XDG_DATA_DIRS -u XDG_DATA_HOME -u DISPLAY -u WAYLAND_DISPLAY -u DESKTOP_SESSION
  -u GNOME_DESKTOP_SESSION_ID -u KDE_FULL_SESSION -u XDG_CURRENT_DESKTOP HOME="$work/home")
filetype() { env "${no_session[@]}" "$@" xdg-mime query filetype "$list" 2>/dev/null || true; }
for desktop in generic GNOME; do
  if [ "$desktop" = generic ]; then answer="$(filetype)"
  else answer="$(filetype XDG_CURRENT_DESKTOP=GNOME)"; fi
  [ "$answer" = application/x-sonrel-list ] && pass "xdg-mime ($desktop): $answer" ||
    fail "xdg-mime query filetype ($desktop) answers '$answer'"
done
default="$(env "${no_session[@]}" XDG_CURRENT_DESKTOP=GNOME xdg-mime query default application/x-sonrel-list 2>/dev/null || true)"
[ -z "$default" ] && pass "no program opens application/x-sonrel-list" || fail "'$default' opens the list type"
if grep -qs 'application/x-sonrel-list' /usr/share/applications/mimeinfo.cache; then
  fail "a launcher claims application/x-sonrel-list (mimeinfo.cache)"
fi

# ------------------------------------------------------------ purge
echo "== apt-get purge"
purge_added
added=()
if installed sonrel; then fail "sonrel is still installed"; else pass "sonrel purged"; fi
left=0
while read -r path; do
  [ -d "$path" ] && [ "$path" != /usr/share/doc/sonrel ] && continue
  if [ -e "$path" ] || [ -L "$path" ]; then
    fail "left after purge: $path"
    left=$((left + 1))
  fi
done <"$work/files.txt"
[ "$left" = 0 ] && pass "none of the package's $(wc -l <"$work/files.txt") paths is left"
if [ "$(filetype)" != application/x-sonrel-list ] && [ "$(filetype XDG_CURRENT_DESKTOP=GNOME)" != application/x-sonrel-list ]; then
  pass "the list type is gone from the MIME database"
else
  fail "the MIME database still knows application/x-sonrel-list"
fi

echo
if [ "$failures" -gt 0 ]; then
  echo "package check: $failures failed (logs in $work)"
  exit 1
fi
rm -rf "$work"
echo "package check: all checks passed"
