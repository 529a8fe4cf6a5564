#!/bin/sh
# Jobs run in the real VardoCD under a virtual X server on the main job's emulated bus, as an
# operator runs them, each case a run of its own:
#   copy      a disc copy job made from the menus, the second recorder chosen in the drive
#             pane, F6: both written discs equal the source, the log holds 105 ... 109
#   data      a data job saved by `vardo job new` and given on the command line: F6 and the
#             copies question's default run it; both discs hold the folder
#   handover  exit during a bus rescan waits for the rescan; a second start with a job file
#             hands it to the running program, which then runs it
# usage: scripts/gui-jobs.sh BUILD_DIR CASE   (screenshots in BUILD_DIR/artefacts/jobs-CASE)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build="$1"
case_name="$2"
name="jobs-$case_name"
. "$root/scripts/gui-lib.sh"

# A small folder: a few hundred blocks, so that each disc is written in seconds.
mkdir -p "$work/sample/ドキュメント/空のフォルダ"
printf 'こんにちは\n' > "$work/sample/ドキュメント/日本語の名前.txt"
head -c 1500000 /dev/urandom > "$work/sample/data.bin"

# The data job's folder, mastered as it is, equals each written disc's files.
expect_folder_on_discs() {
    for t in 1 2; do
        export_disc "$t" "$work/written$t.iso"
        mkdir "$work/extracted$t"
        osirrox -indev "$work/written$t.iso" -extract / "$work/extracted$t" 2>/dev/null
        chmod -R u+w "$work/extracted$t"
        # The job adds the folder itself, so the disc holds it by name at its root.
        diff -r "$work/sample" "$work/extracted$t/sample" || fail "recorder 1:$t: the disc differs from the folder"
        echo "recorder 1:$t: the disc's files equal the folder"
    done
}

# The result message a job shows at its end closes with Return; the log is then complete
# once the program has ended, and holds job 1's events ($2) in their order. $3: the keys
# that answer the question of the close, if any.
finish_job() {
    wait_for_event 107 60
    sleep 2
    shot "$1"
    answer Return
    # The log window (View, "ログの表示") shows the job's events.
    xdotool windowfocus --sync "$main"
    keys alt+v l
    for _ in $(seq 25); do xdotool search --onlyvisible --name "^$title Log\$" >/dev/null 2>&1 && break; sleep 0.2; done
    shot "$1-log"
    end_program ${3:-}
    events=$(job_events)
    [ "$events" = "$2" ] || fail "job 1 logged '$events', not '$2'"
    grep -a '^ 109 - .*|01|' "$(log_file)" | grep -q '正常に終了しました' || fail "no success line"
    echo "log of job 1: $events"
}

case "$case_name" in
copy)
    # Recorders at a quarter of their speed: the copy runs long enough to be seen running.
    start_bus 4
    start_display
    start_program
    # File, New, disc copy; then in the drive pane (the operator clicks its first drive) the
    # reader is chosen with Shift+F8 and each recorder with F8. The copies follow the recorders.
    keys ctrl+c
    sleep 1.5
    xdotool mousemove --window "$main" 60 95 click 1
    sleep 0.5
    keys shift+F8 Down F8 Down F8
    sleep 0.5
    shot copy-job
    keys F6
    # The log file is written at the end of each disc: the running job is caught by time.
    sleep 3
    shot copy-running
    finish_job copy-finished "105 115 106 107 109" alt+n
    for t in 1 2; do
        export_disc "$t" "$work/written$t.iso"
        cmp "$work/written$t.iso" "$work/sample.iso" || fail "recorder 1:$t: the copy differs from the source"
        echo "recorder 1:$t: the copy equals the source"
    done
    ;;
data)
    start_bus 0
    start_display
    "$bin/vardo" job new data -o "$work/folder.qoj" --source "$work/sample" --recorders 1,2 >/dev/null
    start_program "$work/folder.qoj"
    sleep 1
    shot data-job
    # Two recorders and one copy: the copies question's default (Yes) makes two.
    keys F6
    answer Return
    finish_job data-finished "105 115 106 124 107 109"
    expect_folder_on_discs
    ;;
handover)
    start_bus 0
    start_display
    # Tools, "バスの再スキャン(&S)", and the end asked for at once: the program ends only after
    # the rescan, cleanly.
    start_program
    keys alt+t s
    sleep 0.3
    end_program
    grep -aq '^ 199 - ' "$(log_file)" || fail "the close after the rescan was not logged"
    echo "exit during a rescan: ended cleanly after it"

    start_program
    "$bin/vardo" job new data -o "$work/handed.qoj" --source "$work/sample" --recorders 1,2 --copies 2 >/dev/null
    # The second start hands its job file over and ends without a window of its own.
    second=0
    ASAN_OPTIONS=detect_leaks=0 QT_QPA_PLATFORM=xcb timeout 60 "$bin/VardoCD" "$work/handed.qoj" \
        >"$work/second.log" 2>&1 || second=$?
    [ "$second" -eq 0 ] || { cat "$work/second.log" >&2; fail "the second start ended with $second"; }
    [ "$(xdotool search --onlyvisible --name "^$title" | grep -c .)" -eq 1 ] || fail "a second main window"
    sleep 1.5
    shot handed-over
    # The first program holds the job: F6 runs it.
    xdotool windowfocus --sync "$main"
    keys F6
    finish_job handed-finished "105 115 106 124 107 109"
    expect_folder_on_discs
    ;;
*)
    fail "unknown case $case_name"
    ;;
esac
echo "$name: passed; screenshots under $shots"
