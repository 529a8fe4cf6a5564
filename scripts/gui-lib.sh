# Shared by the runs of the real VardoCD under a virtual X server (sourced, not run): a
# private home, the main job's emulated bus behind the drive service, an X server of its
# own, the program started and found by its main window, screenshots and keys.
# The caller sets `build` (the build folder) and `name` (the artefact folder and the
# messages' prefix) before sourcing.
export LC_ALL=C.UTF-8
bin="$build/bin"
shots="$build/artefacts/$name"
for tool in Xvfb xdotool import; do
    command -v "$tool" >/dev/null || { echo "$name: $tool is not installed" >&2; exit 1; }
done
[ -x "$bin/VardoCD" ] || { echo "$name: $bin/VardoCD is not built" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/vardo-$name.XXXXXX")
helper_pid="" xvfb_pid="" program_pid=""
cleanup() {
    # A program held by a modal window may not end on TERM: it gets 5 s, then KILL.
    for pid in $program_pid $helper_pid $xvfb_pid; do
        kill "$pid" 2>/dev/null || continue
        for _ in $(seq 25); do kill -0 "$pid" 2>/dev/null || break; sleep 0.2; done
        kill -KILL "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT INT TERM
mkdir -p "$shots"
rm -f "$shots"/*.png
fail() {
    echo "$name: $*" >&2
    [ -f "$work/program.log" ] && cat "$work/program.log" >&2
    exit 1
}

# The program's settings, log and sockets stay inside this run.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
export XDG_RUNTIME_DIR="$work/run" TMPDIR="$work"
mkdir -p "$HOME" && mkdir -m 700 "$XDG_RUNTIME_DIR"

device() {  # adapter target vendor product revision writes medium time-scale
    printf '[device %s %s]\nvendor = %s\nproduct = %s\nrevision = %s\ntype = optical\nreads = cd\nwrites = %s\nmedium = %s\ntime-scale = %s\n' "$@"
}
# The main job's bus: a reader on an ATAPI adapter holding a disc pressed from `sample`,
# two recorders on a SCSI adapter holding blanks. The recorders take $1 times as long as
# real drives would (0: no time at all), so that a screenshot can catch a job running.
start_bus() {
    "$bin/vardo" master "$work/sample" -o "$work/sample.iso" --label "$(echo "$name" | tr a-z- A-Z_)" >/dev/null
    "$bin/QoHelper" disc press "$work/sample.iso" -o "$work/pressed.disc"
    "$bin/QoHelper" disc new cdr -o "$work/blank1.disc"
    "$bin/QoHelper" disc new cdr -o "$work/blank2.disc"
    {
        printf '[adapter 0]\nbus = atapi\n[adapter 1]\nbus = scsi\n'
        device 0 0 TOSHIBA "CD-ROM XM-6702B" 1.00 none pressed.disc 0
        device 1 1 PLEXTOR "CD-R   PX-W8432T" 1.09 cd blank1.disc "${1:-0}"
        device 1 2 PLEXTOR "CD-R   PX-W8432T" 1.09 cd blank2.disc "${1:-0}"
    } > "$work/bus.ini"
    export QO_HELPER_SOCKET="$work/run/qohelper.sock"
    "$bin/QoHelper" serve --bus "$work/bus.ini" --socket "$QO_HELPER_SOCKET" &
    helper_pid=$!
    for _ in $(seq 50); do [ -S "$QO_HELPER_SOCKET" ] && break; sleep 0.1; done
    [ -S "$QO_HELPER_SOCKET" ] || fail "the drive service did not start"
}

# A display of its own: the server picks a free number and tells it.
start_display() {
    exec 3>"$work/display"
    Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
    xvfb_pid=$!
    exec 3>&-
    for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
    [ -s "$work/display" ] || { cat "$work/xvfb.log" >&2; fail "Xvfb did not start"; }
    export DISPLAY=":$(head -n1 "$work/display")"
}

title="Quelto VardoCD Plus"
# Starts the program with the given command line and waits for its main window (`main`),
# placed at 20,20 and sized 1180x720.
start_program() {
    # Qt and its font libraries keep their start-up allocations to the end.
    ASAN_OPTIONS=detect_leaks=0 QT_QPA_PLATFORM=xcb "$bin/VardoCD" "$@" >"$work/program.log" 2>&1 &
    program_pid=$!
    main=""
    for _ in $(seq 150); do
        main=$(xdotool search --onlyvisible --name "^$title\$" 2>/dev/null | head -n1 || true)
        [ -n "$main" ] && break
        kill -0 "$program_pid" 2>/dev/null || fail "the program ended"
        sleep 0.2
    done
    [ -n "$main" ] || fail "no main window"
    xdotool windowsize "$main" 1180 720 windowmove "$main" 20 20 windowfocus --sync "$main"
    sleep 1
}

# Asked to end, the program closes as its own close does; it must end cleanly, and soon.
# Keys given answer the question its close asks (a job never saved: "いいえ(&N)" is alt+n).
end_program() {
    kill -TERM "$program_pid"
    [ $# -eq 0 ] || answer "$@"
    for _ in $(seq 150); do kill -0 "$program_pid" 2>/dev/null || break; sleep 0.2; done
    kill -0 "$program_pid" 2>/dev/null && fail "the program did not end within 30 s of being asked"
    status=0
    wait "$program_pid" || status=$?
    program_pid=""
    [ "$status" -eq 0 ] || fail "the program ended with $status"
}

# Answers the message window the program shows (the newest visible window besides the main
# and the log windows): it gets the focus, then the keys. Without a window manager a new window does not
# take the focus by itself.
answer() {
    box=""
    for _ in $(seq 50); do
        box=""
        for w in $(xdotool search --onlyvisible --name "." 2>/dev/null); do
            [ "$w" = "$main" ] && continue
            case "$(xdotool getwindowname "$w" 2>/dev/null)" in "$title Log" | "") continue ;; esac
            box=$w
        done
        [ -n "$box" ] && break
        sleep 0.2
    done
    [ -n "$box" ] || fail "no message window to answer with $*"
    xdotool windowfocus --sync "$box"
    keys "$@"
    sleep 0.5
}

shot() {  # name: the whole screen, then a check that it is more than a blank
    sleep 0.7
    import -window root "$shots/$1.png"
    colours=$(convert "$shots/$1.png" -format %k info:)
    [ "$colours" -gt 50 ] || fail "$1.png looks empty ($colours colours)"
    echo "screenshot $shots/$1.png ($colours colours)"
}
keys() { xdotool key --delay 120 "$@"; }

# The program's log file (written at the end of each disc and at the close).
log_file() { find "$HOME" -name LogEvnts.dta 2>/dev/null | head -n1; }
# Waits up to $2 seconds for an event code ($1) of job 1 in the log file.
wait_for_event() {
    for _ in $(seq $(($2 * 5))); do
        f=$(log_file)
        [ -n "$f" ] && grep -aq "^ $1 - .*|01|" "$f" && return 0
        kill -0 "$program_pid" 2>/dev/null || fail "the program ended while waiting for event $1"
        sleep 0.2
    done
    fail "no event $1 within $2 s"
}
# The event codes of job 1, in their order, on one line.
job_events() { grep -a '^ [0-9][0-9][0-9] - .*|01|' "$(log_file)" | cut -c2-4 | tr '\n' ' ' | sed 's/ *$//'; }

# The written disc of recorder 1:$1, exported as ISO to $2.
export_disc() {
    "$bin/QoHelper" eject "1:$1" --socket "$QO_HELPER_SOCKET" >/dev/null
    "$bin/QoHelper" disc export "$work/blank$1.disc" --iso "$2" >/dev/null
}
