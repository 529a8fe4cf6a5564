#!/bin/sh
# The real VardoCD under a virtual X server, driven by keys as an operator would: the disc
# explorer (F4) on a CD-Extra written on a CD-RW, then the same disc quick-erased from the
# Drive menu (the question, the progress and the end shot). Screenshots are kept for people
# to look at.
# usage: scripts/tool-screens.sh [BUILD_DIR]   (screenshots in BUILD_DIR/artefacts/tools)
set -eu
export LC_ALL=C.UTF-8
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/release}" && pwd)
bin="$build/bin"
shots="$build/artefacts/tools"
for tool in Xvfb xdotool import sox; do
    command -v "$tool" >/dev/null || { echo "tool screens: $tool is not installed" >&2; exit 1; }
done
[ -x "$bin/VardoCD" ] || { echo "tool screens: $bin/VardoCD is not built" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/vardo-tool-screens.XXXXXX")
helper_pid="" xvfb_pid="" program_pid=""
cleanup() {
    for pid in $program_pid $helper_pid $xvfb_pid; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT INT TERM
mkdir -p "$shots"
rm -f "$shots"/*.png
fail() { echo "tool screens: $*" >&2; [ -f "$work/program.log" ] && cat "$work/program.log" >&2; exit 1; }

export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
export XDG_RUNTIME_DIR="$work/run" TMPDIR="$work"
mkdir -p "$HOME" && mkdir -m 700 "$XDG_RUNTIME_DIR"

# A CD-Extra (an audio track, then a data session with Japanese names) on a CD-RW in the
# first recorder, and a written CD-RW in the second, which blanks slowly enough to be watched.
mkdir -p "$work/sample/ドキュメント"
printf 'こんにちは\n' > "$work/sample/ドキュメント/日本語の名前.txt"
printf 'readme\n' > "$work/sample/readme.txt"
"$bin/vardo" master "$work/sample" -o "$work/sample.iso" --label EXTRA >/dev/null
sox -n -r 44100 -c 2 -b 16 "$work/tone.wav" synth 4 sine 440
printf 'FILE "tone.wav" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\nREM SESSION 02\nFILE "sample.iso" BINARY\n  TRACK 02 MODE1/2048\n    INDEX 01 00:00:00\n' \
    > "$work/extra.cue"
"$bin/QoHelper" disc press "$work/extra.cue" -o "$work/extra.disc" --medium cdrw
"$bin/QoHelper" disc press "$work/sample.iso" -o "$work/rw.disc" --medium cdrw
recorder() {  # target, vendor, product, revision, disc, more keys
    printf '[device 0 %s]\nvendor = %s\nproduct = %s\nrevision = %s\ntype = optical\nreads = cd\nwrites = cd\nmedium = %s\n%b' "$@"
}
{
    printf '[adapter 0]\nbus = atapi\n'
    recorder 0 PLEXTOR "CD-R   PX-W8432T" 1.09 extra.disc 'time-scale = 0\n'
    recorder 1 HP "CD-Writer+ 9100c" 1.0a rw.disc 'speed = 4\ntime-scale = 0.1\n'
} > "$work/bus.ini"
export QO_HELPER_SOCKET="$work/run/qohelper.sock"
(cd "$work" && exec "$bin/QoHelper" serve --bus "$work/bus.ini" --socket "$QO_HELPER_SOCKET") &
helper_pid=$!
for _ in $(seq 50); do [ -S "$QO_HELPER_SOCKET" ] && break; sleep 0.1; done
[ -S "$QO_HELPER_SOCKET" ] || fail "the drive service did not start"

exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start"
export DISPLAY=":$(head -n1 "$work/display")"

shot() {  # name: the whole screen, then a check that it is more than a blank
    sleep 0.7
    import -window root "$shots/$1.png"
    colours=$(convert "$shots/$1.png" -format %k info:)
    [ "$colours" -gt 50 ] || fail "$1.png looks empty ($colours colours)"
    echo "screenshot $shots/$1.png ($colours colours)"
}
keys() { xdotool key --delay 150 "$@"; }
visible() { xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n1; }
# Waits until a window whose title matches $1 is shown (or, with "gone", no longer).
wait_window() {
    for _ in $(seq "${3:-100}"); do
        found=$(visible "$1" || true)
        if [ "${2:-shown}" = shown ]; then [ -n "$found" ] && return 0; else [ -z "$found" ] && return 0; fi
        kill -0 "$program_pid" 2>/dev/null || fail "the program ended"
        sleep 0.2
    done
    fail "window '$1' not ${2:-shown}"
}

ASAN_OPTIONS=detect_leaks=0 QT_QPA_PLATFORM=xcb "$bin/VardoCD" >"$work/program.log" 2>&1 &
program_pid=$!
title="Quelto VardoCD Plus"
wait_window "^$title\$" shown 150
main=$(visible "^$title\$")
xdotool windowsize "$main" 1180 720 windowmove "$main" 20 20 windowfocus --sync "$main"
sleep 1

# The drive pane has the focus on its first drive: F4 opens its disc explorer among the job
# windows, which analyses the disc at once.
keys F4
sleep 3
shot explorer
# A click on the second drive in the pane (the main window's place is set above), then Drive,
# "RWメディアの消去(&A)", "クイック消去(&Q)..." and Yes to the question.
xdotool mousemove 76 135 click 1
sleep 0.5
keys alt+d a q
sleep 1
shot erase-question
keys y
wait_window "クイック - RWメディアの消去"
sleep 2.5
shot erase-progress
wait_window "クイック - RWメディアの消去" gone 300
shot erase-done
keys Return
sleep 0.5

kill -TERM "$program_pid"
status=0
wait "$program_pid" || status=$?
program_pid=""
[ "$status" -eq 0 ] || fail "the program ended with $status"
echo "tool screens: disc explorer and erase shot under $shots"
