// Reads a DDP image set back from a tape file of the drive service (SIMH .tap: each
// record framed by its 32-bit little-endian length, a zero length for a tape mark) and
// checks every label and DDP field against the formats themselves, not against the
// writer's code.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "vardo/app/tape_archive.h"

namespace vardo::app {
namespace {

// One tape item: either a tape mark or the bytes of a data record.
struct Item {
    bool mark = false;
    std::string bytes;
};

bool parseTap(const std::string& tape, std::vector<Item>& items, std::string& problem) {
    // A record takes 8 bytes of framing plus its data padded to even length, so a 5-byte record
    // spans 14 bytes; an end-of-medium length stops parsing early.
    size_t at = 0;
    auto le32 = [&](size_t p) {
        return uint32_t(uint8_t(tape[p])) | uint32_t(uint8_t(tape[p + 1])) << 8 | uint32_t(uint8_t(tape[p + 2])) << 16 |
               uint32_t(uint8_t(tape[p + 3])) << 24;
    };
    while (at < tape.size()) {
        // The comma operator sets problem and then returns false.
        if (tape.size() - at < 4) return problem = "tape ends inside a record header", false;
        const uint32_t length = le32(at);
        if (length == 0xFFFFFFFF) break;  // end of medium
        if (length == 0) {
            items.push_back({true, {}});
            at += 4;
            continue;
        }
        // The pad byte is skipped when moving on, but the stored bytes exclude it.
        const size_t padded = length + (length & 1);
        // A length above 0x00FFFFFF, or a record running past the end of the tape, is refused.
        if (length > 0x00FFFFFF || tape.size() - at < 8 + padded) return problem = "record length out of range", false;
        if (le32(at + 4 + padded) != length) return problem = "record trailer differs from its header", false;
        items.push_back({false, tape.substr(at + 4, length)});
        at += 8 + padded;
    }
    return true;
}

std::string number(unsigned value, int width) {
    char buf[32];
    // A zero-padded decimal of the given width: number(7, 4) gives "0007".
    std::snprintf(buf, sizeof buf, "%0*u", width, value);
    return buf;
}

std::string padded(std::string_view text, size_t width) {
    // Cuts or space-pads to exactly width: padded("DVD", 6) gives "DVD   ".
    std::string s(text.substr(0, width));
    s.resize(width, ' ');
    return s;
}

// Gathers every mismatch into the report without stopping, so one pass lists all differing fields.
class Checker {
public:
    explicit Checker(DdpTapeReport& report) : report_(report) {}

