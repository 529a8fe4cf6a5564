/*
 * Edits a job's track list: adding audio files, ISO images, tracks from a disc and VideoCD MPEG
 * files, moving and deleting tracks, and checking and applying pregap, ISRC and UPC values. The
 * list is JobRecord::tracks with its first trackCount entries in use. Every insert shifts later
 * entries up through insertTrack, and deleteTracks compacts the rest down. An ISO data track may
 * only be track 0, and the add, move and pregap functions keep audio from going in front of it.
 * Problems go through the Prompter, whose answers decide whether adding goes on.
 */
#include "vardo/app/track_list.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "vardo/app/prompter.h"
#include "vardo/base/format_message.h"

namespace vardo::app {

namespace {

constexpr std::string_view kMsgNotAudio =
    "ファイル「%1」は、適切なオーディオファイルではありません。システムにインストールされた適切なサポートがあれば、オーディオファイルとは44.1 KHz、16ビット、ステレオのWAVまたはMP3、またはWMAです。%n%nこのファイルはスキップされました。";
constexpr std::string_view kMsgTooManyAudio =
    "オーディオCDにおけるトラックの最大数は99です。99を越えたトラックはスキップして続行しますか？";
constexpr std::string_view kMsgTooManyVideo =
    "VideoCDで使用可能なトラックの最大数は32です。これ以上トラックを追加することはできません。";
constexpr std::string_view kMsgNotVideoCd =
    "ファイル「%1」は適切なVideoCD形式でないためスキップされました。このファイルは次の形式でなければなりません。%n%n- NTSC 352x240 29.97 Hz%n- PAL 352x288 25 Hz%n- Film 352x240 29.97 Hz%n%nまた、MPEG内部のオーディオは44.1KHz、ステレオでなければなりません。";
constexpr std::string_view kMsgFirstPregap = "最初のトラックのプリギャップは150セクタ(2秒)に固定されています。";
constexpr std::string_view kMsgMixedPregap =
    "Mixed Mode CDのISOトラックとオーディオトラックの間のプリギャップは150セクタ(2秒)に固定されています。";

// Holds an insert position within 0..trackCount, so a position past the end appends.
int32_t clampPosition(const JobRecord& job, int32_t position) { return std::clamp(position, 0, job.trackCount); }

// Moves entries from position upward back to front, so nothing is overwritten before it is moved;
// the caller must leave room for one more track.
void insertTrack(JobRecord& job, int32_t position, TrackRecord track) {
    for (int32_t i = job.trackCount; i > position; --i) job.tracks[size_t(i)] = std::move(job.tracks[size_t(i - 1)]);
    job.tracks[size_t(position)] = std::move(track);
    ++job.trackCount;
}

// A job counts as mixed mode when its first track is an ISO image.
bool hasDataTrack(const JobRecord& job) { return job.trackCount > 0 && job.tracks[0].sourceKind == kTrackIso; }

// OK skips the file, Cancel ends the add.
bool skipAndGoOn(Prompter& prompter, std::string_view message, const std::string& path) {
    return prompter.ask(formatMessage(message, {path}), Buttons::OkCancel, MessageIcon::Warning, Answer::Ok) == Answer::Ok;
}

// How many of `count` new tracks an audio job takes (asking when the list would pass 99).
int32_t audioRoom(const JobRecord& job, int32_t count, Prompter& prompter) {
    // No question is asked while the list stays under 100 tracks. Past that, No adds nothing and
    // Yes takes as many as fit below kMaxTracks. E.g. 95 tracks plus 10 asks, and Yes gives
    // kMaxTracks - 95.
    if (job.trackCount + count < 100) return count;
    if (prompter.ask(kMsgTooManyAudio, Buttons::YesNo, MessageIcon::Question, Answer::Yes) != Answer::Yes) return 0;
    return std::max(0, kMaxTracks - job.trackCount);
}

}  // namespace

std::string discTrackSource(int32_t number, int32_t serial) {
    char text[96];
    // The serial is shown as two four-digit hex halves, e.g. 0x12345678 gives "1234-5678".
    const auto s = uint32_t(serial);
    std::snprintf(text, sizeof text, "トラック%02dのディスクシリアル:%04X-%04X", number, s >> 16, s & 0xFFFF);
    return text;
}

int32_t addAudioTracks(JobRecord& job, int32_t position, std::span<const std::string> paths, const TrackProbes& probes,
                       Prompter& prompter) {
    position = clampPosition(job, position);
    // room caps how many of the paths are looked at, including files that are later skipped.
    const int32_t room = audioRoom(job, int32_t(paths.size()), prompter);
    int32_t added = 0;
    for (int32_t i = 0; i < room && size_t(i) < paths.size(); ++i) {
        const std::string& path = paths[size_t(i)];
        TrackRecord t;
        t.source = path;
        if (isIsoPath(path)) {
            // An ISO may only become track 0 of a list without one; otherwise the warning is shown
            // and no further paths are added.
            if (position != 0 || hasDataTrack(job)) {
                prompter.tell(kMsgMixedMode, MessageIcon::Warning);
                break;
            }
            std::error_code ec;
            const auto size = std::filesystem::file_size(path, ec);
            t.sourceKind = kTrackIso;
            t.pregap = 150;
            // The length is the file size in 2048-byte sectors, capped at INT32_MAX; a size that
            // cannot be read gives 0.
            t.lengthSectors = ec ? 0 : int32_t(std::min<uintmax_t>(size / 2048, INT32_MAX));
        } else {
            const AudioIdentity id = identifyAudioFile(path, probes.audioInfo);
            if (!id.kind) {
                // OK skips this file and goes on with the next path; Cancel stops adding.
                if (!skipAndGoOn(prompter, kMsgNotAudio, path)) break;
                continue;
            }
            t.sourceKind = id.kind;
            t.lengthSectors = id.sectors;
        }
        // Audio may not go in front of a data track.
        if (t.sourceKind != kTrackIso && position == 0 && hasDataTrack(job)) position = 1;
        t.sourceText = std::string(trackKindText(t.sourceKind));
        // position advances after each insert, so files keep the order they were given in.
        insertTrack(job, position++, std::move(t));
        ++added;
    }
    return added;
}

int32_t addDiscTracks(JobRecord& job, int32_t position, std::span<const DiscTrack> tracks, Prompter& prompter) {
    position = clampPosition(job, position);
    // Disc tracks are audio, so an insert at the front of a mixed-mode list goes after the data
    // track.
    if (position == 0 && hasDataTrack(job)) position = 1;
    const int32_t room = audioRoom(job, int32_t(tracks.size()), prompter);
    int32_t added = 0;
    for (int32_t i = 0; i < room && size_t(i) < tracks.size(); ++i) {
        const DiscTrack& d = tracks[size_t(i)];
        TrackRecord t;
        t.source = discTrackSource(d.number, d.discSerial);
        t.sourceKind = kTrackFromCd;
        t.sourceText = std::string(trackKindText(kTrackFromCd));
        t.lengthSectors = d.length;
        t.sourceStart = d.start;
        // sourceDisc keeps the serial as an unsigned decimal, while source shows it in hex.
        t.sourceDisc = std::to_string(uint32_t(d.discSerial));
        insertTrack(job, position++, std::move(t));
        ++added;
    }
    return added;
}

int32_t addVideoTracks(JobRecord& job, int32_t position, std::span<const std::string> paths, const TrackProbes& probes,
                       Prompter& prompter) {
    position = clampPosition(job, position);
    int32_t added = 0;
    for (const std::string& path : paths) {
        // The limit is checked before each file, so a full list ends the add with one warning.
        if (job.trackCount >= kMaxVideoCdTracks) {
            prompter.tell(kMsgTooManyVideo, MessageIcon::Warning);
            break;
        }
        int32_t sectors = 0;
        float seconds = 0;
        // Without an MPEG analyzer, every file counts as not VideoCD.
        if (!probes.analyzeMpeg || probes.analyzeMpeg(path, sectors, seconds) != 1) {
            if (!skipAndGoOn(prompter, kMsgNotVideoCd, path)) break;
            continue;
        }
        TrackRecord t;
        t.source = path;
        t.sourceText = "VideoCDトラック";
        t.lengthSectors = sectors;
        // Play time is kept in 75ths of a second, e.g. 2.5 s gives 187.
        t.playTime = seconds > 0 ? int32_t(seconds * 75) : 0;
        insertTrack(job, position++, std::move(t));
        ++added;
    }
    return added;
}

bool moveTrack(JobRecord& job, int32_t index, int32_t by, Prompter* prompter) {
    const int32_t other = index + by;
    // by may be any offset, but both ends must be existing tracks.
    if (index < 0 || other < 0 || index >= job.trackCount || other >= job.trackCount) return false;
    // In an audio job with a data track, track 0 can neither move nor be swapped with. prompter
    // may be null to refuse without a message.
    if (job.kind == int32_t(JobKind::Audio) && hasDataTrack(job) && (index == 0 || other == 0)) {
        if (prompter) prompter->tell(kMsgMixedMode, MessageIcon::Warning);
        return false;
    }
    std::swap(job.tracks[size_t(index)], job.tracks[size_t(other)]);
    return true;
}

void deleteTracks(JobRecord& job, std::vector<int32_t> indexes) {
    // Sorting and deduplicating let one forward pass match each deleted index in turn. E.g. {3, 1,
    // 3} on five tracks keeps 0, 2 and 4 in order.
    std::sort(indexes.begin(), indexes.end());
    indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
    int32_t kept = 0;
    size_t next = 0;
    for (int32_t i = 0; i < job.trackCount; ++i) {
        if (next < indexes.size() && indexes[next] == i) {
            ++next;
            continue;
        }
        if (kept != i) job.tracks[size_t(kept)] = std::move(job.tracks[size_t(i)]);
        ++kept;
    }
    // Slots freed at the end are reset to empty records, so no moved-from track lingers past
    // trackCount.
    for (int32_t i = kept; i < job.trackCount; ++i) job.tracks[size_t(i)] = TrackRecord{};
    job.trackCount = kept;
}

std::optional<int32_t> parsePregap(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    // Accepts one to four digits after trimming spaces, with no sign, from 0 to 4500 sectors; "
    // 300 " gives 300 and "4501" gives nothing.
    if (text.empty() || text.size() > 4) return std::nullopt;
    int32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value <= 4500 ? std::optional(value) : std::nullopt;
}

std::optional<std::string> normalizeIsrc(std::string_view text) {
    std::string s;
    for (char c : text) s.push_back(char(std::toupper((unsigned char)c)));
    while (!s.empty() && s.front() == ' ') s.erase(s.begin());
    while (!s.empty() && s.back() == ' ') s.pop_back();
    // Blank input gives an empty string rather than nothing, so a code can be cleared.
    if (s.empty()) return s;
    if (s.size() != 12) return std::nullopt;
    for (size_t i = 0; i < s.size(); ++i) {
        const bool digit = s[i] >= '0' && s[i] <= '9', letter = s[i] >= 'A' && s[i] <= 'Z';
        // The first five characters may be letters or digits and the last seven only digits, e.g.
        // "ab12c3456789" becomes "AB12C3456789".
        if (!digit && !(i < 5 && letter)) return std::nullopt;
    }
    return s;
}

bool validUpc(std::string_view text) {
    // Accepts only empty text or exactly 13 ASCII digits.
    return text.empty() || (text.size() == 13 && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }));
}

