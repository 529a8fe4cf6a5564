// Drive names on the command line and the JSON that --json prints.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>

#include "json_writer.h"
#include "vardo/app/drive_argument.h"

namespace vardo::tools {
namespace {

// Builds a list whose engineDrive values count up from 1 in the given order, with each tuple read
// as adapter, target, lun; {0,0,0},{1,1,0} gives engine drives 1 and 2.
app::DriveList busOf(std::initializer_list<std::tuple<int, int, int>> addresses) {
    app::DriveList list;
    int engine = 0;
    for (auto [a, t, l] : addresses) {
        app::DriveRecord d;
        d.engineDrive = ++engine;
        d.hostAdapter = a;
        d.target = t;
        d.lun = l;
        list.drives.push_back(d);
    }
    return list;
}

// The expected drive is the position in the list: "1:2" and "1:2:0" both pick index 2 (lun 0),
// while "1:2:1" picks index 3.
TEST(DriveArgument, NumbersAndAddressesNameTheSameDrives) {
    const auto list = busOf({{0, 0, 0}, {1, 1, 0}, {1, 2, 0}, {1, 2, 1}});
    struct Case {
        const char* text;
        std::optional<int> drive;
    } cases[] = {
        {"0", 0}, {"3", 3}, {"1:1", 1}, {"1:2", 2}, {"1:2:1", 3}, {"1:2:0", 2}, {"0:0", 0},
        // Wrong: beyond the list, no such address, not numbers, negative, too many parts.
        {"4", std::nullopt}, {"2:0", std::nullopt}, {"1:3", std::nullopt}, {"", std::nullopt}, {"x", std::nullopt},
        {"1:", std::nullopt}, {":1", std::nullopt}, {"-1", std::nullopt}, {"1:2:0:0", std::nullopt},
        {"1 ", std::nullopt}, {"99999999999", std::nullopt},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_EQ(app::findDrive(list, c.text, &error), c.drive) << c.text;
        if (!c.drive) {
            // Every rejected name must point the user at the drives listing in its message.
            EXPECT_NE(error.find("vardo drives"), std::string::npos) << c.text << ": " << error;
        }
    }
    // A lun-0 drive's address is printed in two parts.
    EXPECT_EQ(app::driveAddress(list.drives[2]), "1:2");
}

TEST(DriveArgument, AnEmptyBusSaysSo) {
    std::string error;
    // An empty list gets its own message instead of the usual pointer to the listing.
    EXPECT_FALSE(app::findDrive(app::DriveList{}, "0", &error));
    EXPECT_NE(error.find("no drives are listed"), std::string::npos) << error;
}

// python3's json module is the judge of what we print.
std::string pythonReads(const std::string& json, const std::string& expression) {
    // mkstemp rewrites the XXXXXX in these arrays in place, so the same buffers later give the
    // paths for popen and unlink.
    char data[] = "/tmp/vardo-json-XXXXXX", script[] = "/tmp/vardo-json-XXXXXX";
    std::string out;
    for (auto [path, text] : {std::pair{data, json},
                              {script, "import json,sys\nd=json.load(open(sys.argv[1], encoding='utf-8'))\n"
                                       "sys.stdout.write(repr((" + expression + ")))\n"}}) {
        const int fd = ::mkstemp(path);
        // A failed write puts "cannot write " at the start of the result, so the caller's
        // comparison fails and shows why.
        if (fd < 0 || ::write(fd, text.data(), text.size()) != ssize_t(text.size())) out = "cannot write ";
        if (fd >= 0) ::close(fd);
    }
    // stderr is merged into the pipe, so a JSON parse error from python3 becomes the returned text
    // and appears in the failed expectation.
    if (FILE* p = ::popen(("python3 " + std::string(script) + " " + data + " 2>&1").c_str(), "r")) {
        char buf[512];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
        ::pclose(p);
    }
    ::unlink(data);
    ::unlink(script);
    return out;
}

TEST(JsonWriter, NestingEscapesAndForeignTextComeOutAsValidJson) {
    JsonWriter j;
    j.beginObject().field("n", int64_t(-3)).field("ok", true).key("none").null();
    j.key("list").beginArray().value(int64_t(1)).beginObject().field("a", "x").endObject().beginArray().endArray().endArray();
    j.field("quote", "say \"hi\"\\ \r\n\t\x01 end");
    j.field("utf8", "日本語");
    // CP932 bytes of "日本" from a Japanese Windows system, and a byte no code page maps.
    j.field("cp932", std::string("\x93\xfa\x96\x7b"));
    j.field("broken", std::string("a\xff" "b"));
    j.endObject();
    EXPECT_EQ(pythonReads(j.text(), "d['n'], d['ok'], d['none'], d['list']"), "(-3, True, None, [1, {'a': 'x'}, []])");
    // The expectation is python's repr, so the backslash shows doubled and the control characters
    // as escapes, with \x01 coming back intact.
    EXPECT_EQ(pythonReads(j.text(), "d['quote']"), "'say \"hi\"\\\\ \\r\\n\\t\\x01 end'");
    EXPECT_EQ(pythonReads(j.text(), "d['utf8'] == '日本語', d['cp932'] == '日本'"), "(True, True)");
    // Only the first and last characters are checked, so any replacement the writer puts in for
    // the unmapped byte passes, provided the JSON still parses.
    EXPECT_EQ(pythonReads(j.text(), "d['broken'][0] + d['broken'][-1]"), "'ab'");
}

}  // namespace
}  // namespace vardo::tools
