#!/bin/sh
# The main job on emulated drives: a data job of a sample folder, written on two emulated
# recorders with test, write and verify passes; both discs are then exported and their
# files compared with the folder. A reader holding a pressed copy of the folder sits on
# the same bus, so that listing the drives and analysing a disc show the whole bus.
# usage: scripts/main-job.sh [BUILD_DIR]
set -eu
# osirrox names extracted files in the locale's character set; the folder's names are UTF-8.
export LC_ALL=C.UTF-8
root=$(cd "$(dirname "$0")/.." && pwd)
bin="${1:-$root/build/release}/bin"
[ -x "$bin/vardo" ] || { echo "main job: $bin/vardo is not built" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/vardo-main-job.XXXXXX")
helper_pid=""
cleanup() {
    [ -n "$helper_pid" ] && kill "$helper_pid" 2>/dev/null && wait "$helper_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT INT TERM
# The job's temporary files go in this run's own folder, apart from any other run.
export TMPDIR="$work"
step() { printf '\n== %s\n' "$*"; }

step "sample folder"
mkdir -p "$work/sample/docs/深いフォルダ/more" "$work/sample/empty"
printf 'VardoCD main job\n' > "$work/sample/readme.txt"
head -c 3000000 /dev/urandom > "$work/sample/docs/data.bin"
printf 'こんにちは\n' > "$work/sample/docs/深いフォルダ/日本語の名前.txt"
: > "$work/sample/docs/深いフォルダ/more/empty-file"
find "$work/sample" | sed "s|$work/||"

step "discs and the emulated bus"
"$bin/vardo" master "$work/sample" -o "$work/sample.iso" --label MAINJOB >/dev/null
"$bin/QoHelper" disc press "$work/sample.iso" -o "$work/pressed.disc"
"$bin/QoHelper" disc new cdr -o "$work/blank1.disc"
"$bin/QoHelper" disc new cdr -o "$work/blank2.disc"
device() {  # adapter target vendor product revision writes medium
    printf '[device %s %s]\nvendor = %s\nproduct = %s\nrevision = %s\ntype = optical\nreads = cd\nwrites = %s\nmedium = %s\ntime-scale = 0\n' "$@"
}
{
    printf '[adapter 0]\nbus = atapi\n[adapter 1]\nbus = scsi\n'
    device 0 0 TOSHIBA "CD-ROM XM-6702B" 1.00 none pressed.disc
    device 1 1 PLEXTOR "CD-R   PX-W8432T" 1.09 cd blank1.disc
    device 1 2 PLEXTOR "CD-R   PX-W8432T" 1.09 cd blank2.disc
} > "$work/bus.ini"
# The service's socket lives in a folder only this user can enter.
mkdir -m 700 "$work/run"
export QO_HELPER_SOCKET="$work/run/qohelper.sock"
"$bin/QoHelper" serve --bus "$work/bus.ini" --socket "$QO_HELPER_SOCKET" &
helper_pid=$!
for _ in $(seq 50); do [ -S "$QO_HELPER_SOCKET" ] && break; sleep 0.1; done
[ -S "$QO_HELPER_SOCKET" ] || { echo "main job: the drive service did not start" >&2; exit 1; }

step "drives"
"$bin/vardo" drives

step "the pressed disc in the reader"
"$bin/vardo" disc 0:0

step "the data job: test, write and verify on both recorders"
"$bin/vardo" job new data -o "$work/main.qoj" --source "$work/sample" --recorders 1,2 --copies 2 --action 3
"$bin/vardo" run "$work/main.qoj"

step "check: each written disc holds the folder"
for t in 1 2; do
    "$bin/QoHelper" eject "1:$t" --socket "$QO_HELPER_SOCKET" >/dev/null
    "$bin/QoHelper" disc export "$work/blank$t.disc" --iso "$work/written$t.iso" >/dev/null
    mkdir "$work/extracted$t"
    osirrox -indev "$work/written$t.iso" -extract / "$work/extracted$t" 2>/dev/null
    # The job adds the folder itself, so the disc holds it by name at its root.
    diff -r "$work/sample" "$work/extracted$t/sample"
    echo "recorder 1:$t: the disc's files equal the folder"
done
echo "main job: two discs written, tested and verified; both hold the folder"
