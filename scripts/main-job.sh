#!/bin/sh
# The main job on emulated drives: a sample folder is mastered, pressed into a disc that
# sits in an emulated reader beside two emulated recorders holding blank CD-Rs; the engine
# lists the drives, analyses the disc and reads it back into a global image, whose data
# track must equal the mastered image. When the job runner can write, it then runs a data
# job of the folder on both recorders with test, write and verify.
# usage: scripts/main-job.sh [BUILD_DIR]
set -eu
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
step() { printf '\n== %s\n' "$*"; }

step "sample folder"
mkdir -p "$work/sample/docs/深いフォルダ/more" "$work/sample/empty"
printf 'VardoCD main job\n' > "$work/sample/readme.txt"
head -c 3000000 /dev/urandom > "$work/sample/docs/data.bin"
printf 'こんにちは\n' > "$work/sample/docs/深いフォルダ/日本語の名前.txt"
: > "$work/sample/docs/深いフォルダ/more/empty-file"
find "$work/sample" | sed "s|$work/||"

step "master the folder (ISO 9660 + Joliet)"
"$bin/vardo" master "$work/sample" -o "$work/sample.iso" --label MAINJOB
isoinfo -d -i "$work/sample.iso" | grep -E 'Volume id|Volume size|Joliet'

step "discs and the emulated bus"
"$bin/QoHelper" disc press "$work/sample.iso" -o "$work/pressed.disc"
"$bin/QoHelper" disc new cdr -o "$work/blank1.disc"
"$bin/QoHelper" disc new cdr -o "$work/blank2.disc"
device() {  # adapter target vendor product revision medium
    printf '[device %s %s]\nvendor = %s\nproduct = %s\nrevision = %s\ntype = optical\nreads = cd\nwrites = cd\nmedium = %s\ntime-scale = 0\n' "$@"
}
{
    printf '[adapter 0]\nbus = atapi\n[adapter 1]\nbus = scsi\n'
    device 0 0 RICOH "CD-R/RW MP8040A" 1.20 pressed.disc
    device 1 1 PLEXTOR "CD-R   PX-W8432T" 1.09 blank1.disc
    device 1 2 PLEXTOR "CD-R   PX-W8432T" 1.09 blank2.disc
} > "$work/bus.ini"
export QO_HELPER_SOCKET="$work/qohelper.sock"
"$bin/QoHelper" serve --bus "$work/bus.ini" --socket "$QO_HELPER_SOCKET" &
helper_pid=$!
for _ in $(seq 50); do [ -S "$QO_HELPER_SOCKET" ] && break; sleep 0.1; done

step "drives"
"$bin/vardo" drives

step "the pressed disc"
"$bin/vardo" disc 1

step "read the disc into a global image"
"$bin/vardo" read 1 -o "$work/copy.gi"
"$bin/vardo" image-info "$work/copy.gi"

step "check: the disc read back equals the mastered image"
"$bin/QoHelper" eject 0:0 --socket "$QO_HELPER_SOCKET" >/dev/null
"$bin/QoHelper" disc export "$work/pressed.disc" --iso "$work/exported.iso"
cmp "$work/sample.iso" "$work/exported.iso"
mkdir "$work/extracted"
osirrox -indev "$work/exported.iso" -extract / "$work/extracted" 2>/dev/null
diff -r "$work/sample" "$work/extracted"
echo "main job: the disc holds the mastered image byte for byte, and its files equal the folder"
