/*
 * Helpers for audio CD jobs: classifying source files, laying out tracks on the disc, choosing
 * each track's engine flags, padding data images with a post-gap, and packing CD-TEXT. Positions
 * and lengths are CD sectors, 75 per second. audioTimeline takes each row's gap from
 * writtenPregap, and audioTrackFlags relies on dataTrackBlock's look at the volume descriptor.
 * CD-TEXT is kept per disc and per track as one block of title, performer and composer, each ended
 * by CR LF.
 */
#include "vardo/app/audio_tracks.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace vardo::app {

namespace fs = std::filesystem;

namespace {

constexpr int32_t kDefaultPregap = 150;
constexpr int32_t kPostGapBlocks = 150;

bool endsWithNoCase(std::string_view text, std::string_view suffix) {
    if (text.size() < suffix.size()) return false;
    return std::equal(suffix.begin(), suffix.end(), text.end() - std::ptrdiff_t(suffix.size()),
                      [](char a, char b) { return std::tolower((unsigned char)a) == std::tolower((unsigned char)b); });
}

// Looks for the ISO 9660 volume descriptor, type byte 1 then "CD001", at a byte offset; clear()
// comes first so a failed read at an earlier offset does not block the next seek.
bool descriptorAt(std::ifstream& in, std::streamoff offset) {
    char id[6] = {};
    in.clear();
    in.seekg(offset);
    return in.read(id, 6) && std::memcmp(id, "\x01" "CD001", 6) == 0;
}

}  // namespace

bool isIsoPath(std::string_view path) { return endsWithNoCase(path, ".iso"); }

std::string_view trackKindText(uint32_t kind) {
    switch (kind) {
        case kTrackWav: return "Wave 44.1 KHz 16 ビットステレオ";
        case kTrackMp3: return "MP3ファイル";
        case kTrackWma: return "Microsoftオーディオ";
        case kTrackFromCd: return "オーディオCDトラック";
        case kTrackIso: return "ISO イメージファイル";
        default: return {};
    }
}

AudioIdentity identifyAudioFile(const std::string& path, const AudioFileInfoFn& info) {
    if (!info) return {};
    int32_t kind = 0, valid = 0, channels = 0, rate = 0, sectors = 0;
    const int32_t r = info(path.c_str(), &kind, &valid, &channels, &rate, &sectors);
    if (r < 0 || valid != 1) return {};
    uint32_t ours = 0;
    // Only the engine's kinds 4, 3 and 5 are taken; an MP3 must already be 44.1 kHz stereo, while
    // WAV and WMA are not checked for rate or channels.
    if (kind == 4) ours = kTrackWav;
    else if (kind == 3 && rate == 44100 && channels == 2) ours = kTrackMp3;
    else if (kind == 5) ours = kTrackWma;
    if (!ours || sectors <= 0) return {};
    return {ours, std::string(trackKindText(ours)), sectors};
}

// Track 1, a track right after an ISO first track, and every track under the track-at-once methods
// (cdWriteMethod below 3) get 150 sectors (2 s); only the others use the stored pregap, capped to
// int32.
int32_t writtenPregap(const JobRecord& job, int32_t i) {
    const bool afterData = i == 1 && job.tracks[0].sourceKind == kTrackIso;
    if (i == 0 || afterData || job.cdWriteMethod < 3) return kDefaultPregap;
    return int32_t(std::min<uint32_t>(job.tracks[size_t(i)].pregap, INT32_MAX));
}

Timeline audioTimeline(const JobRecord& job, const std::function<bool(const std::string&)>& exists) {
    Timeline out;
    const int32_t count = std::clamp(job.trackCount, 0, kMaxTracks);
    const bool tao = job.cdWriteMethod < 3;
    for (int32_t i = 0; i < count; ++i) {
        const TrackRecord& t = job.tracks[size_t(i)];
        TimelineRow row;
        // Tracks read from a disc have no file to check; a missing file gives an empty row, marks
        // the whole timeline, and leaves the total unchanged.
        if (t.sourceKind != kTrackFromCd && !exists(t.source)) {
            row.missing = out.missing = true;
            out.rows.push_back(row);
            continue;
        }
        row.length = t.lengthSectors;
        if (t.sourceKind == kTrackIso) {
            std::error_code ec;
            const auto size = fs::file_size(t.source, ec);
            row.length = ec ? 0 : int32_t(std::min<uintmax_t>(size / 2048, INT32_MAX));
        }
        row.pregap = writtenPregap(job, i);
        // The first track starts at the total without its pregap. For example, tracks of 1000 and
        // 500 sectors under track-at-once: track 2 starts at 1000 + 2 + 150 = 1152, and the total
        // is 1652.
        row.start = int32_t(std::min<int64_t>(i == 0 ? out.total : out.total + row.pregap, INT32_MAX));
        out.total = int64_t(row.start) + row.length;
        if (tao && i + 1 < count) out.total += 2;
        out.rows.push_back(row);
    }
    return out;
}

int32_t dataTrackBlock(const fs::path& image) {
    std::ifstream in(image, std::ios::binary);
    if (!in) return 0;
    if (descriptorAt(in, 16 * 2048)) return 2048;
    if (descriptorAt(in, 16 * 2336 + 8)) return 2336;
    return 0;
}

bool isLiveTrack(const TrackRecord& t) { return endsWithNoCase(t.source, ".tpo"); }

