// vardo job new KIND -o FILE.qoj [...] and vardo job show FILE.qoj [--json]. Drives are named
// by their number or their address adapter:target, as in every command.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <string>
#include <vector>

#include "command.h"
#include "engine_session.h"
#include "json_writer.h"
#include "qowave_library.h"
#include "vardo/app/drive_argument.h"
#include "vardo/app/job_builder.h"
#include "vardo/app/job_file.h"

namespace vardo::tools {

namespace {

// Prints the reason on stderr with the subcommand's prefix and gives exit status 1, so callers can
// return its result directly.
int fail(const std::string& text) {
    std::fprintf(stderr, "vardo job: %s\n", text.c_str());
    return 1;
}

// True only when all of s is a base-10 int32: "12" gives 12, but an empty string, a leading '+' or
// space, trailing text such as "12x" or an out-of-range value fails.
bool toInt(std::string_view s, int32_t& out) {
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && p == s.data() + s.size();
}

// Drives named by number or by address adapter:target. Numbers are taken as they stand (a
// job may be made for another machine's drives); addresses are looked up on this bus.
class DriveNames {
public:
    // Text without ':' must be a whole number of -1 or more and is taken without asking the bus.
    // Anything else is looked up by address, which opens the engine session with transport 0 the
    // first time it is needed.
    bool resolve(std::string_view text, int32_t& out, std::string* error) {
        if (text.find(':') == std::string_view::npos) {
            if (toInt(text, out) && out >= -1) return true;  // -1: no source drive
            *error = "\"" + std::string(text) + "\" is neither a drive number nor an address adapter:target";
            return false;
        }
        if (!opened_ && !session_.open(0, error)) return false;
        opened_ = true;
        const auto drive = app::findDrive(session_.drives(), text, error);
        if (drive) out = *drive;
        return drive.has_value();
    }

