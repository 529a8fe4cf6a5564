/*
 * Stores a JobRecord as one flat little-endian record and reads it back. visitJob and visitTrack
 * fix the field order once, and three visitors walk it: Writer builds the bytes, Reader fills a
 * record, and Describer prints "name = value" lines. The file layout and the description therefore
 * list the same fields in the same order. decodeJobRecord refuses a short record, trailing bytes
 * and out-of-range values, and loadJobFile and saveJobFile wrap this with a whole-file read or an
 * atomic replace. The second block opens a file into a JobTable slot, fitting its drives to the
 * current list, and writes a slot's record back.
 */
#include "vardo/app/job_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <sstream>

#include "vardo/base/atomic_file.h"
#include "vardo/base/codepage.h"
#include "vardo/base/format_message.h"
#include "vardo/base/le_record.h"

namespace vardo::app {

namespace {

// The stored order of the record, once for the writer, the reader and the description.
// `R` is JobRecord or const JobRecord; the visitor gets each field with its name.
template <class V, class T>
void visitTrack(V& v, T& t, const std::string& p) {
    v.str(p + "source", t.source);
    v.str(p + "sourceText", t.sourceText);
    v.u32(p + "sourceKind", t.sourceKind);
    v.str(p + "isrc", t.isrc);
    v.u32(p + "pregap", t.pregap);
    v.i32(p + "lengthSectors", t.lengthSectors);
    v.str(p + "cdText", t.cdText);
    v.i32(p + "playTime", t.playTime);
    v.i32(p + "sourceStart", t.sourceStart);
    v.str(p + "sourceDisc", t.sourceDisc);
    v.str(p + "reserved", t.reserved);
}

// Every array is walked over its whole size, not over recorderCount or trackCount, so each record
// has the same number of fields. Names carry the index, as in "tracks[3].source". Reordering or
// adding a line here changes the file layout for reading and writing alike.
template <class V, class R>
void visitJob(V& v, R& r) {
    v.u32("signature", r.signature);
    v.i32("kind", r.kind);
    v.i32("reader", r.reader);
    v.i32("recorderCount", r.recorderCount);
    for (size_t i = 0; i < r.recorders.size(); ++i) v.i32("recorders[" + std::to_string(i) + "]", r.recorders[i]);
    v.i32("cdWriteMethod", r.cdWriteMethod);
    v.i32("cdMode", r.cdMode);
    v.str("imageFile", r.imageFile);
    v.i16("isTrackImage", r.isTrackImage);
    v.i16("checkPostGap", r.checkPostGap);
    v.i16("copyViaHardDisk", r.copyViaHardDisk);
    v.i16("reserved1", r.reserved1);
    v.u32("blockSize", r.blockSize);
    v.u32("streamReloadBin", r.streamReloadBin);
    v.i32("sessionLink", r.sessionLink);
    v.u32("replaceOnlyNewer", r.replaceOnlyNewer);
    v.u32("fileSystemCD", r.fileSystemCD);
    v.u32("fileDates", r.fileDates);
    v.i32("fileCache", r.fileCache);
    v.str("volumeLabel", r.volumeLabel);
    v.str("publisherId", r.publisherId);
    v.str("dataPreparerId", r.dataPreparerId);
    v.str("applicationId", r.applicationId);
    for (size_t i = 0; i < r.reservedText1.size(); ++i) v.str("reservedText1[" + std::to_string(i) + "]", r.reservedText1[i]);
    v.str("upc", r.upc);
    v.i16("preEmphasis", r.preEmphasis);
    v.i32("copies", r.copies);
    v.u32("writeSpeed", r.writeSpeed);
    v.i32("action", r.action);
    v.i32("verify", r.verify);
    v.str("serverFolder", r.serverFolder);
    v.i32("entryCount", r.entryCount);
    v.str("entries", r.entries);
    v.i32("trackCount", r.trackCount);
    for (size_t i = 0; i < r.tracks.size(); ++i) visitTrack(v, r.tracks[i], "tracks[" + std::to_string(i) + "].");
    v.str("cdText", r.cdText);
    v.str("discFaceFile", r.discFaceFile);
    v.i32("windowState", r.windowState);
    v.u32("robotSet", r.robotSet);
    v.i32("printDiscFace", r.printDiscFace);
    v.u32("readSpeed", r.readSpeed);
    v.i32("reserved2", r.reserved2);
    v.i32("ddcdWriteMethod", r.ddcdWriteMethod);
    v.u32("fileSystemDDCD", r.fileSystemDDCD);
    v.i32("dvdWriteMethod", r.dvdWriteMethod);
    v.i32("fileSystemDVD", r.fileSystemDVD);
    v.i32("reserved3", r.reserved3);
    for (size_t i = 0; i < r.reservedText2.size(); ++i) v.str("reservedText2[" + std::to_string(i) + "]", r.reservedText2[i]);
    v.u32("endSignature", r.endSignature);
}

struct Writer {
    LeWriter w;
    std::string tooLong;  // first string that does not fit
    void u32(const std::string&, uint32_t x) { w.u32(x); }
    void i32(const std::string&, int32_t x) { w.i32(x); }
    void i16(const std::string&, int16_t x) { w.i16(x); }
    // A string is stored as a 16-bit length followed by its bytes as they are. A string longer
    // than kMaxStoredString is written as length 0 so the rest of the layout stays intact, and
    // only the first such field name is kept for the error.
    void str(const std::string& name, const std::string& s) {
        if (s.size() > kMaxStoredString) {
            if (tooLong.empty()) tooLong = name;
            w.u16(0);
            return;
        }
        w.u16(uint16_t(s.size()));
        w.bytes({reinterpret_cast<const uint8_t*>(s.data()), s.size()});
    }
};

// No field checks its own read; decodeJobRecord looks at r.ok() once, after the whole record has
// been visited.
struct Reader {
    LeReader r;
    void u32(const std::string&, uint32_t& x) { x = r.u32(); }
    void i32(const std::string&, int32_t& x) { x = r.i32(); }
    void i16(const std::string&, int16_t& x) { x = r.i16(); }
    void str(const std::string&, std::string& s) {
        uint16_t n = r.u16();
        auto b = r.bytes(n);
        // The stored bytes go through fromStoredText before they reach the record.
        s = fromStoredText({reinterpret_cast<const char*>(b.data()), b.size()});
    }
};

// recorderCount and trackCount must be set before the visit, as describeJobRecord does, because
// shown() hides array entries at or beyond them.
struct Describer {
    std::ostringstream out;
    int32_t recorderCount = 0;
    int32_t trackCount = 0;
    bool shown(const std::string& name) const {
        // Hides every field whose name starts with "reserved", including each reservedText1 and
        // reservedText2 entry.
        if (name.rfind("reserved", 0) == 0) return false;
        // The index is read from after the bracket, and stoi stops at "]": "recorders[3]" gives 3,
        // which is shown only while 3 < recorderCount.
        if (name.rfind("recorders[", 0) == 0) return std::stoi(name.substr(10)) < recorderCount;
        // "tracks[12].source" gives 12, and reserved fields inside a shown track stay hidden.
        if (name.rfind("tracks[", 0) == 0) return std::stoi(name.substr(7)) < trackCount && name.find("reserved") == std::string::npos;
        return true;
    }
    void u32(const std::string& n, uint32_t x) {
        if (!shown(n)) return;
        // "ignature" matches both "signature" and "endSignature", where the capital S would defeat
        // a search for "signature". Any value equal to kMaxSpeed is shown in hex as well.
        if (n.find("ignature") != std::string::npos || x == kMaxSpeed)
            out << n << " = 0x" << std::hex << std::uppercase << x << std::dec << '\n';
        else
            out << n << " = " << x << '\n';
    }
    void i32(const std::string& n, int32_t x) {
        if (shown(n)) out << n << " = " << x << '\n';
    }
    void i16(const std::string& n, int16_t x) {
        if (shown(n)) out << n << " = " << x << '\n';
    }
    void str(const std::string& n, const std::string& s) {
        if (!shown(n)) return;
        out << n << " = \"";
        // Escaping keeps each value on one line, so entries holding CRLF-ended lines print as
        // \r\n.
        for (char c : s) {
            if (c == '\r') out << "\\r";
            else if (c == '\n') out << "\\n";
            else if (c == '"' || c == '\\') out << '\\' << c;
            else out << c;
        }
        out << "\"\n";
    }
};

// Refuses what no job of ours can hold: the marks, the kind, counts, recorder numbers,
// copies and the action and verify choices.
bool checkRanges(const JobRecord& j, std::string* detail) {
    auto bad = [&](std::string why) {
        if (detail) *detail = std::move(why);
        return false;
    };
    if (j.signature != kJobSignature) return bad("the first mark is not 0x0455E2CB");
    if (j.endSignature != kJobSignature) return bad("the end mark is not 0x0455E2CB");
    if (j.kind < 1 || j.kind > kLegacyDataKind) return bad("job kind " + std::to_string(j.kind) + " is not 1 to 8");
    if (j.reader < -1) return bad("source drive " + std::to_string(j.reader) + " is not a drive number");
    // Duplicates and negative numbers are looked for only among the first recorderCount entries;
    // the unused rest of the array is not checked.
    if (j.recorderCount < 0 || j.recorderCount > kMaxRecorders)
        return bad("recorder count " + std::to_string(j.recorderCount) + " is not 0 to 64");
    std::set<int32_t> seen;
    for (int i = 0; i < j.recorderCount; ++i) {
        int32_t d = j.recorders[size_t(i)];
        if (d < 0) return bad("recorder " + std::to_string(i + 1) + " has no drive number");
        if (!seen.insert(d).second) return bad("drive " + std::to_string(d) + " is listed twice as a recorder");
    }
    // These are the same bounds buildJob puts on a request.
    if (j.copies < 1 || j.copies > 9999) return bad("copies " + std::to_string(j.copies) + " is not 1 to 9999");
    if (j.action < 0 || j.action > 5) return bad("action " + std::to_string(j.action) + " is not 0 to 5");
    if (j.verify < 0 || j.verify > 4) return bad("verify interval " + std::to_string(j.verify) + " is not 0 to 4");
    if (j.trackCount < 0 || j.trackCount > kMaxTracks)
        return bad("track count " + std::to_string(j.trackCount) + " is not 0 to 99");
    // entryCount is only kept non-negative; it is not compared with the lines in entries.
    if (j.entryCount < 0) return bad("entry count " + std::to_string(j.entryCount) + " is negative");
    return true;
}

}  // namespace

// One string that is too long fails the whole encode; bytes come back only when every field fits.
std::optional<std::vector<uint8_t>> encodeJobRecord(const JobRecord& job, std::string* detail) {
    Writer w;
    visitJob(w, job);
    if (!w.tooLong.empty()) {
        if (detail) *detail = "the field " + w.tooLong + " is longer than 65534 bytes";
        return std::nullopt;
    }
    return w.w.take();
}

// The checks run in order: the record must be complete, nothing may follow it, and its values must
// be in range. detail gets the first reason that applies.
std::optional<JobRecord> decodeJobRecord(std::span<const uint8_t> bytes, std::string* detail) {
    Reader rd{LeReader(bytes)};
    JobRecord job;
    visitJob(rd, job);
    if (!rd.r.ok()) {
        if (detail) *detail = "the file ends inside the record";
        return std::nullopt;
    }
    if (!rd.r.atEnd()) {
        if (detail) *detail = std::to_string(rd.r.remaining()) + " bytes follow the end mark";
        return std::nullopt;
    }
    if (!checkRanges(job, detail)) return std::nullopt;
    return job;
}

// A file that does not exist gets its own message. A read failure and a record that does not
// decode share kMsgJobFileInvalid, with the reason in detail. readWholeFile is limited to
// kMaxJobFileBytes.
std::optional<JobRecord> loadJobFile(const std::filesystem::path& path, JobFileError* error) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
        if (error) *error = {formatMessage(kMsgJobFileMissing, {path.string()}), "no such file"};
        return std::nullopt;
    }
    std::string why;
    auto bytes = readWholeFile(path, kMaxJobFileBytes, &why);
    std::optional<JobRecord> job;
    if (bytes) job = decodeJobRecord(*bytes, &why);
    if (!job && error) *error = {formatMessage(kMsgJobFileInvalid, {path.string()}), why};
    return job;
}

