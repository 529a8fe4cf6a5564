// The shared server folder: the control record codec, the sender's reservation and
// completion, and a server taking orders from a folder that others share and may spoil.
#include "vardo/app/server_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>

#include "test_support.h"
#include "vardo/app/label_file.h"

namespace vardo::app {
namespace {

namespace fs = std::filesystem;

// Sorted, so a listing compares equal to an expected vector whatever order the directory returns.
std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Writes only the control file, naming an image and a control path beside it in the same folder;
// no image file is created here.
void writeControl(const fs::path& folder, const std::string& base, int32_t copies = 1, std::string label = {}) {
    ControlRecord r;
    r.copies = copies;
    r.image = (folder / (base + ".gi")).string();
    r.label = std::move(label);
    r.control = (folder / (base + ".go")).string();
    auto bytes = encodeControlRecord(r);
    ASSERT_TRUE(bytes);
    test::writeBytes(folder / (base + ".go"), *bytes);
}

// The image is written before the control file; a control file found without its image is
// discarded with kLogOrderImageMissing.
void writeOrder(const fs::path& folder, const std::string& base, int32_t copies = 1) {
    std::ofstream(folder / (base + ".gi")) << "image of " << base;
    writeControl(folder, base, copies);
}

TEST(ServerFolder, ControlRecordKeepsItsFieldsAndRefusesDamage) {
    ControlRecord r;
    r.copies = 9999;
    r.image = "/srv/受信/RODE001.gi";
    r.label = "/srv/受信/RODE001.qof";
    r.control = "/srv/受信/RODE001.go";
    const auto bytes = encodeControlRecord(r);
    ASSERT_TRUE(bytes);
    // Copies, three texts (16-bit length and bytes), eight numbers, eight empty texts.
    EXPECT_EQ(bytes->size(), 4 + 3 * 2 + r.image.size() + r.label.size() + r.control.size() + 8 * 4 + 8 * 2);
    // A round trip must give back an equal record.
    EXPECT_EQ(decodeControlRecord(*bytes), r);

    std::string detail;
    // A record one byte short is refused with a detail text, and one extra byte is refused as
    // well, so the length must match exactly.
    std::vector<uint8_t> cut(bytes->begin(), bytes->end() - 1);
    EXPECT_FALSE(decodeControlRecord(cut, &detail));
    EXPECT_EQ(detail, "the record is cut short");
    std::vector<uint8_t> longer = *bytes;
    longer.push_back(0);
    EXPECT_FALSE(decodeControlRecord(longer, &detail));
    // The encoder still writes 0, -1 and 10000, but decoding accepts only 1 to 9999.
    for (int32_t copies : {0, -1, 10000}) {
        ControlRecord c = r;
        c.copies = copies;
        EXPECT_FALSE(decodeControlRecord(*encodeControlRecord(c))) << copies;
    }
    // An empty buffer is refused too.
    EXPECT_FALSE(decodeControlRecord({}));
}

TEST(ServerFolder, OrderNamesAreExactlyRodeAndThreeDigits) {
    EXPECT_EQ(orderBase(1), "RODE001");
    EXPECT_EQ(orderBase(999), "RODE999");
    // Any name that is not exactly RODE, three digits and the given suffix, in that case, reads as
    // 0. RODE000 also reads as 0, so order numbers run from 1 to 999.
    const std::pair<const char*, int> cases[] = {
        {"RODE001.go", 1},  {"RODE999.go", 999}, {"RODE000.go", 0},  {"RODE01.go", 0}, {"RODE0001.go", 0},
        {"rode001.go", 0},  {"RODE0a1.go", 0},   {"RODE001.gox", 0}, {"xRODE001.go", 0}, {"RODE001.gi", 0},
    };
    for (auto [name, n] : cases) EXPECT_EQ(orderNumberOf(name, ".go"), n) << name;
}

TEST(ServerFolder, ReservationTakesTheFirstFreeNumberAndSkipsLeftoverControlFiles) {
    test::TempDir dir;
    // Numbers 1 to 4 are each held by one kind of file, .gi, .go or .gr, so any of the three marks
    // a number as used.
    std::ofstream(dir / "RODE001.gi") << "x";
    std::ofstream(dir / "RODE002.gi") << "x";
    // A control file without image would complete a new order of that number too early.
    std::ofstream(dir / "RODE003.go") << "x";
    std::ofstream(dir / "RODE004.gr") << "x";
    // The reservation is an empty image file at the first free number, and that file is what keeps
    // the next call off the same number.
    auto r = reserveOrder(dir.path());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->base, "RODE005");
    EXPECT_TRUE(fs::is_regular_file(dir / "RODE005.gi"));
    // The next sender gets the next number, not the one just reserved.
    EXPECT_EQ(reserveOrder(dir.path())->base, "RODE006");
    // Abandoning removes the reserved image file.
    abandonOrder(*r);
    EXPECT_FALSE(fs::exists(dir / "RODE005.gi"));