    // Appends each comma-separated drive to out, so repeated options add up; "3,1:2" appends 3 and
    // then the number found for 1:2. An empty text appends nothing, a trailing comma is ignored,
    // and an empty element as in "3,,4" fails.
    bool resolveList(std::string_view s, std::vector<int32_t>& out, std::string* error) {
        while (!s.empty()) {
            const size_t comma = s.find(',');
            int32_t v = 0;
            if (!resolve(s.substr(0, comma), v, error)) return false;
            out.push_back(v);
            if (comma == std::string_view::npos) break;
            s = s.substr(comma + 1);
        }
        return true;
    }

private:
    EngineSession session_;
    // Set after the first successful open, so the bus is opened at most once per DriveNames.
    bool opened_ = false;
};

// The record's description ("name = value" lines, strings quoted with \\ escapes) as the
// members of a JSON object, so that the field list has one source.
void writeFields(JsonWriter& j, const std::string& description) {
    // Walks the text one line at a time; a line without " = " is skipped, and the part before it
    // becomes the key.
    size_t pos = 0;
    while (pos < description.size()) {
        size_t end = description.find('\n', pos);
        if (end == std::string::npos) end = description.size();
        const std::string_view line = std::string_view(description).substr(pos, end - pos);
        pos = end + 1;
        const size_t eq = line.find(" = ");
        if (eq == std::string_view::npos) continue;
        j.key(line.substr(0, eq));
        std::string_view v = line.substr(eq + 3);
        // Quoted values lose their quotes and have their backslash escapes undone: \n and \r
        // become control characters, any other escaped character stands for itself, and a
        // backslash just before the closing quote is kept.
        if (v.size() >= 2 && v.front() == '"' && v.back() == '"') {
            std::string text;
            for (size_t i = 1; i + 1 < v.size(); ++i) {
                if (v[i] == '\\' && i + 2 < v.size()) {
                    ++i;
                    text += v[i] == 'r' ? '\r' : v[i] == 'n' ? '\n' : v[i];
                } else {
                    text += v[i];
                }
            }
            j.value(text);
        } else {
            // Unquoted values become JSON numbers when they parse whole, in base 16 after a 0x
            // prefix: "0x1F" gives 31 and "42" gives 42. Anything else, such as "12abc" or a bare
            // "0x", is written as a string.
            const bool hex = v.starts_with("0x");
            int64_t n = 0;
            auto [p, ec] = std::from_chars(v.data() + (hex ? 2 : 0), v.data() + v.size(), n, hex ? 16 : 10);
            if (ec == std::errc() && p == v.data() + v.size()) j.value(n);
            else j.value(v);
        }
    }
}

int showJob(Args args) {
    // --json counts only as the last argument; once it is removed, exactly the file name must
    // remain.
    const bool json = !args.empty() && args.back() == "--json";
    if (json) args = args.first(args.size() - 1);
    if (args.size() != 1) return fail("usage: vardo job show FILE.qoj [--json]");
    app::JobFileError err;
    auto job = app::loadJobFile(std::string(args[0]), &err);
    if (!job) return fail(err.message + " (" + err.detail + ")");
    if (json) {
        JsonWriter j;
        j.beginObject().field("file", args[0]).field("kind", job->kind).field("kindName", app::jobKindName(job->kind));
        j.field("reader", job->reader).key("recorders").beginArray();
        // The count read from the file is clamped to 0..kMaxRecorders, so a bad count never
        // indexes beyond that many entries.
        for (int32_t i = 0; i < std::clamp(job->recorderCount, 0, app::kMaxRecorders); ++i) j.value(job->recorders[size_t(i)]);
        j.endArray().field("copies", job->copies).field("action", job->action).key("fields").beginObject();
        // The record's own description fills the nested "fields" object; the two endObject calls
        // below close it and then the outer object.
        writeFields(j, app::describeJobRecord(*job));
        std::printf("%s\n", j.endObject().endObject().text().c_str());
        return 0;
    }
    const auto* info = app::jobKindInfo(job->kind == app::kLegacyDataKind ? 4 : job->kind);
    std::printf("file = %.*s\n", int(args[0].size()), args[0].data());
    std::printf("kind name = %s (%s)\n", std::string(app::jobKindName(job->kind)).c_str(),
                info ? std::string(info->windowPrefix).c_str() : "?");
    std::fputs(app::describeJobRecord(*job).c_str(), stdout);
    return 0;
}

int newJob(Args args) {
    if (args.empty()) return fail("usage: vardo job new KIND -o FILE.qoj [--source PATH]... [--recorders D,D,...] "
                                  "[--reader D] [--copies N] [--action 0-5]");
    app::JobSpec request;
    auto kind = app::jobKindFromName(args[0]);
    if (!kind) return fail("unknown job kind \"" + std::string(args[0]) + "\" (data, audio, image, copy, videocd, stream, server)");
    request.kind = *kind;
    std::string out, error;
    DriveNames drives;
    for (size_t i = 1; i < args.size(); ++i) {
        std::string_view a = args[i];
        // Every option takes a value, so the value's presence is checked before it is consumed.
        if (i + 1 >= args.size()) return fail("missing value after " + std::string(a));
        std::string_view v = args[++i];
        if (a == "-o") out = std::string(v);
        else if (a == "--source") request.sources.emplace_back(v);
        else if (a == "--recorders") {
            if (!drives.resolveList(v, request.recorders, &error)) return fail("--recorders: " + error);
        } else if (a == "--reader") {
            if (!drives.resolve(v, request.reader, &error)) return fail("--reader: " + error);
        } else if (a == "--copies") {
            if (!toInt(v, request.copies)) return fail("--copies takes a number");
        } else if (a == "--action") {
            if (!toInt(v, request.action)) return fail("--action takes 0 to 5");
        } else {
            return fail("unknown option " + std::string(a));
        }
    }
    if (out.empty()) return fail("name the job file with -o FILE.qoj");
    // Audio tracks are measured by the audio library, as the editor does.
    QoWaveLibrary wave;
    // The audio library is loaded only for audio jobs, and its GetAudioFileInfo pointer goes to
    // buildJob. wave must therefore stay alive until buildJob returns.
    if (request.kind == app::JobKind::Audio && !wave.load(&error)) return fail(error);
    auto job = app::buildJob(request, &error, request.kind == app::JobKind::Audio ? wave.GetAudioFileInfo : nullptr);
    if (!job) return fail(error);
    app::JobFileError err;
    if (!app::saveJobFile(out, *job, &err)) return fail(err.message + " (" + err.detail + ")");
    return 0;
}

}  // namespace

int runJobCommand(Args args) {
    // Dispatches on the first word and hands the remaining arguments to the subcommand.
    if (!args.empty() && args[0] == "show") return showJob(args.subspan(1));
    if (!args.empty() && args[0] == "new") return newJob(args.subspan(1));
    return fail("usage: vardo job new KIND -o FILE.qoj ... | vardo job show FILE.qoj [--json]");
}

}  // namespace vardo::tools