// loadJobFile does not call this, so a plain load keeps the legacy kind; openJobFile applies it
// after loading.
void adoptLegacyKind(JobRecord& job) {
    if (job.kind == kLegacyDataKind) job.kind = int32_t(JobKind::Data);
}

bool saveJobFile(const std::filesystem::path& path, const JobRecord& job, JobFileError* error) {
    std::string why;
    auto bytes = encodeJobRecord(job, &why);
    // The file is replaced only when encoding succeeded. Either failure gives the write-error
    // message with its reason.
    if (bytes && replaceFileAtomically(path, *bytes, &why)) return true;
    if (error) *error = {formatMessage(kMsgJobFileWriteError, {path.string()}), why};
    return false;
}

std::string describeJobRecord(const JobRecord& job) {
    Describer d;
    // Clamping keeps shown() within the arrays even for a record that never went through
    // checkRanges.
    d.recorderCount = std::clamp(job.recorderCount, 0, kMaxRecorders);
    d.trackCount = std::clamp(job.trackCount, 0, kMaxTracks);
    visitJob(d, job);
    return d.out.str();
}

}  // namespace vardo::app

namespace vardo::app {

namespace {

void setText(std::string* out, std::string text) {
    if (out) *out = std::move(text);
}

// Drive numbers are positions in the current drive list; a file from another machine or
// an older bus may name drives that are not there, or not recorders.
void dropMissingDrives(JobRecord& job, std::span<const DriveRecord> drives) {
    const int n = int(drives.size());
    // Only a reader number past the end of the list drops to -1; checkRanges has already refused
    // numbers below -1 for a loaded record.
    if (job.reader >= n) job.reader = -1;
    for (int i = 0; i < job.recorderCount; ++i) {
        int32_t d = job.recorders[size_t(i)];
        // One recorder that is gone, or is no longer a recorder, clears the whole list rather than
        // just that entry. The numbers are non-negative here because checkRanges refused the rest.
        if (d >= n || !drives[size_t(d)].isRecorder()) {
            job.recorderCount = 0;
            job.recorders.fill(-1);
            return;
        }
    }
}

}  // namespace

// The steps run in order. It refuses when the table is full and refuses a file already open (paths
// compared ignoring ASCII case). It then loads and checks the file and takes the asked slot, or
// the first free one if the slot is 0 or cannot be claimed. It returns the slot, or 0 with message
// and, for load errors, detail set.
int openJobFile(JobTable& table, const std::filesystem::path& path, int slot, std::span<const DriveRecord> drives,
                std::string* message, std::string* detail) {
    if (table.countJobs() >= table.jobLimit()) {
        setText(message, formatMessage(kMsgTooManyJobs, {"32", "16"}));
        return 0;
    }
    if (table.findJobFile(path.string())) {
        setText(message, std::string(kMsgJobAlreadyOpen));
        return 0;
    }
    JobFileError err;
    auto job = loadJobFile(path, &err);
    if (!job) {
        setText(message, err.message);
        setText(detail, err.detail);
        return 0;
    }
    std::string why;
    // The reason claimSlot gives is dropped; the fallback reports only a failure of newJobSlot.
    if (slot == 0 || !table.claimSlot(slot, &why)) {
        slot = table.newJobSlot(message);
        if (slot == 0) return 0;
    }
    // Drive numbers are fitted to the current drive list and the legacy kind is mapped before the
    // record goes into the slot.
    dropMissingDrives(*job, drives);
    adoptLegacyKind(*job);
    JobSlot& js = table.at(slot);
    js.record = std::move(*job);
    js.run.jobFile = path.string();
    // A job opened from a file counts as saved.
    js.run.neverSaved = 0;
    return slot;
}

bool writeJob(JobTable& table, int slot, int32_t windowState, std::string* message, std::string* detail) {
    JobSlot& js = table.at(slot);
    // The window state is put in the record before saving, so it goes into the file too.
    js.record.windowState = windowState;
    JobFileError err;
    if (!saveJobFile(js.run.jobFile, js.record, &err)) {
        setText(message, err.message);
        setText(detail, err.detail);
        return false;
    }
    // markSaved runs only after the file was written.
    table.markSaved(slot);
    return true;
}

bool saveJobAs(JobTable& table, int slot, const std::filesystem::path& path, int32_t windowState,
               std::string* message, std::string* detail) {
    // The slot itself is excluded, so saving again under its own name is allowed.
    if (table.findJobFile(path.string(), slot)) {
        setText(message, std::string(kMsgSameNameInWorkspace));
        return false;
    }
    JobRun& run = table.run(slot);
    // The path is set before writing because writeJob saves to run.jobFile.
    run.jobFile = path.string();
    run.neverSaved = 0;
    return writeJob(table, slot, windowState, message, detail);
}

}  // namespace vardo::app