    std::string error;
    // A folder that does not exist gives no reservation and the kMsgServerFolderError text.
    EXPECT_FALSE(reserveOrder(dir / "missing", &error));
    EXPECT_EQ(error, kMsgServerFolderError);
}

TEST(ServerFolder, SendersSideBySideNeverShareANumber) {
    test::TempDir dir;
    // Four forked processes reserve ten numbers each in the same folder, and each writes the bases
    // it got to its own file.
    constexpr int kSenders = 4, kEach = 10;
    std::vector<pid_t> children;
    for (int s = 0; s < kSenders; ++s) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            std::ofstream out(dir / ("sender" + std::to_string(s)));
            for (int k = 0; k < kEach; ++k) {
                auto r = reserveOrder(dir.path());
                // _exit leaves the child without running the parent's atexit handlers or gtest's
                // teardown; the stream is closed by hand first because _exit runs no destructors.
                if (!r) ::_exit(1);
                out << r->base << "\n";
            }
            out.close();
            ::_exit(0);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        // Each child must exit with 0, meaning every one of its reservations succeeded.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::set<std::string> bases;
    for (int s = 0; s < kSenders; ++s) {
        std::ifstream in(dir / ("sender" + std::to_string(s)));
        // insert fails on a base already seen, so a number handed to two senders fails the test
        // here.
        for (std::string line; std::getline(in, line);) EXPECT_TRUE(bases.insert(line).second) << line << " twice";
    }
    EXPECT_EQ(bases.size(), size_t(kSenders * kEach));
}

TEST(ServerFolder, CompletedOrderCarriesItsLabelAndPicturesInsideTheFolder) {
    test::TempDir dir;
    fs::create_directories(dir / "server");
    fs::create_directories(dir / "labels" / "art");
    std::ofstream(dir / "labels" / "art" / "face.png") << "picture bytes";
    std::ofstream(dir / "labels" / "back.bmp") << "background bytes";
    DiscFaceRecord label;
    label.backgroundBitmap = (dir / "labels" / "back.bmp").string();
    // The relative picture path is found from the label file's folder, where labels/art/face.png
    // lies.
    label.picture().state = kObjectPicture;
    label.picture().imagePath = "art/face.png";
    ASSERT_TRUE(saveLabelFile(dir / "labels" / "disc.qof", label));

    auto r = reserveOrder(dir / "server");
    ASSERT_TRUE(r);
    std::string error;
    // Completing copies the label and its pictures into the server folder under the order's base,
    // p0 for the background and p1 for the picture, keeping their extensions, and writes the
    // control file.
    ASSERT_TRUE(completeOrder(*r, 3, dir / "labels" / "disc.qof", &error)) << error;
    EXPECT_EQ(namesIn(dir / "server"), (std::vector<std::string>{"RODE001.gi", "RODE001.go", "RODE001.p0.bmp",
                                                                 "RODE001.p1.png", "RODE001.qof"}));
    auto sent = loadLabelFile(dir / "server" / "RODE001.qof");
    ASSERT_TRUE(sent);
    // The sent label names its pictures by bare file names, so it stays usable inside the server
    // folder.
    EXPECT_EQ(sent->backgroundBitmap, "RODE001.p0.bmp");
    EXPECT_EQ(sent->picture().imagePath, "RODE001.p1.png");
    EXPECT_EQ(test::readBytes(dir / "server" / "RODE001.p1.png"), test::readBytes(dir / "labels" / "art" / "face.png"));

    // The label path handed back points into the server folder, not to the sender's copy.
    auto taken = takeNextOrder(dir / "server", {});
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->copies, 3);
    EXPECT_EQ(taken->label, dir / "server" / "RODE001.qof");

