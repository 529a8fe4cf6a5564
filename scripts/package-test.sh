#!/bin/sh
# The Debian package of a build, installed on this machine and taken off again: it installs
# with apt-get, its programs run from /usr/bin (VardoCD starts offscreen, takes a job file
# opened through the desktop's file types and ends cleanly), the desktop entry validates,
# the file types and manual pages are in place, and the purge leaves nothing behind.
# Needs root; the machine is left as it was, also when a check fails.
# usage: scripts/package-test.sh [BUILD_DIR]   (default build/asan)
set -eu
export LC_ALL=C.UTF-8
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/asan}" && pwd)
[ "$(id -u)" -eq 0 ] || { echo "package test: needs root (apt-get install)" >&2; exit 1; }
if dpkg-query -W -f='${Status}' vardocd 2>/dev/null | grep -q "ok installed"; then
    echo "package test: vardocd is installed already; it is left alone" >&2
    exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/vardo-package.XXXXXX")
installed=""
helper_pid=""
program_pid=""
before="$work/packages.before"
dpkg-query -W -f='${Package}\n' | sort > "$before"
cleanup() {
    status=$?
    for pid in $program_pid $helper_pid; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true; done
    if [ -n "$installed" ]; then
        apt-get purge -y vardocd >/dev/null 2>&1 || true
        # Dependencies this test brought in go again.
        dpkg-query -W -f='${Package}\n' | sort > "$work/packages.after"
        added=$(comm -13 "$before" "$work/packages.after")
        [ -z "$added" ] || apt-get purge -y $added >/dev/null 2>&1 || true
    fi
    rm -rf "$work"
    exit $status
}
trap cleanup EXIT INT TERM
step() { printf '\n== %s\n' "$*"; }
fail() { echo "package test: $*" >&2; exit 1; }

step "package"
# gzip keeps a sanitizer build's package quick to make; the release package uses xz.
nice cpack --config "$build/CPackConfig.cmake" -B "$work/out" -D CPACK_DEBIAN_COMPRESSION_TYPE=gzip >/dev/null
deb=$(ls "$work"/out/vardocd_*.deb)
dpkg-deb --field "$deb" Package Version Depends
dpkg-deb --contents "$deb" | awk '{print $6}' | sed 's|^\./|/|' | grep -v '/$' | sort > "$work/files"

step "install"
installed=yes
DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "$deb" >/dev/null
for f in $(cat "$work/files"); do [ -e "$f" ] || fail "$f is not installed"; done
for p in vardo QoHelper VardoCD; do
    [ "$(command -v $p)" = "/usr/bin/$p" ] || fail "$p is not on the path from /usr/bin"
    ldd "/usr/bin/$p" | grep "not found" && fail "$p misses a library"
done
export ASAN_OPTIONS=detect_leaks=0   # a sanitizer build's codecs keep start-up allocations
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
export XDG_RUNTIME_DIR="$work/run" QO_HELPER_SOCKET="$work/run/qohelper.sock"
mkdir -p "$HOME" && mkdir -m 700 "$XDG_RUNTIME_DIR"

step "QoHelper and vardo from /usr/bin"
cd "$work"
QoHelper disc new cdr -o blank.disc
printf '[adapter 0]\nbus = atapi\n[device 0 1]\nvendor = PLEXTOR\nproduct = CD-R   PX-W8432T\nrevision = 1.09\ntype = optical\nreads = cd\nwrites = cd\nmedium = blank.disc\ntime-scale = 0\n' > bus.ini
QoHelper serve --bus bus.ini --socket "$QO_HELPER_SOCKET" 2>/dev/null &
helper_pid=$!
for _ in $(seq 50); do [ -S "$QO_HELPER_SOCKET" ] && break; sleep 0.1; done
vardo drives
vardo drives --json | python3 -m json.tool >/dev/null
vardo disc 0:1 | grep -q "state     73 blank" || fail "vardo disc 0:1 does not see the blank"
mkdir data && echo sample > data/readme.txt
vardo job new data -o job.qoj --source "$work/data" --recorders 0:1

step "desktop entry, file types, manual pages, completion"
desktop-file-validate /usr/share/applications/vardocd.desktop
for f in job.qoj; do
    type=$(xdg-mime query filetype "$f")
    echo "$f: $type"
    [ "$type" = "application/x-quelto-vardo15" ] || fail "$f is not a job file to the desktop"
done
[ "$(xdg-mime query default application/x-quelto-vardo15)" = "vardocd.desktop" ] || fail "job files do not open in VardoCD"
for page in vardo QoHelper VardoCD; do
    man -l "/usr/share/man/man1/$page.1.gz" 2>&1 >/dev/null | grep . && fail "man page $page warns"
    man -l "/usr/share/man/man1/$page.1.gz" | grep -q "^NAME" || fail "man page $page does not render"
done
completion=$(bash -c '. /usr/share/bash-completion/bash_completion; . /usr/share/bash-completion/completions/vardo
    COMP_WORDS=(vardo image); COMP_CWORD=1; COMP_LINE="vardo image"; COMP_POINT=11; _vardo; echo "${COMPREPLY[*]}"')
[ "$completion" = "image-info" ] || fail "bash completion of \"vardo image\" gave \"$completion\""

step "VardoCD offscreen from /usr/bin, a job file opened as a file manager opens it"
QT_QPA_PLATFORM=offscreen VardoCD > program.log 2>&1 &
program_pid=$!
for _ in $(seq 300); do [ -S "$XDG_RUNTIME_DIR/vardocd/VardoCD.instance" ] && break; sleep 0.1; done
[ -S "$XDG_RUNTIME_DIR/vardocd/VardoCD.instance" ] || { cat program.log; fail "VardoCD did not start"; }
# xdg-open runs the desktop entry's command: a second start that hands the file over.
DISPLAY=:0 QT_QPA_PLATFORM=offscreen timeout 60 xdg-open "$work/job.qoj" || fail "xdg-open did not open the job file"
sleep 1
kill -TERM "$program_pid"
wait "$program_pid" || { cat program.log; fail "VardoCD did not end cleanly"; }
program_pid=""
grep -aq "$work/job.qoj" "$XDG_CONFIG_HOME/vardocd/VardoCD.iii" || fail "the handed job file did not reach the program"
echo "VardoCD started, took the job file and ended with status 0"

step "purge"
kill "$helper_pid" && wait "$helper_pid" 2>/dev/null || true
helper_pid=""
cd /
apt-get purge -y vardocd >/dev/null
installed=""
for f in $(cat "$work/files"); do [ ! -e "$f" ] || fail "$f is left behind"; done
for d in $(grep '/libQo.so$' "$work/files" | xargs dirname) /usr/share/doc/vardocd; do
    [ ! -e "$d" ] || fail "$d is left behind"
done
! grep -rqs "quelto-vardo15\|vardocd" /usr/share/mime/application /usr/share/applications/mimeinfo.cache || fail "the file types are left behind"
dpkg-query -W -f='${Package}\n' | sort > "$work/packages.after"
added=$(comm -13 "$before" "$work/packages.after")
if [ -n "$added" ]; then
    echo "packages the install brought in, purged again: $added"
    apt-get purge -y $added >/dev/null
fi
echo "package test: installed, used and removed without a trace"