    // Compares one field; the record name and the byte range tell where.
    void expect(std::string_view what, const std::string& record, size_t from, std::string_view wanted) {
        // A record too short for the field counts as a mismatch, and got then shows whatever bytes
        // it does have.
        if (record.size() < from + wanted.size() || record.compare(from, wanted.size(), wanted) != 0) {
            std::string got = record.size() > from ? record.substr(from, wanted.size()) : std::string();
            problem(std::string(what) + " bytes " + std::to_string(from) + "-" +
                    std::to_string(from + wanted.size() - 1) + ": \"" + got + "\", expected \"" + std::string(wanted) +
                    "\"");
        }
    }
    void blanks(std::string_view what, const std::string& record, size_t from, size_t to) {
        // The range runs from `from` up to but not including `to`, so (60, 80) checks 20 blanks.
        expect(what, record, from, std::string(to - from, ' '));
    }
    void problem(std::string text) { report_.problems.push_back(std::move(text)); }

private:
    DdpTapeReport& report_;
};

// What the HDR1/EOF1 and HDR2/EOF2 labels of one file must state.
struct FileSpec {
    const char* identifier;
    unsigned blockLength;
    unsigned recordLength;
};

// ANSI X3.27 header or trailer labels of one file.
void checkLabels(Checker& c, const std::string& one, const std::string& two, const char* kind, const FileSpec& f,
                 unsigned sequence, unsigned blocks, const std::string& date) {
    // kind is "HDR" or "EOF", which gives the label names HDR1 and HDR2 or EOF1 and EOF2; all
    // offsets below start at 0.
    const std::string n1 = std::string(kind) + "1", n2 = std::string(kind) + "2";
    if (one.size() != 80) c.problem(n1 + " is " + std::to_string(one.size()) + " bytes, not 80");
    if (two.size() != 80) c.problem(n2 + " is " + std::to_string(two.size()) + " bytes, not 80");
    c.expect(n1 + " label identifier", one, 0, n1);
    c.expect(n1 + " file identifier", one, 4, padded(f.identifier, 17));
    c.expect(n1 + " file-set identifier", one, 21, "DVD   ");
    c.expect(n1 + " file section number", one, 27, "0001");
    // sequence numbers the file from 1 within the set.
    c.expect(n1 + " file sequence number", one, 31, number(sequence, 4));
    c.expect(n1 + " generation number", one, 35, "0001");
    c.expect(n1 + " generation version", one, 39, "01");
    c.expect(n1 + " creation date", one, 41, date);
    c.expect(n1 + " expiration date", one, 47, date);
    c.expect(n1 + " accessibility", one, 53, " ");
    // Header labels are checked with 0 blocks and trailer labels with the file's data record
    // count.
    c.expect(n1 + " block count", one, 54, number(blocks, 6));
    c.blanks(n1 + " system code and reserved", one, 60, 80);
    c.expect(n2 + " label identifier", two, 0, n2);
    c.expect(n2 + " record format", two, 4, "F");
    c.expect(n2 + " block length", two, 5, number(f.blockLength, 5));
    c.expect(n2 + " record length", two, 10, number(f.recordLength, 5));
    c.blanks(n2 + " reserved", two, 15, 50);
    c.expect(n2 + " buffer offset", two, 50, "00");
    c.blanks(n2 + " reserved", two, 52, 80);
}

void checkIdentifier(Checker& c, const std::string& r) {
    if (r.size() != 128) c.problem("DDPID is " + std::to_string(r.size()) + " bytes, not 128");
    // The identifier must be exactly one 128-byte record with fixed level, master identifier, type
    // and layout fields.
    c.expect("DDPID level", r, 0, "DDP 2.00");
    c.blanks("DDPID UPC/EAN, map stream start and reserved", r, 8, 37);
    c.expect("DDPID master identifier", r, 37, padded("UNKNOWN", 48));
    c.blanks("DDPID blocking", r, 85, 86);
    c.expect("DDPID type", r, 86, "DV");
    c.expect("DDPID sides, side, layers, layer, direction", r, 88, "1010I");
    c.blanks("DDPID reserved", r, 93, 128);
}

// A map packet: valid mark, stream type, pointer and length (eight digits), the stream's
// name with its size; every other field blank.
void checkPacket(Checker& c, const std::string& r, const std::string& name, const char* type, unsigned pointer,
                 unsigned length, std::string_view stream) {
    if (r.size() != 128) c.problem(name + " is " + std::to_string(r.size()) + " bytes, not 128");
    c.expect(name + " map packet valid", r, 0, "VVVM");
    c.expect(name + " data stream type", r, 4, type);
    c.expect(name + " data stream pointer", r, 6, number(pointer, 8));
    c.expect(name + " data stream length", r, 14, number(length, 8));
    c.blanks(name + " start, subcode, modes, gaps, track, index and ISRC", r, 22, 71);
    // The size counts the unpadded name: "MAIN.DAT" gives "008".
    c.expect(name + " data stream identifier size", r, 71, number(static_cast<unsigned>(stream.size()), 3));
    c.expect(name + " data stream identifier", r, 74, padded(stream, 17));
    c.blanks(name + " reserved", r, 91, 128);
}

}  // namespace

DdpTapeReport readDdpTape(const std::string& tapePath, std::time_t expectedDate) {
    // Problems pile up in the report; only an unopenable file or broken framing returns early.
    DdpTapeReport report;
    Checker c(report);
    std::ifstream in(tapePath, std::ios::binary);
    if (!in) {
        c.problem("cannot open " + tapePath);
        return report;
    }
    // The whole tape is read into memory before it is parsed.
    const std::string tape((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<Item> items;
    std::string framing;
    if (!parseTap(tape, items, framing)) {
        c.problem(framing);
        return report;
    }
    // Without an expected day the first label's date is taken, once it is a date at all;
    // every other label must then carry the same.
    std::string date;
    // An expected date is turned into the label form: "0", the two-digit year, then the day of the
    // year counted from 1 (tm_yday counts from 0).
    if (expectedDate != 0) {
        std::tm tm{};
        localtime_r(&expectedDate, &tm);
        date = "0" + number(static_cast<unsigned>(tm.tm_year % 100), 2) + number(static_cast<unsigned>(tm.tm_yday + 1), 3);
    } else {
        for (const Item& item : items)
            if (!item.mark && item.bytes.size() == 80 && item.bytes.starts_with("HDR1")) {
                date = item.bytes.substr(41, 6);
                break;
            }
        // Only the form is checked: six digits, a leading 0 and a day from 1 to 366; digits is
        // tested first, so stoul never sees a non-digit string.
        const bool digits = date.size() == 6 && date[0] == '0' &&
                            date.find_first_not_of("0123456789") == std::string::npos;
        if (!digits || std::stoul(date.substr(3)) < 1 || std::stoul(date.substr(3)) > 366)
            c.problem("HDR1 creation date \"" + date + "\" is no date");
    }

    size_t at = 0;
    // Takes the next data record; at a tape mark or at the end it reports the record missing and
    // returns empty without moving on.
    auto record = [&](const char* what) -> std::string {
        if (at >= items.size() || items[at].mark) {
            c.problem(std::string("missing ") + what);
            return {};
        }
        return items[at++].bytes;
    };
    // Steps over a tape mark, or reports it missing and leaves the position unchanged.
    auto mark = [&](const char* where) {
        if (at >= items.size() || !items[at].mark) {
            c.problem(std::string("missing tape mark ") + where);
            return false;
        }
        ++at;
        return true;
    };

    const std::string vol = record("VOL1 label");
    if (vol.size() != 80) c.problem("VOL1 is " + std::to_string(vol.size()) + " bytes, not 80");
    c.expect("VOL1 label identifier", vol, 0, "VOL1");
    c.expect("VOL1 volume identifier", vol, 4, "DVD   ");
    c.blanks("VOL1 accessibility to owner", vol, 10, 79);
    c.expect("VOL1 label standard version", vol, 79, "3");

    // The three files of the set in order, with the block and record lengths their HDR2 and EOF2
    // labels must state.
    const FileSpec files[] = {{"DDPID", 128, 128}, {"CONTROL.DAT", 128, 128}, {"MAIN.DAT", 32768, 2048}};
    unsigned mainLength = 0;
    // The loop goes on only while nothing has been reported, so the first faulty file ends the
    // reading of the rest.
    for (unsigned f = 0; f < 3 && report.problems.empty(); ++f) {
        const std::string hdr1 = record("HDR1"), hdr2 = record("HDR2");
        if (!mark("after the header labels")) break;
        std::vector<std::string> data;
        while (at < items.size() && !items[at].mark) data.push_back(items[at++].bytes);
        if (!mark("after the data")) break;
        const std::string eof1 = record("EOF1"), eof2 = record("EOF2");
        if (!mark("after the trailer labels")) break;
        // Labels are checked only after all three tape marks of the file are found, so a framing
        // gap leaves them unchecked.
        checkLabels(c, hdr1, hdr2, "HDR", files[f], f + 1, 0, date);
        checkLabels(c, eof1, eof2, "EOF", files[f], f + 1, static_cast<unsigned>(data.size()), date);
        if (f == 0) {
            if (data.size() != 1) c.problem("DDPID holds " + std::to_string(data.size()) + " records, not 1");
            if (!data.empty()) checkIdentifier(c, data[0]);
        } else if (f == 1) {
            if (data.size() != 2) {
                c.problem("CONTROL.DAT holds " + std::to_string(data.size()) + " map packets, not 2");
                continue;
            }
            const std::string& main = data[0];
            unsigned length = 0;
            // The main packet's own length field becomes the expected value, so there it is tested
            // only for being digits, and packet 2 must point right after it.
            if (main.size() >= 22) {
                const std::string digits = main.substr(14, 8);
                if (digits.find_first_not_of("0123456789") == std::string::npos) length = std::stoul(digits);
            }
            checkPacket(c, main, "map packet 1", "D0", 0, length, "MAIN.DAT");
            checkPacket(c, data[1], "map packet 2", "D2", length, 0, "");
            mainLength = length;
        } else {
            // Every block must be a whole number of 2048-byte sectors, at most 32768 bytes, and
            // every block but the last must be exactly 32768.
            for (size_t b = 0; b < data.size(); ++b) {
                const size_t size = data[b].size();
                const bool last = b + 1 == data.size();
                if (size == 0 || size % 2048 != 0 || size > 32768 || (!last && size != 32768))
                    c.problem("MAIN.DAT block " + std::to_string(b) + " is " + std::to_string(size) + " bytes");
                // Blocks are appended even when flagged, so image holds all the data that was
                // read.
                report.image.insert(report.image.end(), data[b].begin(), data[b].end());
            }
            // The total size must equal the map's length in 2048-byte sectors.
            if (report.image.size() != uint64_t(mainLength) * 2048)
                c.problem("MAIN.DAT holds " + std::to_string(report.image.size()) + " bytes; the map names " +
                          std::to_string(mainLength) + " sectors");
            report.sectors = mainLength;
        }
    }
    // Anything left after the third file, even another tape mark, is reported.
    if (report.problems.empty() && at != items.size()) c.problem("data after the image set's last tape mark");
    return report;
}

}  // namespace vardo::app