    // A file that is no label is refused before the control file is written.
    auto second = reserveOrder(dir / "server");
    std::ofstream(dir / "labels" / "bad.qof") << "not a label";
    // The bad label leaves RODE002 as an image without control file, so the number stays reserved
    // and the order is never taken.
    EXPECT_FALSE(completeOrder(*second, 1, dir / "labels" / "bad.qof", &error));
    EXPECT_EQ(error, "ファイル「" + (dir / "labels" / "bad.qof").string() + "」は無効かまたは壊れています。");
    EXPECT_FALSE(fs::exists(dir / "server" / "RODE002.go"));
}

TEST(ServerFolder, SendChecksFolderAndLabel) {
    test::TempDir dir;
    // With the flag false even an existing folder is refused, and with it true an empty folder
    // path is still refused. A missing label file gets its own message, while an empty label path
    // passes with an empty answer.
    EXPECT_EQ(checkSendRequest(dir.path(), false, {}), kMsgServerFolderInvalid);
    EXPECT_EQ(checkSendRequest({}, true, {}), kMsgServerFolderInvalid);
    EXPECT_EQ(checkSendRequest(dir.path(), true, dir / "missing.qof"), kMsgServerLabelInvalid);
    EXPECT_EQ(checkSendRequest(dir.path(), true, {}), "");
}