void applyPregapAndIsrc(JobRecord& job, std::span<const int32_t> selected, int32_t pregap, const std::string& isrc,
                        Prompter& prompter) {
    bool firstFixed = false, mixedFixed = false;
    for (int32_t i : selected) {
        if (i < 0 || i >= job.trackCount) continue;
        TrackRecord& t = job.tracks[size_t(i)];
        t.isrc = isrc;
        // Track 0 always gets 150, and so does track 1 after a data track. A different requested
        // value only sets a flag, so each notice appears once per call rather than once per track.
        if (i == 0) {
            firstFixed = firstFixed || pregap != 150;
            t.pregap = 150;
        } else if (i == 1 && hasDataTrack(job)) {
            mixedFixed = mixedFixed || pregap != 150;
            t.pregap = 150;
        } else {
            t.pregap = uint32_t(pregap);
        }
    }
    if (firstFixed) prompter.tell(kMsgFirstPregap, MessageIcon::Information);
    if (mixedFixed) prompter.tell(kMsgMixedPregap, MessageIcon::Information);
}

// Drops any folder part, split at either slash kind, and then a short extension. "d/song.mp3"
// gives "song", while "a.flac" keeps its dot because the dot lies five places from the end.
std::string titleFromSource(std::string_view source) {
    const size_t slash = source.find_last_of("/\\");
    std::string_view name = slash == std::string_view::npos ? source : source.substr(slash + 1);
    // A "." within the last four characters starts the extension.
    const size_t dot = name.rfind('.');
    if (dot != std::string_view::npos && dot + 4 >= name.size()) name = name.substr(0, dot);
    return std::string(name);
}

}  // namespace vardo::app
