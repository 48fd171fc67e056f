#!/usr/bin/env bash
# The Debian package as a user gets it: its contents and metadata checked,
# installed with apt (which resolves its dependencies), the INSTALLED
# programs run by a normal user on a private virtual display (each shows its
# window, plays or saves, and exits 0; the fonts it draws with, its window
# pixel for pixel against the end-to-end test's picture, what it says with no
# display or with arguments, its chooser under Japanese), the icons, manual
# pages and the list file's type looked at as a desktop would, then purged,
# with nothing of it left. Run as root on a machine that may install
# packages; it purges what it installed (and removes the user it made) even
# when a check fails.
# Usage: tests/system/package/check.sh DEB UNSTRIPPED_PROGRAM_DIR CLOSE_WINDOW_PROGRAM [REFERENCE_PICTURE]
set -euo pipefail
deb="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
unstripped="$2"
closer="$3"
# sonrel_v2's window as the build tree's end-to-end test kept it.
reference="${4:-}"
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

# The normal user the installed programs run as, made here and removed on
# the way out.
user=sonrel-check
made_user=0
cleanup() {
  [ -n "${program_pid:-}" ] && kill "$program_pid" 2>/dev/null || true
  [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null || true
  purge_added || echo "could not purge ${added[*]}; see $work/purge.log" >&2
  if [ "$made_user" = 1 ]; then userdel --remove "$user" 2>/dev/null || true; fi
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
  usr/share/applications/sonrel-list.desktop usr/share/icons/hicolor/scalable/apps/sonrel-v2.svg \
  usr/share/icons/hicolor/scalable/apps/sonrel-dm.svg usr/share/icons/hicolor/scalable/apps/sonrel-list.svg \
  usr/share/icons/hicolor/scalable/mimetypes/application-x-sonrel-list.svg usr/share/mime/packages/sonrel-list.xml \
  usr/share/doc/sonrel/copyright usr/share/doc/sonrel/changelog.Debian.gz \
  usr/share/man/man1/sonrel_v2.1.gz usr/share/man/man1/sonrel_dm.1.gz usr/share/man/man1/sonrel_list.1.gz \
  usr/share/sonrel/demo.snl usr/share/sonrel/classical/ode_to_joy.mid usr/share/sonrel/classical/twinkle.mid \
  usr/share/sonrel/traditional/greensleeves.mid usr/share/sonrel/traditional/frere_jacques.mid; do
  [ -s "$work/contents/$file" ] || fail "the package has no /$file"
done
# The demo list names the installed songs, in the programs' form.
demo_names="$(tr '\0' '\n' <"$work/contents/usr/share/sonrel/demo.snl")"
demo_expected='Z:\usr\share\sonrel\classical\ode_to_joy.mid
Z:\usr\share\sonrel\classical\twinkle.mid
Z:\usr\share\sonrel\traditional\greensleeves.mid
Z:\usr\share\sonrel\traditional\frere_jacques.mid'
[ "$demo_names" = "$demo_expected" ] && pass "the demo list names the four installed songs" ||
  fail "the demo list names: $demo_names"
pass "the package holds the programs, launchers, icons, MIME type and its icon, copyright, changelog and manual pages"
# The font aliases are built into the programs; a file in conf.avail was
# never read (fontconfig skips a file it scanned already).
[ -z "$(cd "$work/contents" && find . -path '*fontconfig*')" ] && pass "no fontconfig file (the aliases are built in)" ||
  fail "the package still ships a fontconfig file"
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

# AppStream: one component per launcher, its id the launcher's name. The
# project publishes at no address, so no homepage or screenshots (no
# placeholder). An id that is no reverse domain name is a warning of
# appstreamcli's; it is turned into a note, as the project owns no domain to
# name its ids by. Nothing else is let through.
appstream_options=(--no-net --override=cid-desktopapp-is-not-rdns=info)
metainfo=("$work"/contents/usr/share/metainfo/*.metainfo.xml)
[ ${#metainfo[@]} = 3 ] && pass "three AppStream components" || fail "${#metainfo[@]} metainfo files"
for file in "${metainfo[@]}"; do
  name="$(basename "$file")"
  if appstreamcli validate "${appstream_options[@]}" "$file" >"$work/appstream.log" 2>&1; then pass "appstreamcli validate $name"
  else fail "appstreamcli validate $name: $(cat "$work/appstream.log")"; fi
  id="$(sed -n 's:.*<id>\(.*\)</id>.*:\1:p' "$file")"
  launcher="$(sed -n 's:.*<launchable type="desktop-id">\(.*\)</launchable>.*:\1:p' "$file")"
  if [ "$launcher" = "$id.desktop" ] && [ "$name" = "$id.metainfo.xml" ] &&
    [ -f "$work/contents/usr/share/applications/$launcher" ]; then
    pass "$name: id $id, the launcher $launcher"
  else
    fail "$name: id '$id' and launcher '$launcher' do not match, or the launcher is not in the package"
  fi
  if grep -qE '<url|<screenshot|example' "$file"; then fail "$name names a web address: $(grep -E '<url|<image' "$file" | head -2)"
  else pass "$name names no web address"; fi
done

# The whole tree as a software centre reads it: components with the
# launchers and icons they name.
if appstreamcli validate-tree "${appstream_options[@]}" "$work/contents" >"$work/appstream.log" 2>&1; then pass "appstreamcli validate-tree"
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
echo "== the installed programs, run by a normal user on a private display"
if ! id "$user" >/dev/null 2>&1; then
  useradd --create-home --shell /bin/bash "$user"
  made_user=1
fi
as_user() { runuser -u "$user" -- "$@"; }
windows_path() { printf 'Z:%s' "${1//\//\\}"; }
# The user's own folders; the logs and answer files stay root's, readable.
chmod 711 "$work"
u="$work/user"
mkdir -p "$u/songs" "$u/lists" "$u/home" "$u/runtime"
chmod 700 "$u/runtime"
# A second of middle C (or SECONDS), format 0, 480 ticks a beat at 120 a minute.
song() {  # path [seconds]
  local ticks=$(( ${2:-1} * 960 ))
  printf "MThd\0\0\0\6\0\0\0\1\1\xe0MTrk\0\0\0\x0d\0\x90\x3c\x64\\x$(printf %02x $((0x80 | ticks >> 7)))\\x$(printf %02x $((ticks & 0x7f)))\x80\x3c\0\0\xff\x2f\0" >"$1"
}
for name in first second; do song "$u/songs/$name.mid"; done
chown -R "$user:" "$u"

exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { fail "Xvfb did not start"; exit 1; }
display=":$(head -1 "$work/display")"

program_pid=""
window=""
program_args=()  # what start_installed passes on the command line
program_lang=C.UTF-8
start_installed() {  # program title audio answers...: no answers, the real dialogs
  local program=$1 title=$2 audio=$3
  shift 3
  local answers=()
  if [ $# -gt 0 ]; then
    printf '%s\n' "$@" >"$work/$program.answers"
    answers=(SONREL_DIALOG_ANSWERS="$work/$program.answers")
  fi
  as_user env -i PATH=/usr/bin:/bin LANG="$program_lang" \
    DISPLAY="$display" HOME="$u/home" XDG_RUNTIME_DIR="$u/runtime" GDK_BACKEND=x11 \
    GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1 SONREL_AUDIO="$audio" SONREL_FONT_REPORT=1 "${answers[@]}" \
    "/usr/bin/$program" "${program_args[@]}" >"$work/$program.log" 2>&1 &
  program_pid=$!
  window="$(DISPLAY="$display" timeout 60 xdotool search --sync --onlyvisible --name "^$title\$" 2>/dev/null | head -1 || true)"
  if [ -z "$window" ]; then
    fail "$program shows no window titled '$title' ($(head -3 "$work/$program.log"))"
    return 1
  fi
  pass "$program shows its window '${title//\\/}'"
  sleep 1
}

click() {  # client x y
  DISPLAY="$display" timeout 20 xdotool mousemove --window "$window" "$1" "$2" click 1
  sleep 0.5
}

shot() {  # file
  DISPLAY="$display" timeout 20 import -window "$window" -depth 8 "$1" 2>/dev/null
}

# Pixels of a rectangle of the window that look green (the players' panel
# shows PLAY in green while a song plays) or like the list's selection.
count_pixels() {  # x y width height green|selected
  shot "$work/poll.ppm" || { echo 0; return; }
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

# The faces the programs ask for, as the installed program resolved them.
declare -A face_font=(["Sonrel UI"]=IPAPGothic ["ＭＳ ゴシック"]=IPAGothic)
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
  local face
  for face in "${!face_font[@]}"; do
    if grep -qxF "sonrel: font \"$face\" is ${face_font[$face]}" "$work/$1.log"; then
      pass "$1 draws \"$face\" in ${face_font[$face]}"
    else
      fail "$1: \"$face\" is not ${face_font[$face]}: $(grep 'sonrel: font' "$work/$1.log" | tr '\n' ' ')"
    fi
  done
}

list="$u/lists/made.snl"
expected="$(printf '%s\0%s\0' "$(windows_path "$u/songs/first.mid")" "$(windows_path "$u/songs/second.mid")" | od -An -tx1)"
list_saved() { [ -f "$list" ] && [ "$(od -An -tx1 <"$list")" = "$expected" ]; }

if start_installed sonrel_list 'Sonrel List Ver 1\.11' none \
  "files $(windows_path "$u/songs")|first.mid|second.mid" "file $(windows_path "$u/lists/made")"; then
  click 32 224   # ADD
  click 160 224  # OK
  if wait_until 20 list_saved; then pass "sonrel_list saved made.snl with both songs"
  else fail "sonrel_list saved no list with the two songs"; fi
  [ "$(stat -c %U "$list" 2>/dev/null)" = "$user" ] && pass "the list belongs to the user who saved it" ||
    fail "made.snl belongs to $(stat -c %U "$list" 2>/dev/null)"
  click 288 224  # CLOSE
  ends_with_zero sonrel_list
fi

first_song_selected() { [ "$(count_pixels 194 0 140 16 selected)" -gt 0 ]; }
second_song_selected() { [ "$(count_pixels 194 16 140 16 selected)" -gt 0 ]; }
playing() { [ "$(count_pixels 128 68 64 16 green)" -gt 0 ]; }
stopped() { ! playing; }
second_playing() { playing && second_song_selected; }

play_list() {  # program title
  local wav="$u/$1.wav"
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

echo "== the installed demo list in the installed sonrel_v2"
# A new user's first LIST OPEN: the demo list as installed, its first song
# played for a few seconds, then STOP.
demo_wav="$u/demo.wav"
if start_installed sonrel_v2 'Sonrel Ver 2\.06' "wav:$demo_wav" 'file Z:\usr\share\sonrel\demo.snl'; then
  click 144 48  # LIST OPEN
  if wait_until 40 first_song_selected; then pass "sonrel_v2 opened the installed demo list"
  else fail "sonrel_v2: LIST OPEN of the installed demo list selected no song ($(head -3 "$work/sonrel_v2.log"))"; fi
  click 32 16  # PLAY
  if wait_until 40 playing; then pass "sonrel_v2 plays the demo list"; else fail "sonrel_v2 does not play the demo list"; fi
  sleep 3
  click 96 16  # STOP
  wait_until 20 stopped || fail "sonrel_v2 is still playing the demo after STOP"
  "$closer" "$display" "$window" || fail "sonrel_v2: cannot ask its window to close"
  ends_with_zero sonrel_v2
  demo_peak="$(sox "$demo_wav" -n stat 2>&1 | awk '/^Maximum amplitude/ { print $3 }')"
  if awk -v p="${demo_peak:-0}" 'BEGIN { exit !(p >= 0.01) }'; then
    pass "sonrel_v2 rendered the installed demo's first song (peak $demo_peak)"
  else
    fail "sonrel_v2 rendered the installed demo with peak ${demo_peak:-none}"
  fi
fi

echo "== sonrel_v2's window against the end-to-end test's picture"
# The end-to-end test's songs (only their names show), its list, and the
# moment it keeps: the second song playing, selected, its title on the panel.
if [ -z "$reference" ] || [ ! -s "$reference" ]; then
  fail "no reference picture of sonrel_v2 ('$reference')"
else
  e2e_list=""
  for entry in classical/ode_to_joy.mid:1 classical/twinkle.mid:3 traditional/greensleeves.mid:2 \
    traditional/frere_jacques.mid:2; do
    mkdir -p "$u/e2e/$(dirname "${entry%%:*}")"
    song "$u/e2e/${entry%%:*}" "${entry##*:}"
    e2e_list+="$(windows_path "$u/e2e/${entry%%:*}")"$'\n'
  done
  printf '%s' "$e2e_list" | tr '\n' '\0' >"$u/e2e/songs.snl"
  chown -R "$user:" "$u/e2e"
  if start_installed sonrel_v2 'Sonrel Ver 2\.06' none "file $(windows_path "$u/e2e/songs.snl")"; then
    click 144 48  # LIST OPEN
    wait_until 40 first_song_selected || fail "LIST OPEN did not select the first of the four songs"
    click 32 16  # PLAY
    if wait_until 40 second_playing && shot "$work/installed_v2.ppm"; then
      differing="$(compare -metric AE "$reference" "$work/installed_v2.ppm" null: 2>&1 || true)"
      if [ "$differing" = 0 ]; then pass "the installed sonrel_v2's window is the end-to-end picture, pixel for pixel"
      else
        convert "$work/installed_v2.ppm" "$work/installed_v2.png" 2>/dev/null || true
        fail "the installed sonrel_v2's window differs from $reference in $differing pixels ($work/installed_v2.png)"
      fi
    else
      fail "sonrel_v2 never showed the second song playing"
    fi
    "$closer" "$display" "$window" || fail "sonrel_v2: cannot ask its window to close"
    ends_with_zero sonrel_v2
  fi
fi

echo "== arguments"
# Any argument: one line on stderr saying the programs take none and where
# the manual is; the window is the same and the program ends as always.
while IFS='|' read -r program title argument; do
  program_args=("$argument")
  audio=none
  [ "$program" = sonrel_dm ] && audio="wav:$u/args.wav"
  if start_installed "$program" "$title" "$audio"; then
    "$closer" "$display" "$window" || fail "$program: cannot ask its window to close"
    ends_with_zero "$program"
    said="$(grep -v '^sonrel: font ' "$work/$program.log" || true)"
    if [ "$said" = "$program: takes no arguments (ignored: $argument); its manual is 'man $program'" ]; then
      pass "$program $argument: one line, '$said'"
    else
      fail "$program $argument said: '$said'"
    fi
  fi
  program_args=()
done <<EOF
sonrel_v2|Sonrel Ver 2\\.06|--help
sonrel_dm|Sonrel DM Ver 1\\.00|--version
sonrel_list|Sonrel List Ver 1\\.11|$u/songs/first.mid
EOF

echo "== the chooser follows the locale"
# The real chooser (no answers): ADD opens it, its title in the user's
# language; Escape closes it. Its buttons are checked by the layer's tests.
while read -r lang expected_title; do
  program_lang=$lang
  if start_installed sonrel_list 'Sonrel List Ver 1\.11' none; then
    click 32 224  # ADD
    dialog="$(DISPLAY="$display" timeout 60 xdotool search --sync --onlyvisible --name "^$expected_title\$" 2>/dev/null | head -1 || true)"
    if [ -n "$dialog" ]; then
      pass "under $lang the chooser is titled '$expected_title'"
      DISPLAY="$display" timeout 20 xdotool windowfocus --sync "$dialog" key Escape || true
      sleep 1
    else
      fail "under $lang no chooser titled '$expected_title' ($(DISPLAY="$display" xdotool search --onlyvisible --name . getwindowname %@ 2>/dev/null | tr '\n' ' '))"
    fi
    click 288 224  # CLOSE
    ends_with_zero sonrel_list
  fi
done <<EOF
ja_JP.UTF-8 開く
C.UTF-8 Open
EOF
program_lang=C.UTF-8
kill "$xvfb_pid" 2>/dev/null || true
xvfb_pid=""

echo "== no display"
# Neither display variable, or one that names no server: one line and exit
# status 1, as GTK programs do (SONREL_HEADLESS=1 is how to run unseen).
no_server=":$((${display#:} + 500))"
for program in "${programs[@]}"; do
  while IFS='|' read -r label settings; do
    code=0
    # shellcheck disable=SC2086
    as_user env -i PATH=/usr/bin:/bin HOME="$u/home" XDG_RUNTIME_DIR="$u/runtime" $settings \
      timeout 30 "/usr/bin/$program" >"$work/nodisplay.out" 2>"$work/nodisplay.err" || code=$?
    said="$(cat "$work/nodisplay.err")"
    if [ "$code" = 1 ] && [ "$(wc -l <"$work/nodisplay.err")" = 1 ] &&
      [[ "$said" == "$program: cannot open display: "* ]]; then
      pass "$program, $label: exit 1, '$said'"
    else
      fail "$program, $label: exit $code, said '$said'"
    fi
  done <<EOF
neither DISPLAY nor WAYLAND_DISPLAY|SONREL_AUDIO=none
DISPLAY of no server|DISPLAY=$no_server SONREL_AUDIO=none
WAYLAND_DISPLAY of no compositor|WAYLAND_DISPLAY=sonrel-none SONREL_AUDIO=none
EOF
done

echo "== icons"
# Each launcher names an icon of its own, drawn so that it shows on a dark
# and on a light panel at 16, 32 and 64 pixels; the three differ. The
# pictures are kept in icons.png beside the package for a person to look at.
icons=/usr/share/icons/hicolor/scalable
drawn=()
for launcher in sonrel-v2 sonrel-dm sonrel-list; do
  icon="$(sed -n 's/^Icon=//p' "/usr/share/applications/$launcher.desktop")"
  [ "$icon" = "$launcher" ] && [ -s "$icons/apps/$icon.svg" ] && pass "$launcher.desktop shows the icon $icon" ||
    fail "$launcher.desktop names the icon '$icon', not $icons/apps/$launcher.svg"
  drawn+=("$icons/apps/$icon.svg")
done
drawn+=("$icons/mimetypes/application-x-sonrel-list.svg")
mkdir -p "$work/icons"
for svg in "${drawn[@]}"; do
  name="$(basename "$svg" .svg)"
  for size in 16 32 64; do
    for panel in 1e1e1e f2f2f2; do
      picture="$work/icons/$name-$size-$panel.png"
      rsvg-convert -w "$size" -h "$size" -b "#$panel" "$svg" -o "$picture"
      convert -size "${size}x$size" "xc:#$panel" "$work/icons/panel.png"
      # Pixels that stand out from the panel by more than a fifth of the range.
      shown="$(compare -metric AE -fuzz 20% "$work/icons/panel.png" "$picture" null: 2>&1 || true)"
      if [ "$((shown * 100))" -ge "$((size * size * 30))" ]; then :; else
        fail "$name at $size px on #$panel: only $shown of $((size * size)) pixels stand out"
      fi
    done
  done
done
pass "every icon stands out from a dark and a light panel at 16, 32 and 64 px"
for a in 0 1 2; do
  for b in 0 1 2; do
    [ "$a" -lt "$b" ] || continue
    one="$work/icons/$(basename "${drawn[$a]}" .svg)-32-f2f2f2.png"
    two="$work/icons/$(basename "${drawn[$b]}" .svg)-32-f2f2f2.png"
    apart="$(compare -metric AE -fuzz 10% "$one" "$two" null: 2>&1 || true)"
    if [ "$((apart * 100))" -ge "$((32 * 32 * 25))" ]; then pass "$(basename "$one" -32-f2f2f2.png) and $(basename "$two" -32-f2f2f2.png) differ in $apart of 1024 pixels"
    else fail "$(basename "$one") and $(basename "$two") differ in only $apart pixels"; fi
  done
done
for panel in 1e1e1e f2f2f2; do
  montage -background "#$panel" -geometry +4+4 -tile 4x \
    $(for size in 64 32 16; do for svg in "${drawn[@]}"; do echo "$work/icons/$(basename "$svg" .svg)-$size-$panel.png"; done; done) \
    "$work/icons/panel-$panel.png"
done
convert "$work/icons/panel-1e1e1e.png" "$work/icons/panel-f2f2f2.png" -append "$(dirname "$deb")/icons.png" &&
  echo "   the icons on both panels: $(dirname "$deb")/icons.png"

echo "== manual pages"
# DIAGNOSTICS: where the messages go from a launcher, how to get sound, the
# 8.3 aliases, the settings; each page says what its program shows.
for program in "${programs[@]}"; do
  page="$(zcat "/usr/share/man/man1/$program.1.gz" | sed -n '/^\.SH DIAGNOSTICS/,/^\.SH /p')"
  wanted=(journal .xsession pactl PipeWire PulseAudio "cannot open display" "takes no arguments" FUR~K9ER.MID FURELI~1.MID
    SONREL_AUDIO SONREL_SOUNDFONT SONREL_HEADLESS SONREL_DIALOG_ANSWERS SONREL_FONT_REPORT)
  case "$program" in
    sonrel_v2) wanted+=("panel still shows PLAY") ;;
    sonrel_dm) wanted+=("Direct Music setup error") ;;
    sonrel_list) wanted=("${wanted[@]/pactl/}"); wanted=("${wanted[@]/PipeWire/}"); wanted=("${wanted[@]/PulseAudio/}") ;;
  esac
  missing=()
  for phrase in "${wanted[@]}"; do
    [ -z "$phrase" ] && continue
    grep -qF -- "$phrase" <<<"$page" || missing+=("$phrase")
  done
  if [ -z "$page" ]; then fail "$program(1) has no DIAGNOSTICS section"
  elif [ ${#missing[@]} = 0 ]; then pass "$program(1): DIAGNOSTICS says where messages go, the fixes, the aliases, the settings"
  else fail "$program(1): DIAGNOSTICS lacks: ${missing[*]}"; fi
done

# ------------------------------------------------------------ the list file's type
echo "== the list file's type"
# The generic desktop (File::MimeInfo) and GNOME's (GIO) both read the
# shared MIME database the package's type was added to.
no_session=(-u XDG_DATA_DIRS -u XDG_DATA_HOME -u DISPLAY -u WAYLAND_DISPLAY -u DESKTOP_SESSION
  -u GNOME_DESKTOP_SESSION_ID -u KDE_FULL_SESSION -u XDG_CURRENT_DESKTOP HOME="$u/home")
filetype() { env "${no_session[@]}" "$@" xdg-mime query filetype "$list" 2>/dev/null || true; }
for desktop in generic GNOME; do
  if [ "$desktop" = generic ]; then answer="$(filetype)"
  else answer="$(filetype XDG_CURRENT_DESKTOP=GNOME)"; fi
  [ "$answer" = application/x-sonrel-list ] && pass "xdg-mime ($desktop): $answer" ||
    fail "xdg-mime query filetype ($desktop) answers '$answer'"
done
# The type's icon, as GIO (a file manager) looks it up, is the package's.
icon_names="$(env "${no_session[@]}" gio info -a standard::icon "$list" 2>/dev/null | sed -n 's/^ *standard::icon: //p')"
case ", $icon_names," in
  *", application-x-sonrel-list,"*) pass "GIO shows a list with the icon application-x-sonrel-list" ;;
  *) fail "GIO's icons for a list: '$icon_names'" ;;
esac
default="$(env "${no_session[@]}" XDG_CURRENT_DESKTOP=GNOME xdg-mime query default application/x-sonrel-list 2>/dev/null || true)"
[ -z "$default" ] && pass "no program opens application/x-sonrel-list" || fail "'$default' opens the list type"
if grep -qs 'application/x-sonrel-list' /usr/share/applications/mimeinfo.cache; then
  fail "a launcher claims application/x-sonrel-list (mimeinfo.cache)"
fi

echo "== the main job builds and installs only what the programs need"
# scripts/start.sh's configuration: no tests, and the targets it builds
# (the programs, the demo, the close box of its run without a display).
if cmake -S "$root" -B "$work/start-build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF \
  >"$work/start-build.log" 2>&1; then
  tests="$(ctest --test-dir "$work/start-build" -N 2>/dev/null | sed -n 's/^Total Tests: //p')"
  [ "$tests" = 0 ] && pass "start.sh's build tree holds no tests" || fail "start.sh's build tree holds ${tests:-?} tests"
  targets="$(cmake --build "$work/start-build" --target help 2>/dev/null)"
  for target in $(sed -n 's/.*--target \(sonrel_v2 [^ ]*\( [a-z_0-9]*\)*\).*/\1/p' "$root/scripts/start.sh"); do
    grep -qw -- "$target" <<<"$targets" || fail "start.sh builds $target, which its build tree has not"
  done
  pass "start.sh's targets are in its build tree: $(sed -n 's/.*--target \(sonrel_v2.*\)$/\1/p' "$root/scripts/start.sh")"
else
  fail "the build without tests does not configure: $(tail -5 "$work/start-build.log")"
fi
# What start.sh installs (install-deps.sh run) holds none of the test tools.
run_set="$(sed -n '1,/"\$what" = run/p' "$root/scripts/install-deps.sh" | grep -v '^ *#')"
leaked=()
for tool in googletest libgtest-dev mingw clang valgrind weston openbox freedink simutrans locales; do
  grep -q -- "$tool" <<<"$run_set" && leaked+=("$tool")
done
[ ${#leaked[@]} = 0 ] && pass "start.sh installs none of the test tool chain" || fail "start.sh installs ${leaked[*]}"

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
