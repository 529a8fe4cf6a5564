#!/bin/sh
# The real VardoCD under a virtual X server on the main job's emulated bus, driven by keys as
# an operator would: the main window with its drives, the quick disc check with its message
# window, the log window, the About window, a data job composed in its window, an audio job
# written in its window, the label editor and the options window. Screenshots are kept for
# people to look at.
# usage: scripts/gui-screens.sh [BUILD_DIR]   (screenshots in BUILD_DIR/artefacts/shell)
set -eu
export LC_ALL=C.UTF-8
root=$(cd "$(dirname "$0")/.." && pwd)
build="${1:-$root/build/release}"
bin="$build/bin"
shots="$build/artefacts/shell"
for tool in Xvfb xdotool import; do
    command -v "$tool" >/dev/null || { echo "gui screens: $tool is not installed" >&2; exit 1; }
done
[ -x "$bin/VardoCD" ] || { echo "gui screens: $bin/VardoCD is not built" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/vardo-gui-screens.XXXXXX")
helper_pid="" xvfb_pid="" program_pid=""
cleanup() {
    for pid in $program_pid $helper_pid $xvfb_pid; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT INT TERM
mkdir -p "$shots"
rm -f "$shots"/*.png

# The program's settings, log and sockets stay inside this run.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
export XDG_RUNTIME_DIR="$work/run" TMPDIR="$work"
mkdir -p "$HOME" && mkdir -m 700 "$XDG_RUNTIME_DIR"

# The main job's bus: a reader holding a pressed disc and two recorders holding blanks.
mkdir -p "$work/sample/ドキュメント"
printf 'こんにちは\n' > "$work/sample/ドキュメント/日本語の名前.txt"
"$bin/vardo" master "$work/sample" -o "$work/sample.iso" --label SCREENS >/dev/null
"$bin/QoHelper" disc press "$work/sample.iso" -o "$work/pressed.disc"
"$bin/QoHelper" disc new cdr -o "$work/blank1.disc"
"$bin/QoHelper" disc new cdrw -o "$work/blank2.disc"
device() {
    printf '[device %s %s]\nvendor = %s\nproduct = %s\nrevision = %s\ntype = optical\nreads = cd\nwrites = %s\nmedium = %s\ntime-scale = 0\n' "$@"
}
{
    printf '[adapter 0]\nbus = atapi\n[adapter 1]\nbus = scsi\n'
    device 0 0 TOSHIBA "CD-ROM XM-6702B" 1.00 none pressed.disc
    device 1 1 PLEXTOR "CD-R   PX-W8432T" 1.09 cd blank1.disc
    device 1 2 PLEXTOR "CD-R   PX-W8432T" 1.09 cd blank2.disc
} > "$work/bus.ini"
export QO_HELPER_SOCKET="$work/run/qohelper.sock"
"$bin/QoHelper" serve --bus "$work/bus.ini" --socket "$QO_HELPER_SOCKET" &
helper_pid=$!
for _ in $(seq 50); do [ -S "$QO_HELPER_SOCKET" ] && break; sleep 0.1; done
[ -S "$QO_HELPER_SOCKET" ] || { echo "gui screens: the drive service did not start" >&2; exit 1; }

# A display of its own: the server picks a free number and tells it.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "gui screens: Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"

shot() {  # name: the whole screen, then a check that it is more than a blank
    sleep 0.7
    import -window root "$shots/$1.png"
    colours=$(convert "$shots/$1.png" -format %k info:)
    [ "$colours" -gt 50 ] || { echo "gui screens: $1.png looks empty ($colours colours)" >&2; exit 1; }
    echo "screenshot $shots/$1.png ($colours colours)"
}
keys() { xdotool key --delay 120 "$@"; }

# Qt and its font libraries keep their start-up allocations to the end.
ASAN_OPTIONS=detect_leaks=0 QT_QPA_PLATFORM=xcb "$bin/VardoCD" >"$work/program.log" 2>&1 &
program_pid=$!
title="Quelto VardoCD Plus"
main=""
for _ in $(seq 150); do
    main=$(xdotool search --onlyvisible --name "^$title\$" 2>/dev/null | head -n1 || true)
    [ -n "$main" ] && break
    kill -0 "$program_pid" 2>/dev/null || { echo "gui screens: the program ended" >&2; cat "$work/program.log" >&2; exit 1; }
    sleep 0.2
done
[ -n "$main" ] || { echo "gui screens: no main window" >&2; cat "$work/program.log" >&2; exit 1; }
xdotool windowsize "$main" 1180 720 windowmove "$main" 20 20 windowfocus --sync "$main"
sleep 1
shot main

# The drive pane has the focus with its first drive selected (Ctrl+A is the new audio job):
# the quick disc check from the Drive menu asks with the message window while the status shows.
keys alt+d s q
sleep 2
shot quick-check
keys Escape
sleep 0.5

# The log window: View, "ログの表示".
xdotool windowfocus --sync "$main"
keys alt+v l
for _ in $(seq 25); do xdotool search --onlyvisible --name "^$title Log\$" >/dev/null 2>&1 && break; sleep 0.2; done
xdotool search --onlyvisible --name "^$title Log\$" >/dev/null || { echo "gui screens: no log window" >&2; exit 1; }
shot log
xdotool windowfocus --sync "$main"
keys alt+v l

# Help, "バージョン情報".
keys alt+h a
sleep 1
shot about
keys Return

# File, New job: a copy job and a data job open in their windows from the keyboard.
xdotool windowfocus --sync "$main"
keys ctrl+c
sleep 1
keys ctrl+d
sleep 1
shot new-jobs

# The data job composed in its window: Edit, "フォルダの追加", the folder typed into the
# picker; its counts, totals and capacity bar show once the folder is counted.
keys alt+e f
sleep 1.5
xdotool type --delay 30 "$work/sample"
keys Return
sleep 2
shot data-job

# Saved by Ctrl+S into a file named in the save dialog; the command-line tool reads it back.
xdotool windowfocus --sync "$main"
keys ctrl+s
sleep 1.5
xdotool type --delay 30 "$work/data.qoj"
keys Return
for _ in $(seq 25); do [ -s "$work/data.qoj" ] && break; sleep 0.2; done
"$bin/vardo" job show "$work/data.qoj" | grep -q 'sample/\*\.\*' || { echo "gui screens: the saved data job lacks its entry" >&2; exit 1; }


# An audio job of a WAV and an MP3 on both recorders, handed to the running program by a
# second start: it opens in its window (frmJobAudio); F6 writes and verifies it.
sox -n -r 44100 -c 2 -b 16 "$work/song.wav" synth 2 sine 440
ffmpeg -loglevel error -y -f lavfi -i sine=frequency=660:duration=2 -ar 44100 -ac 2 "$work/二曲目.mp3"
"$bin/vardo" job new audio -o "$work/audio.qoj" --source "$work/song.wav" --source "$work/二曲目.mp3" \
    --recorders 1,2 --copies 2 --action 4 >/dev/null
ASAN_OPTIONS=detect_leaks=0 QT_QPA_PLATFORM=xcb "$bin/VardoCD" "$work/audio.qoj"
for _ in $(seq 25); do xdotool search --onlyvisible --name "audio.qoj" >/dev/null 2>&1 && break; sleep 0.2; done
shot audio-job
xdotool windowfocus --sync "$main"
keys F6
# The log is saved as each disc is made: then the message of the job's end follows.
made=""
for _ in $(seq 150); do
    made=$(grep -alo "作成済みディスク:2" "$XDG_DATA_HOME"/*/LogEvnts.dta 2>/dev/null | head -n1 || true)
    [ -n "$made" ] && break
    sleep 0.2
done
sleep 2
shot audio-job-done
[ -n "$made" ] || { echo "gui screens: the audio job made no disc" >&2; exit 1; }
keys Return

# Tools, the label editor: Japanese text typed into the variable text lands on the disc.
xdotool windowfocus --sync "$main"
keys alt+t f
editor=""
for _ in $(seq 25); do
    editor=$(xdotool search --onlyvisible --name "ディスクフェースエディタ\$" 2>/dev/null | head -n1 || true)
    [ -n "$editor" ] && break
    sleep 0.2
done
[ -n "$editor" ] || { echo "gui screens: no label editor" >&2; exit 1; }
xdotool windowsize "$editor" 1000 680 windowmove "$editor" 60 60 windowfocus --sync "$editor"
# The text box takes the keys once the window has settled.
sleep 1
xdotool type --delay 80 "ディスクフェース"
keys Return
xdotool type --delay 80 "日本語のラベル"
shot label-editor
# Closed without keeping the label: "いいえ(&N)" to the question about the changes.
keys alt+f x
sleep 1
keys alt+n
sleep 0.5

# Tools, "オプション" (F3): the options window over the settings; Escape leaves them as they were.
xdotool windowfocus --sync "$main"
keys F3
for _ in $(seq 75); do xdotool search --onlyvisible --name "^オプション\$" >/dev/null 2>&1 && break; sleep 0.2; done
xdotool search --onlyvisible --name "^オプション\$" >/dev/null || { echo "gui screens: no options window" >&2; exit 1; }
shot options
# Without a window manager the new window has no focus of its own: give it the keys.
xdotool windowfocus --sync "$(xdotool search --onlyvisible --name "^オプション\$" | head -n1)"
keys Escape
for _ in $(seq 25); do xdotool search --onlyvisible --name "^オプション\$" >/dev/null 2>&1 || break; sleep 0.2; done

# Asked to end, the program closes as its own close does.
kill -TERM "$program_pid"
status=0
wait "$program_pid" || status=$?
program_pid=""
[ "$status" -eq 0 ] || { echo "gui screens: the program ended with $status" >&2; cat "$work/program.log" >&2; exit 1; }
echo "gui screens: main window, quick check, log, About, new jobs, the data job, the audio job, the label editor and the options shot under $shots"
