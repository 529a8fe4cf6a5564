/*
 * Turns a JobSpec request into a checked JobRecord without touching any open workspace. buildJob
 * first validates the counts and drive numbers. It then takes a default record from a throwaway
 * JobTable through newJob, copies in the drives and adds the sources as the kind needs: folder and
 * file lines for data jobs, sized tracks for audio and VideoCD jobs, or a single image or server
 * path. addTrack sizes a track from the MPEG analysis, the audio-info callback, a WAV header walk
 * or an ISO file size. Every refusal writes a reason to the optional error string and returns
 * nullopt or false.
 */
#include "vardo/app/job_builder.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "qosub.h"
#include "vardo/app/image_files.h"
#include "vardo/base/le_record.h"

namespace vardo::app {

namespace {

// One table serves both lookups below. kLegacyDataKind has no row, so jobKindFromName never
// returns it and only jobKindName's fallback knows it.
constexpr std::pair<std::string_view, JobKind> kNames[] = {
    {"copy", JobKind::Copy},   {"stream", JobKind::Stream},    {"image", JobKind::Image}, {"data", JobKind::Data},
    {"audio", JobKind::Audio}, {"videocd", JobKind::VideoCd}, {"server", JobKind::Server},
};

// The extension keeps its dot and is lowered byte by byte, so "Song.WAV" gives ".wav". A name with
// no extension gives an empty string, which addTrack refuses. The unsigned char cast keeps tolower
// defined for bytes above 0x7F.
std::string lowerExtension(const std::filesystem::path& p) {
    std::string e = p.extension().string();
    std::transform(e.begin(), e.end(), e.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return e;
}

// Sectors of CD audio in a WAV file of 44100 Hz, 16 bit, stereo; nullopt for another format.
std::optional<int32_t> wavSectors(const std::filesystem::path& file) {
    // A FIFO would hold the open until someone writes to it.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    uint8_t head[12];
    // The 12-byte RIFF header is "RIFF", then a 32-bit size that is not used, then "WAVE".
    if (!in.read(reinterpret_cast<char*>(head), 12) || std::memcmp(head, "RIFF", 4) || std::memcmp(head + 8, "WAVE", 4))
        return std::nullopt;
    bool cdFormat = false;
    // Each chunk starts with a 4-byte id and a little-endian 32-bit size. At most 64 chunks are
    // walked, and a short read or a data chunk beyond that limit gives nullopt.
    for (int chunks = 0; chunks < 64; ++chunks) {
        uint8_t ch[8];
        if (!in.read(reinterpret_cast<char*>(ch), 8)) return std::nullopt;
        uint32_t size = loadLe32(ch + 4);
        if (!std::memcmp(ch, "fmt ", 4)) {
            uint8_t fmt[16];
            if (size < 16 || !in.read(reinterpret_cast<char*>(fmt), 16)) return std::nullopt;
            // These are the standard PCM format fields: format tag 1 at offset 0, 2 channels at 2,
            // 44100 samples per second at 4 and 16 bits per sample at 14.
            cdFormat = loadLe16(fmt) == 1 && loadLe16(fmt + 2) == 2 && loadLe32(fmt + 4) == 44100 && loadLe16(fmt + 14) == 16;
            // Skips the rest of the fmt chunk after the 16 bytes read, plus the pad byte RIFF adds
            // after an odd-sized chunk: a size of 18 skips 2, and a size of 17 skips 1 + 1.
            in.seekg(std::streamoff(size - 16 + (size & 1)), std::ios::cur);
        } else if (!std::memcmp(ch, "data", 4)) {
            // A data chunk that comes before any fmt chunk is refused too, since cdFormat is still
            // false.
            if (!cdFormat) return std::nullopt;
            // Rounds up to whole 2352-byte CD audio sectors, in 64 bits so a size near 4 GiB
            // cannot wrap. For example, 10,000,000 bytes gives 10,002,351 / 2352 = 4252 sectors,
            // and an empty data chunk gives 0.
            return int32_t((uint64_t(size) + 2351) / 2352);
        } else {
            in.seekg(std::streamoff(size + (size & 1)), std::ios::cur);
        }
    }
    return std::nullopt;
}

// A VideoCD track: a VideoCD stream by the MPEG analysis, sized for the disc.
bool addVideoTrack(TrackRecord& t, const std::string& source, std::string* error) {
    int32_t conforming = 0, sectors = 0;
    float seconds = 0;
    // Only a return of 1 counts as a usable stream; the outputs passed as nullptr are not needed
    // here.
    if (AnalyzeMpeg(source.c_str(), &conforming, nullptr, nullptr, nullptr, nullptr, nullptr, &seconds, &sectors) != 1) {
        if (error) *error = source + ": not an MPEG-1 stream of a VideoCD (352x240 or 352x288, 44.1 kHz stereo)";
        return false;
    }
    t.sourceText = "VideoCDトラック";
    t.lengthSectors = sectors;
    // playTime counts 75 units per second, truncated: 10.5 seconds gives 787, and a zero or
    // negative length gives 0.
    t.playTime = seconds > 0 ? int32_t(seconds * 75) : 0;
    return true;
}

// The track is filled in place at index trackCount and counted only at the end, so a refused
// source leaves trackCount as it was. VideoCD jobs always go through the MPEG analysis. Otherwise,
// when an audio-info callback is given, it identifies every file except an .iso; only without the
// callback does the extension choose the branch.
bool addTrack(JobRecord& job, const std::string& source, const AudioFileInfoFn& audioInfo, std::string* error) {
    if (job.trackCount >= kMaxTracks) {
        if (error) *error = "a job holds at most 99 tracks";
        return false;
    }
    TrackRecord& t = job.tracks[size_t(job.trackCount)];
    t.source = source;
    std::error_code ec;
    std::string ext = lowerExtension(source);
    if (job.kind == int32_t(JobKind::VideoCd)) {
        // This runs after the general limit, so a VideoCD job refuses its 33rd track with its own
        // message.
        if (job.trackCount >= 32) {
            if (error) *error = "a VideoCD holds at most 32 tracks";
            return false;
        }
        if (!addVideoTrack(t, source, error)) return false;
    } else if (audioInfo && ext != ".iso") {
        const AudioIdentity id = identifyAudioFile(source, audioInfo);
        if (!id.kind) {
            if (error) *error = source + ": not an audio file of 44100 Hz, 16 bit, stereo (WAV, MP3 or WMA)";
            return false;
        }
        t.sourceText = id.text;
        t.sourceKind = id.kind;
        t.lengthSectors = id.sectors;
    } else if (ext == ".wav") {
        auto sectors = wavSectors(source);
        if (!sectors) {
            if (error) *error = source + ": not a WAV file of 44100 Hz, 16 bit, stereo";
            return false;
        }
        t.sourceText = "Wave 44.1 KHz 16 ビットステレオ";
        t.sourceKind = 21;
        t.lengthSectors = *sectors;
    } else if (ext == ".mp3") {
        t.sourceText = "MP3ファイル";
        t.sourceKind = 31;
    } else if (ext == ".wma") {
        t.sourceText = "Microsoftオーディオ";
        t.sourceKind = 41;
    } else if (ext == ".iso") {
        auto size = std::filesystem::file_size(source, ec);
        t.sourceText = "ISO イメージファイル";
        t.sourceKind = 11;
        t.pregap = 150;
        // Counts whole 2048-byte blocks, dropping a partial one, and caps the result at INT32_MAX:
        // 1,000,000 bytes gives 488.
        t.lengthSectors = int32_t(std::min<uintmax_t>(size / 2048, INT32_MAX));
    } else {
        if (error) *error = source + ": an audio track is a .wav, .mp3, .wma or .iso file";
        return false;
    }
    ++job.trackCount;
    return true;
}

void addEntry(JobRecord& job, const std::filesystem::path& source) {
    std::error_code ec;
    std::filesystem::path p = source;
    while (p.has_relative_path() && p.filename().empty()) p = p.parent_path();
    std::string discPath, from;
    if (std::filesystem::is_directory(p, ec)) {
        discPath = "\\" + p.filename().string() + "\\*.*";
        from = p.string() + "/*.*";
    } else {
        discPath = "\\" + p.filename().string();
        from = p.string();
    }
    job.entries += discPath + "|" + from + "|\r\n";
    ++job.entryCount;
}

}  // namespace

std::optional<JobKind> jobKindFromName(std::string_view name) {
    for (auto [n, k] : kNames)
        if (n == name) return k;
    return std::nullopt;
}

std::string_view jobKindName(int32_t kind) {
    for (auto [n, k] : kNames)
        if (int32_t(k) == kind) return n;
    // The legacy data kind also reads as "data"; any other unknown kind gives "?".
    return kind == kLegacyDataKind ? "data" : "?";
}

// Numbers are checked first, then the recorder list, then the default record, and only then the
// sources. A request with bad counts therefore never reaches the filesystem.
std::optional<JobRecord> buildJob(const JobSpec& request, std::string* error, const AudioFileInfoFn& audioInfo) {
    auto fail = [&](std::string why) -> std::optional<JobRecord> {
        if (error) *error = std::move(why);
        return std::nullopt;
    };
    if (request.copies < 1 || request.copies > 9999) return fail("copies must be 1 to 9999");
    if (request.action < 0 || request.action > 5) return fail("action must be 0 to 5");
    if (request.kind == JobKind::Data && request.action == 5) return fail("a data job has no verify-only action (5)");
    if (request.reader < -1) return fail("the source drive must be a drive number");
    std::vector<int32_t> recorders = request.recorders;
    // Sorting puts duplicates next to each other for adjacent_find. It also leaves the stored
    // recorders in ascending order rather than request order.
    std::sort(recorders.begin(), recorders.end());
    if (std::adjacent_find(recorders.begin(), recorders.end()) != recorders.end())
        return fail("a recorder is listed twice");
    if (recorders.size() > size_t(kMaxRecorders)) return fail("a job has at most 64 recorders");
    // After the sort the first entry is the smallest, so this one test covers every recorder.
    if (!recorders.empty() && recorders.front() < 0) return fail("recorders must be drive numbers");

    JobTable table;
    NewJobDefaults defaults;
    defaults.action = request.action;
    // An empty drive list is passed, so chooseNewJobDrives picks nothing and the drives come only
    // from the request. A 0 slot means newJob has already written the reason to error.
    int slot = table.newJob(request.kind, defaults, {}, error);
    if (slot == 0) return std::nullopt;
    // The record is copied out, since the temporary table goes away when buildJob returns.
    JobRecord job = table.record(slot);
    job.recorderCount = int32_t(recorders.size());
    std::copy(recorders.begin(), recorders.end(), job.recorders.begin());
    job.reader = request.reader;
    // A reader that is also one of the recorders sets copyViaHardDisk, the same rule newJob
    // applies to copy jobs.
    if (job.hasRecorder(job.reader)) job.copyViaHardDisk = -1;
    job.copies = request.copies;

    std::error_code ec;
    // Every source is checked for existence before any addEntry or addTrack work is done.
    for (const auto& s : request.sources)
        if (!std::filesystem::exists(s, ec)) return fail(s + ": no such file or folder");
    switch (request.kind) {
    case JobKind::Data:
        for (const auto& s : request.sources) addEntry(job, s);
        break;
    case JobKind::Audio:
    case JobKind::VideoCd:
        for (const auto& s : request.sources)
            if (!addTrack(job, s, audioInfo, error)) return std::nullopt;
        break;
    case JobKind::Image: {
        if (request.sources.size() != 1) return fail("an image job takes one image file (--source)");
        job.imageFile = request.sources[0];
        if (isTrackImageName(job.imageFile)) job.isTrackImage = -1;
        break;
    }
    case JobKind::Server:
        if (request.sources.size() > 1) return fail("a server job takes one folder (--source)");
        if (!request.sources.empty()) job.serverFolder = request.sources[0];
        break;
    default:
        // Copy and Stream jobs, and any other kind, refuse sources.
        if (!request.sources.empty()) return fail(std::string(jobKindName(int32_t(request.kind))) + " jobs take no --source");
        break;
    }
    return job;
}

}  // namespace vardo::app