// Each hostile entry beside a good order RODE009: the good order is taken, the hostile one is
// left alone or set aside, and nothing outside the folder is touched.
TEST(ServerFolder, HostileEntriesAreLeftAloneOrSetAsideAndTheServerKeepsServing) {
    test::TempDir dir;
    const fs::path outside = dir / "outside";
    struct Case {
        const char* what;
        std::function<void(const fs::path& folder)> make;
        std::vector<std::string> left;  // besides the good order's files
        int32_t logged;                 // the log code noted, 0 for none
    } cases[] = {
        {"a symlinked image",
         [&](const fs::path& f) {
             // The link is not followed: the control file is renamed to .bad and logged, and the
             // link itself stays.
             fs::create_symlink(outside / "secret.gi", f / "RODE001.gi");
             writeControl(f, "RODE001");
         },
         {"RODE001.bad", "RODE001.gi"}, kLogOrderSetAside},
        {"a FIFO named as a control file",
         [&](const fs::path& f) {
             std::ofstream(f / "RODE001.gi") << "x";
             // Opening a FIFO for reading blocks until a writer appears, so the test finishing
             // shows it is left alone; both entries stay and nothing is logged.
             ASSERT_EQ(::mkfifo((f / "RODE001.go").c_str(), 0600), 0);
         },
         {"RODE001.gi", "RODE001.go"}, 0},
        {"a control file that is a link to a file outside",
         [&](const fs::path& f) {
             std::ofstream(f / "RODE001.gi") << "x";
             writeControl(outside, "RODE001");
             // A control file that links to a good record outside stays in place and is not
             // logged, unlike a linked image, which is set aside.
             fs::create_symlink(outside / "RODE001.go", f / "RODE001.go");
         },
         {"RODE001.gi", "RODE001.go"}, 0},
        {"a control record naming an image outside",
         [&](const fs::path& f) {
             std::ofstream(f / "RODE001.gi") << "x";
             ControlRecord r;
             // The record decodes, but its image lies outside the folder, so it is set aside even
             // though that outside file exists.
             r.image = (outside / "secret.gi").string();
             r.control = (f / "RODE001.go").string();
             test::writeBytes(f / "RODE001.go", *encodeControlRecord(r));
         },
         {"RODE001.bad", "RODE001.gi"}, kLogOrderSetAside},
        {"a half-written image without control file",
         [&](const fs::path& f) { std::ofstream(f / "RODE001.gi") << "half"; }, {"RODE001.gi"}, 0},
        {"a damaged control file",
         [&](const fs::path& f) {
             // A control file that fails to decode is set aside and logged.
             std::ofstream(f / "RODE001.gi") << "x";
             std::ofstream(f / "RODE001.go") << "garbage";
         },
         {"RODE001.bad", "RODE001.gi"}, kLogOrderSetAside},
        {"a label naming /etc/passwd",
         [&](const fs::path& f) {
             std::ofstream(f / "RODE001.gi") << "x";
             // A label path outside the folder is refused the same way as an outside image.
             writeControl(f, "RODE001", 1, "/etc/passwd");
         },
         {"RODE001.bad", "RODE001.gi"}, kLogOrderSetAside},
        {"a control file whose image is missing",
         [&](const fs::path& f) { writeControl(f, "RODE001"); }, {}, kLogOrderImageMissing},
        {"a directory named as a control file",
         [&](const fs::path& f) { fs::create_directories(f / "RODE001.go"); }, {"RODE001.go"}, 0},
        {"names that only look like orders",
         [&](const fs::path& f) {
             // Names that orderNumberOf rejects are never touched. Of all the cases, only a
             // control file without its image is removed outright, leaving nothing behind.
             std::ofstream(f / "RODE1.go") << "x";
             std::ofstream(f / "other.go") << "x";
         },
         {"RODE1.go", "other.go"}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from fresh server and outside folders, so entries from one case cannot
        // carry into the next.
        fs::remove_all(dir / "server");
        fs::remove_all(outside);
        fs::create_directories(dir / "server");
        fs::create_directories(outside);
        std::ofstream(outside / "secret.gi") << "secret";
        // The hostile entry is numbered 001, below the good order 009.
        c.make(dir / "server");
        writeOrder(dir / "server", "RODE009");
        std::vector<int32_t> codes;
        // The callback collects log codes; each case expects one code or none.
        auto taken = takeNextOrder(dir / "server", [&](int32_t code, std::string_view) { codes.push_back(code); });
        ASSERT_TRUE(taken);
        EXPECT_EQ(taken->base, "RODE009");
        EXPECT_EQ(taken->image, dir / "server" / "RODE009.gi");
        // Taking renames the control file from .go to .gr, so RODE009.go is gone from the listing
        // afterwards.
        EXPECT_EQ(taken->taken, dir / "server" / "RODE009.gr");
        std::vector<std::string> expected = c.left;
        for (const char* n : {"RODE009.gi", "RODE009.gr"}) expected.push_back(n);
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(namesIn(dir / "server"), expected);
        EXPECT_EQ(codes, c.logged ? std::vector<int32_t>{c.logged} : std::vector<int32_t>{});
        // outside/secret.gi keeps its six bytes, so nothing reached through a link or a named path
        // was written or removed.
        EXPECT_EQ(test::readBytes(outside / "secret.gi").size(), 6u);
        // Nothing is taken twice, and what was left alone stays so.
        EXPECT_FALSE(takeNextOrder(dir / "server", {}));
    }
}

TEST(ServerFolder, ServersSideBySideTakeEachOrderOnce) {
    test::TempDir dir;
    // Sixty complete orders are raced for by four forked servers, each taking until takeNextOrder
    // finds nothing.
    constexpr int kOrders = 60, kServers = 4;
    for (int n = 1; n <= kOrders; ++n) writeOrder(dir.path(), orderBase(n));
    std::vector<pid_t> children;
    for (int s = 0; s < kServers; ++s) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            // Each server's list goes beside the folder rather than in it, so the lists add no
            // entries to the folder being served.
            std::ofstream out(dir.path().parent_path() / (dir.path().filename().string() + ".taken" + std::to_string(s)));
            while (auto o = takeNextOrder(dir.path(), {})) out << o->base << "\n";
            out.close();
            ::_exit(0);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) ::waitpid(pid, nullptr, 0);
    std::map<std::string, int> taken;
    for (int s = 0; s < kServers; ++s) {
        const fs::path list = dir.path().parent_path() / (dir.path().filename().string() + ".taken" + std::to_string(s));
        std::ifstream in(list);
        for (std::string line; std::getline(in, line);) ++taken[line];
        fs::remove(list);
    }
    EXPECT_EQ(taken.size(), size_t(kOrders));
    // Each base must show up in exactly one list and only once, with no order left waiting.
    for (const auto& [base, count] : taken) EXPECT_EQ(count, 1) << base;
    EXPECT_TRUE(waitingOrders(dir.path()).empty());
}

}  // namespace
}  // namespace vardo::app
