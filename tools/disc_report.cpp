#include "disc_report.h"

#include <algorithm>
#include <cstdio>

#include "engine_session.h"
#include "json_writer.h"

namespace vardo::tools {

namespace {

struct TextKind {
    const char* name;
    // A pointer to a DiscReport string member, so that one loop can reach each of the three
    // CD-TEXT strings of any report.
    const std::string DiscReport::*text;
};
constexpr TextKind kTextKinds[] = {
    {"titles", &DiscReport::titles}, {"performers", &DiscReport::performers}, {"composers", &DiscReport::composers}};

void printText(const char* label, const std::string& text) {
    const auto lines = cdTextLines(text);
    if (lines.empty()) return;
    std::printf("CD-TEXT %s:\n", label);
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string which = i == 0 ? "disc" : "track " + std::to_string(i);
        std::printf("  %-9s %s\n", which.c_str(), lines[i].c_str());
    }
}

}  // namespace

int32_t DiscReport::sessions() const {
    int32_t n = 0;
    // The highest session among the tracks; tracks in sessions 1, 1, 2 give 2. A report with no
    // tracks gives 0.
    for (const auto& t : tracks) n = std::max(n, t.session);
    return n;
}

std::vector<std::string> cdTextLines(const std::string& text) {
    std::vector<std::string> lines;
    // Example: "A\r\nB\r\n" gives "A" (pos 0, end 1), then "B" (pos 3, end 4), then pos 6 equals
    // the size and the loop stops. A trailing CR LF therefore adds no empty line. Text without a
    // final CR LF ends at size and pos jumps past it.
    for (size_t pos = 0; pos < text.size();) {
        size_t end = text.find("\r\n", pos);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(pos, end - pos));
        pos = end + 2;
    }
    // A block without any text decodes to empty lines only.
    if (std::all_of(lines.begin(), lines.end(), [](const std::string& l) { return l.empty(); })) lines.clear();
    return lines;
}

void printDiscReport(const DiscReport& r) {
    std::printf("kind      %d %s\nmedium    %d %s\nstate     %d %s\nsessions  %d\ntracks    %zu\n", r.kind,
                discKindText(r.kind), r.medium, mediumText(r.medium), r.state, discStateText(r.state), r.sessions(),
                r.tracks.size());
    std::printf("used      %d blocks\nfree      %d blocks\n", r.used, r.free);
    // Printed only when nonzero, as eight hex digits of the id's bits, so a negative id is shown
    // unsigned.
    if (r.id) std::printf("disc id   %08X\n", static_cast<uint32_t>(r.id));
    // The three low bytes are printed high to low, so a value of 0x0A0B0C prints 10:11:12. Zero
    // prints no line.
    if (r.leadIn) std::printf("ATIP lead-in %02d:%02d:%02d\n", r.leadIn >> 16, (r.leadIn >> 8) & 0xFF, r.leadIn & 0xFF);
    if (!r.mcn.empty()) std::printf("MCN       %s\n", r.mcn.c_str());
    std::printf("%5s %7s %-6s %8s %8s %7s  %s\n", "track", "session", "mode", "start", "length", "pregap", "ISRC");
    for (const auto& t : r.tracks) {
        std::printf("%5d %7d %-6s %8d %8d %7d", t.number, t.session, trackModeText(t.mode), t.start, t.length, t.pregap);
        if (t.isrc.empty()) std::printf("\n");
        else std::printf("  %s\n", t.isrc.c_str());
    }
    // Each kind is printed after the track table, in kTextKinds order. printText drops kinds with
    // no text.
    for (const auto& k : kTextKinds) printText(k.name, r.*k.text);
}

void writeDiscReport(JsonWriter& body, const DiscReport& r) {
    body.field("kind", r.kind).field("kindText", discKindText(r.kind));
    body.field("medium", r.medium).field("mediumText", mediumText(r.medium));
    body.field("state", r.state).field("stateText", discStateText(r.state));
    body.field("sessions", r.sessions()).field("usedBlocks", r.used).field("freeBlocks", r.free);
    char id[16];
    // Formatted unconditionally, but used only when the id is nonzero; a zero id becomes null.
    std::snprintf(id, sizeof id, "%08X", static_cast<uint32_t>(r.id));
    body.key("discId");
    if (r.id) body.value(id);
    else body.null();
    body.key("mcn");
    if (r.mcn.empty()) body.null();
    else body.value(r.mcn);
    body.key("tracks").beginArray();
    std::vector<std::vector<std::string>> texts;
    // Split once. texts[k] stays parallel to kTextKinds[k] for the per-track and disc-level output
    // below.
    for (const auto& k : kTextKinds) texts.push_back(cdTextLines(r.*k.text));
    for (const auto& t : r.tracks) {
        body.beginObject().field("number", t.number).field("session", t.session).field("mode", trackModeText(t.mode));
        body.field("start", t.start).field("length", t.length).field("pregap", t.pregap);
        body.key("isrc");
        if (t.isrc.empty()) body.null();
        else body.value(t.isrc);
        for (size_t k = 0; k < texts.size(); ++k) {
            const size_t line = size_t(t.number);
            if (line < texts[k].size() && !texts[k][line].empty()) body.field(kTextKinds[k].name, texts[k][line]);
        }
        body.endObject();
    }
    body.endArray().key("cdText");
    bool anyText = false;
    // cdText is null only when every kind split into no lines.
    for (const auto& lines : texts) anyText |= !lines.empty();
    if (!anyText) {
        body.null();
    } else {
        body.beginObject();
        for (size_t k = 0; k < texts.size(); ++k)
            if (!texts[k].empty()) body.field(kTextKinds[k].name, texts[k][0]);
        body.endObject();
    }
}

}  // namespace vardo::tools
