#!/usr/bin/env bash
# Both players through a real sound server, as a user's desktop plays them:
# each case starts its own PulseAudio (null sink, private socket and runtime
# folder, no system daemon, no card) and reads what was played from the
# sink's monitor, and what the server lists (pactl): the stream resting,
# the sink suspended, the stream's names. A stopped server and a socket that
# never answers must hold no step of the window. The cases skip in the main
# test run while the server is not installed; here it is. The load case keeps every core busy for a few
# seconds, so the cases run one at a time. The stalls (a server stopped, a
# sink suspended: sixteen players, each with its own server, started one
# after another and then side by side, four to a core (on two cores in two
# batches of eight); what was heard read from the
# recorded samples, not from when the recorder got them) run ten times
# over in ctest's own repeat, with no retry: a case that fails now and
# then is a fault to find.
source "$(dirname "${BASH_SOURCE[0]}")/../common.sh"
cd "$SONREL_ROOT"
stage "tests: the players through PulseAudio"
# setpriv (util-linux) starts the players without CAP_SYS_NICE when run as root.
ensure_packages pulseaudio pulseaudio-utils util-linux
[ -x build/linux/tests/system/sound_server/sound_server_test ] || bash scripts/build.sh linux
failed=0
# Every case here times sound in real time: the builds ahead wait.
ahead_hold
run_tests build/linux -R '(SoundServer|ProgramThroughServer|EmptySongs)Test\.' -E 'SoundServerStallTest' || failed=1
ctest --test-dir build/linux --output-on-failure -R 'SoundServerStallTest\.' --repeat until-fail:10 || failed=1
ahead_release
exit "$failed"