bool hasLiveTrack(const JobRecord& job) {
    for (int32_t i = 0; i < std::clamp(job.trackCount, 0, kMaxTracks); ++i)
        if (isLiveTrack(job.tracks[size_t(i)])) return true;
    return false;
}

// The engine flag of a track: 0x100 for a .tpo source whatever its kind, 64 for a 2336-byte data
// image, 8 for a 2048-byte one, 2 for MP3, 4 for WMA, 1 otherwise.
int32_t audioTrackFlags(const TrackRecord& t) {
    if (isLiveTrack(t)) return 0x100;
    switch (t.sourceKind) {
        case kTrackIso: {
            // The volume descriptor tells the form; an image holding none is taken by its
            // length as before (Mode 2 only when it is no whole number of 2048-byte blocks).
            const int32_t block = dataTrackBlock(t.source);
            if (block) return block == 2336 ? 64 : 8;
            std::error_code ec;
            const auto size = fs::file_size(t.source, ec);
            return !ec && size % 2336 == 0 && size % 2048 != 0 ? 64 : 8;
        }
        case kTrackMp3: return 2;
        case kTrackWma: return 4;
        default: return 1;
    }
}

// Tells whether the last 150 whole blocks are all zero, ignoring a partial block at the end.
// Returns nullopt when the size or the read fails, and false when the file is no longer than the
// gap.
std::optional<bool> hasZeroPostGap(const fs::path& image, int32_t block) {
    std::error_code ec;
    const uintmax_t size = fs::file_size(image, ec);
    if (ec || block <= 0) return std::nullopt;
    const uintmax_t tail = uintmax_t(block) * kPostGapBlocks;
    if (size <= tail) return false;
    std::ifstream in(image, std::ios::binary);
    // For example, block 2048 and 1,000,000 bytes: 488 whole blocks end at 999,424, so the read
    // starts at 999,424 − 307,200 = 692,224.
    in.seekg(std::streamoff(size / uintmax_t(block) * uintmax_t(block) - tail));
    std::vector<char> bytes(size_t(tail), 1);
    if (!in.read(bytes.data(), std::streamsize(tail))) return std::nullopt;
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return c == 0; });
}

bool copyWithPostGap(const fs::path& image, int32_t block, const fs::path& target) {
    std::error_code ec;
    fs::copy_file(image, target, fs::copy_options::overwrite_existing, ec);
    if (ec) return false;
    const uintmax_t size = fs::file_size(target, ec);
    if (ec || block <= 0) return false;
    // A partial last block is completed before the gap, so the gap is whole blocks.
    const uintmax_t whole = (size + uintmax_t(block) - 1) / uintmax_t(block) * uintmax_t(block);
    fs::resize_file(target, whole + uintmax_t(block) * kPostGapBlocks, ec);
    return !ec;
}

// Missing fields come back empty, and anything after the third CR LF is dropped.
CdTextFields splitCdText(std::string_view block) {
    std::array<std::string, 3> parts;
    for (auto& p : parts) {
        const size_t end = block.find("\r\n");
        p = std::string(block.substr(0, end));
        block = end == std::string_view::npos ? std::string_view{} : block.substr(end + 2);
    }
    return {parts[0], parts[1], parts[2]};
}

std::string joinCdText(const CdTextFields& f) { return f.title + "\r\n" + f.performer + "\r\n" + f.composer + "\r\n"; }

bool cdTextEmpty(std::string_view block) { return block.size() <= 6; }

// Returns None when neither the disc nor any track has text. Complete needs the disc's title and
// performer and every track's title; a composer is never required.
CdTextState cdTextState(const JobRecord& job) {
    const int32_t count = std::clamp(job.trackCount, 0, kMaxTracks);
    bool any = !cdTextEmpty(job.cdText);
    for (int32_t i = 0; i < count; ++i) any = any || !cdTextEmpty(job.tracks[size_t(i)].cdText);
    if (!any) return CdTextState::None;
    const CdTextFields disc = splitCdText(job.cdText);
    if (disc.title.empty() || disc.performer.empty()) return CdTextState::Incomplete;
    for (int32_t i = 0; i < count; ++i)
        if (splitCdText(job.tracks[size_t(i)].cdText).title.empty()) return CdTextState::Incomplete;
    return CdTextState::Complete;
}

std::optional<CdTextLists> cdTextForWriting(const JobRecord& job) {
    if (cdTextState(job) != CdTextState::Complete) return std::nullopt;
    CdTextLists out;
    auto add = [&](const CdTextFields& f) {
        out.titles += f.title + "\r\n";
        out.performers += f.performer + "\r\n";
        out.composers += f.composer + "\r\n";
    };
    add(splitCdText(job.cdText));
    for (int32_t i = 0; i < std::clamp(job.trackCount, 0, kMaxTracks); ++i) add(splitCdText(job.tracks[size_t(i)].cdText));
    return out;
}

// Clamps negatives to 0. For example, 4575 sectors gives 1:01.00 (004575), or 1:01 without
// sectors.
std::string cdTimeText(int64_t sectors, bool showSectors) {
    sectors = std::max<int64_t>(sectors, 0);
    char text[64];
    if (showSectors)
        std::snprintf(text, sizeof text, "%lld:%02lld.%02lld (%06lld)", (long long)(sectors / 4500),
                      (long long)(sectors / 75 % 60), (long long)(sectors % 75), (long long)sectors);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", (long long)(sectors / 4500), (long long)(sectors / 75 % 60));
    return text;
}

}  // namespace vardo::app
