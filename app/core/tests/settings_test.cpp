/*
 * Checks the binary settings record and the helpers around it. A test-side table, kLayout, repeats
 * the record's field groups in order. layoutLength and layoutOffset walk that table, given the
 * lengths of the record's strings, to predict the file size and where each field starts, so the
 * encoded bytes are checked without relying on encodeSettings. The remaining tests cover save and
 * load, refusal of damaged files, repair of out-of-range values, strings from CP932 files, hashed
 * restriction passwords, product defaults, the recent-files history and the private temporary
 * folder.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>

#include <sys/stat.h>

#include "vardo/app/settings.h"
#include "vardo/base/le_record.h"

using namespace vardo::app;

namespace {

// A private folder made unique by mkdtemp, which fills in the XXXXXX; the destructor removes it
// along with everything inside.
class TempDir {
public:
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "settings-XXXXXX").string();
        path_ = ::mkdtemp(tmpl.data());
    }
    ~TempDir() { std::filesystem::remove_all(path_); }
    std::filesystem::path operator/(const char* name) const { return path_ / name; }
    size_t entries() const {
        return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(path_), {}));
    }

private:
    std::filesystem::path path_;
};

std::vector<uint8_t> readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void writeFile(const std::filesystem::path& p, const std::vector<uint8_t>& bytes) {
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                             static_cast<std::streamsize>(bytes.size()));
}

// The record layout as the options table lays it out, field group by field group:
// 'i' int32, 'h' int16, 's' string (2-byte length and its bytes), with a repeat count.
struct LayoutRow {
    char type;
    int count;
};
// Row indices of this table are the `row` argument of layoutOffset. Strings are numbered across
// all rows in order, 50 in all: the four eight-entry lists are strings 0 to 31, so tempFolder is
// 33, and labelEditorLayout, after robotState 37, the workspaces 38 to 45 and driveSummary 46, is
// 47.
constexpr LayoutRow kLayout[] = {
    {'i', 1},                      // settingsMark
    {'s', 8}, {'s', 8}, {'s', 8}, {'s', 8},  // recentJobs, imageFiles, extractFolders, labelFiles
    {'s', 1}, {'s', 1},            // defaultServerFolder, tempFolder
    {'h', 2},                      // showStarter, rememberLastSettings
    {'i', 4},                      // newJobSpeed, newJobAction, newJobVerify, newJobDrives
    {'s', 2},                      // lastRecorderLabel, lastReaderLabel
    {'h', 1},                      // maximizeFirstJob
    {'i', 3},                      // newJobSessionLink, explorerAutoRefresh, reserved
    {'h', 3},                      // showTips, fullErrorReport, countOnlyGood
    {'i', 4},                      // addMode, blankSizeMode, overburnSectors, blankSectors
    {'i', 3},                      // capacity marks
    {'i', 5},                      // driveMix, readErrorMode, trayCloseSeconds, roundEndTrays, roundEndPause
    {'s', 1},                      // printerSettings
    {'i', 1},                      // labelFrameMode
    {'h', 4},                      // printOnlyRobot, checkReadable, stopOnUnreadable, checkDvdVideo
    {'i', 6},                      // burnProofMode .. bufferUnits
    {'h', 4}, {'h', 1}, {'h', 1},  // the four bars, reserved, largeIcons
    {'i', 2},                      // drivePaneWidth, jobListHeight
    {'h', 2},                      // showConfirmation, showResult
    {'i', 1},                      // toolbarStyle
    {'h', 10},                     // gridLines .. explorerPaneVisible
    {'i', 3},                      // explorerPaneSize, explorerPaneAlign, explorerSplit
    {'i', 1},                      // mainMaximized
    {'i', 12},                     // main, log and starter window rectangles
    {'s', 1}, {'s', 8}, {'s', 1},  // robotState, workspaces, driveSummary
    {'i', 1},                      // startCount
    {'s', 1}, {'i', 1},            // labelEditorLayout, labelEditorColour
    {'s', 1}, {'h', 3}, {'s', 1},  // restrictionPassword, three restrictions, allowedOsj
    {'i', 1},                      // settingsEndMark
};

size_t layoutLength(const std::vector<size_t>& stringLengths) {
    // `string` counts the string fields met so far and takes each field's length from
    // stringLengths in that order.
    size_t total = 0, string = 0;
    for (const auto& row : kLayout)
        for (int i = 0; i < row.count; ++i) {
            if (row.type == 'i') total += 4;
            else if (row.type == 'h') total += 2;
            else total += 2 + stringLengths.at(string++);
        }
    // The caller must give exactly one length per string field, no more and no fewer.
    EXPECT_EQ(string, stringLengths.size());
    return total;
}

// The offset of item `item` of layout row `row`.
size_t layoutOffset(size_t row, int item, const std::vector<size_t>& stringLengths) {
    // Adds field sizes row by row until it reaches the wanted item, so every string before that
    // item needs its true length, and strings after it are never read.
    size_t offset = 0, string = 0;
    for (size_t r = 0; r <= row; ++r)
        for (int i = 0; i < kLayout[r].count; ++i) {
            if (r == row && i == item) return offset;
            char t = kLayout[r].type;
            offset += t == 'i' ? 4 : t == 'h' ? 2 : 2 + stringLengths.at(string++);
        }
    return offset;
}

}  // namespace

// Row 8 holds newJobSpeed and then newJobAction, so item 1 is newJobAction. Row 26 holds the ten
// int16 flags, and its item 8 is logMaxEntries, stored in 16 bits. Row 33 is startCount, and row
// 37 holds the three restrictions.
TEST(SettingsFile, FieldsSitWhereTheLayoutPutsThem) {
    Settings s = defaultSettings();
    s.newJobAction = 4;
    s.logMaxEntries = 500;
    s.startCount = 77;
    s.restrictExtract = kOn;
    auto bytes = encodeSettings(s);
    // A zero is right only for strings that these settings leave empty; one wrong length would
    // shift every offset after it.
    std::vector<size_t> lengths(50, 0);
    lengths[33] = s.tempFolder.size();
    lengths[47] = s.labelEditorLayout.size();
    EXPECT_EQ(vardo::loadLe32(bytes.data() + layoutOffset(8, 1, lengths)), 4u);     // newJobAction
    EXPECT_EQ(vardo::loadLe16(bytes.data() + layoutOffset(26, 8, lengths)), 500u);  // logMaxEntries
    EXPECT_EQ(vardo::loadLe32(bytes.data() + layoutOffset(33, 0, lengths)), 77u);   // startCount
    // The on value kOn is stored in the 16-bit field as 0xFFFF.
    EXPECT_EQ(vardo::loadLe16(bytes.data() + layoutOffset(37, 1, lengths)), 0xFFFFu);  // restrictExtract
    size_t temp = layoutOffset(6, 0, lengths);
    // A string field is a 2-byte length followed by the string's bytes.
    EXPECT_EQ(vardo::loadLe16(bytes.data() + temp), s.tempFolder.size());
    EXPECT_EQ(std::string(bytes.begin() + temp + 2, bytes.begin() + temp + 2 + s.tempFolder.size()), s.tempFolder);
}

TEST(SettingsFile, DefaultRecordSurvivesTheFileAndHasTheLayoutLength) {
    TempDir dir;
    Settings d = defaultSettings();
    ASSERT_TRUE(saveSettings(dir / "VardoCD.iii", d));
    auto bytes = readFile(dir / "VardoCD.iii");
    // Every string is empty except the temporary folder and the label editor layout.
    std::vector<size_t> lengths(50, 0);
    lengths[33] = d.tempFolder.size();
    lengths[47] = std::string("2400,6710,3260,3320").size();
    EXPECT_EQ(bytes.size(), layoutLength(lengths));
    EXPECT_EQ(vardo::loadLe32(bytes.data()), 0x427A613u);
    EXPECT_EQ(vardo::loadLe32(bytes.data() + bytes.size() - 4), 0x427A613u);
    auto loaded = loadSettings(dir / "VardoCD.iii");
    EXPECT_TRUE(loaded.fromFile) << loaded.problem;
    EXPECT_EQ(loaded.settings, d);
    EXPECT_EQ(dir.entries(), 1u);  // no temporary file left beside it
}

// The last history slot, a non-ASCII path, kSpeedMax, CR LF in allowedOsj and a hashed password
// must all come back unchanged through encode and decode.
TEST(SettingsFile, EveryFieldRoundTripsInItsPlace) {
    Settings s = defaultSettings();
    s.recentJobs[7] = "/home/u/最後.qoj";
    s.workspaces[0] = "ws1";
    s.newJobSpeed = kSpeedMax;
    s.trayCloseSeconds = 60;
    s.logMaxEntries = 10000;
    s.starterWindow = {10, 20, 300, 400};
    s.allowedOsj = "972701\r\n";
    s.startCount = 123456;
    s.restrictCompilation = kOn;
    setRestrictionPassword(s, "abc");
    auto decoded = decodeSettings(encodeSettings(s));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, s);
}

TEST(SettingsFile, DamagedFilesGiveTheDefaults) {
    TempDir dir;
    Settings d = defaultSettings();
    Settings custom = d;
    custom.newJobAction = 4;
    custom.recentJobs[0] = "/a.qoj";
    auto good = encodeSettings(custom);

    std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
    auto firstMark = good;
    // Flipping the lowest bit of the first byte breaks the opening mark.
    firstMark[0] ^= 1;
    files.emplace_back("wrong first mark", firstMark);
    auto lastMark = good;
    // Only the closing mark is wrong here, so the decoder must check both ends of the record.
    lastMark.back() ^= 0x40;
    files.emplace_back("wrong last mark, first right", lastMark);
    files.emplace_back("empty", std::vector<uint8_t>{});
    files.emplace_back("cut in half", std::vector<uint8_t>(good.begin(), good.begin() + good.size() / 2));
    files.emplace_back("one byte short", std::vector<uint8_t>(good.begin(), good.end() - 1));
    auto longer = good;
    longer.push_back(0);
    files.emplace_back("one byte more", longer);
    // A fixed seed keeps the twenty noise files, each 0 to 2000 bytes long, the same on every run.
    std::mt19937 rng(2);
    for (int i = 0; i < 20; ++i) {
        std::vector<uint8_t> noise(std::uniform_int_distribution<size_t>(0, 2000)(rng));
        for (auto& b : noise) b = static_cast<uint8_t>(rng());
        files.emplace_back("random bytes " + std::to_string(i), noise);
    }
    // A string length running past the end of the file.
    auto longString = good;
    // Offset 4 is the length field of the first history entry, just after the 4-byte mark; 0xFFFF
    // claims far more bytes than the record holds.
    vardo::storeLe16(longString.data() + 4, 0xFFFF);
    files.emplace_back("string past the end", longString);

    for (const auto& [what, bytes] : files) {
        writeFile(dir / "VardoCD.iii", bytes);
        auto loaded = loadSettings(dir / "VardoCD.iii");
        EXPECT_FALSE(loaded.fromFile) << what;
        EXPECT_FALSE(loaded.problem.empty()) << what;
        EXPECT_EQ(loaded.settings, d) << what;
    }
    // Every prefix of a good file is refused.
    for (size_t n = 0; n < good.size(); ++n)
        EXPECT_FALSE(decodeSettings(std::span(good.data(), n))) << n;
    // A missing file also gives the defaults and is not counted as loaded from a file.
    auto missing = loadSettings(dir / "absent.iii");
    EXPECT_FALSE(missing.fromFile);
    EXPECT_EQ(missing.settings, d);
}

TEST(SettingsFile, OutOfRangeValuesTakeTheirDefaults) {
    Settings d = defaultSettings();
    struct Case {
        const char* field;
        void (*spoil)(Settings&);
        // Whether the spoiled value must be replaced; the false cases carry in-range values that
        // must be kept, and they have an empty field name.
        bool changed;
    } cases[] = {
        {"newJobAction", [](Settings& s) { s.newJobAction = 6; }, true},
        {"newJobVerify", [](Settings& s) { s.newJobVerify = -1; }, true},
        {"blankSectors", [](Settings& s) { s.blankSectors = 4999; }, true},
        {"trayCloseSeconds", [](Settings& s) { s.trayCloseSeconds = 4; }, true},
        {"trayCloseSeconds", [](Settings& s) { s.trayCloseSeconds = 61; }, true},
        {"bufferUnits", [](Settings& s) { s.bufferUnits = 500; }, true},
        {"logMaxEntries", [](Settings& s) { s.logMaxEntries = 999; }, true},
        {"showToolbar", [](Settings& s) { s.showToolbar = 1; }, true},
        {"newJobSpeed", [](Settings& s) { s.newJobSpeed = -5; }, true},
        {"tempFolder", [](Settings& s) { s.tempFolder.clear(); }, true},
        {"", [](Settings& s) { s.trayCloseSeconds = 5; }, false},
        {"", [](Settings& s) { s.newJobSpeed = kSpeedMax; }, false},
        {"", [](Settings& s) { s.bufferUnits = 2048; }, false},
    };
    TempDir dir;
    for (const auto& c : cases) {
        Settings s = d;
        s.countOnlyGood = kOn;  // an in-range change that must stay
        c.spoil(s);
        Settings expected = s;
        // The save writes the bad value as it is, so the load must find and replace it.
        ASSERT_TRUE(saveSettings(dir / "VardoCD.iii", s));
        auto loaded = loadSettings(dir / "VardoCD.iii");
        ASSERT_TRUE(loaded.fromFile) << c.field;
        if (c.changed) {
            EXPECT_NE(loaded.problem.find(c.field), std::string::npos) << c.field;
            EXPECT_NE(loaded.settings, expected) << c.field;
            Settings again = loaded.settings;
            // Once a field has been replaced on load, nothing is left out of range, so a second
            // pass finds nothing to replace.
            EXPECT_TRUE(replaceOutOfRange(again, d).empty()) << c.field;
        } else {
            EXPECT_EQ(loaded.settings, expected);
        }
        EXPECT_EQ(loaded.settings.countOnlyGood, kOn) << c.field;
    }
}

TEST(SettingsFile, StringsFromJapaneseWindowsFilesAreRead) {
    Settings s = defaultSettings();
    s.recentJobs[0] = "PLACEHOLDER";
    auto bytes = encodeSettings(s);
    // Replace the first history entry with its CP932 bytes: "ジョブ.qoj".
    const std::vector<uint8_t> cp932 = {0x83, 0x57, 0x83, 0x87, 0x83, 0x75, '.', 'q', 'o', 'j'};
    vardo::LeWriter file;
    // The record is rebuilt around the first history entry: the 4-byte mark, the new length and
    // the CP932 bytes, then everything after the old entry, which took a 2-byte length plus the 11
    // bytes of "PLACEHOLDER".
    file.bytes(std::span(bytes).first(4));
    file.u16(static_cast<uint16_t>(cp932.size()));
    file.bytes(cp932);
    file.bytes(std::span(bytes).subspan(4 + 2 + 11));
    auto decoded = decodeSettings(file.data());
    ASSERT_TRUE(decoded);
    // Decoding must turn the legacy bytes into the UTF-8 text named in the comment above.
    EXPECT_EQ(decoded->recentJobs[0], "ジョブ.qoj");
}

TEST(RestrictionPassword, StoredHashedAndComparedWithoutCase) {
    TempDir dir;
    Settings s = defaultSettings();
    EXPECT_FALSE(hasRestrictionPassword(s));
    setRestrictionPassword(s, "Secret12");
    EXPECT_TRUE(isHashedPassword(s.restrictionPassword));
    EXPECT_TRUE(restrictionPasswordMatches(s, "SECRET12"));
    EXPECT_TRUE(restrictionPasswordMatches(s, "secret12"));
    // A shorter string that the password begins with does not match.
    EXPECT_FALSE(restrictionPasswordMatches(s, "secret1"));
    ASSERT_TRUE(saveSettings(dir / "VardoCD.iii", s));
    auto bytes = readFile(dir / "VardoCD.iii");
    std::string text(bytes.begin(), bytes.end());
    // Neither spelling of the password appears anywhere in the saved file.
    EXPECT_EQ(text.find("SECRET12"), std::string::npos);
    EXPECT_EQ(text.find("Secret12"), std::string::npos);
    auto loaded = loadSettings(dir / "VardoCD.iii");
    EXPECT_TRUE(restrictionPasswordMatches(loaded.settings, "sEcReT12"));
    // Two users of the same password get different salts.
    Settings other = defaultSettings();
    setRestrictionPassword(other, "Secret12");
    EXPECT_NE(other.restrictionPassword, s.restrictionPassword);
    setRestrictionPassword(s, "");
    EXPECT_FALSE(hasRestrictionPassword(s));
}

TEST(RestrictionPassword, PlainValueOfAnOldFileIsHashedAtTheNextSave) {
    TempDir dir;
    Settings old = defaultSettings();
    old.restrictionPassword = "OLDPASS";  // as an older program wrote it
    // Write the old file field by field without the hashing step of encodeSettings.
    Settings hashedCopy = old;
    // encodeSettings hashes the plain value as it writes, so the file carries a hash that starts
    // with "$vh1$" instead of OLDPASS.
    auto bytes = encodeSettings(hashedCopy);
    std::string text(bytes.begin(), bytes.end());
    ASSERT_EQ(text.find("OLDPASS"), std::string::npos);
    // Rebuild it with the plain field in place of the hash.
    size_t at = text.find("$vh1$");
    ASSERT_NE(at, std::string::npos);
    // The splice drops the hash's 2-byte length just before `at` and resumes 102 bytes after `at`,
    // which this test takes to be the whole hash text. The new length bytes 07 00 are 7 in
    // little-endian, the length of "OLDPASS".
    std::string plainFile = text.substr(0, at - 2) + std::string("\x07\x00", 2) + "OLDPASS" + text.substr(at + 102);
    writeFile(dir / "VardoCD.iii", std::vector<uint8_t>(plainFile.begin(), plainFile.end()));
    auto loaded = loadSettings(dir / "VardoCD.iii");
    ASSERT_TRUE(loaded.fromFile) << loaded.problem;
    EXPECT_EQ(loaded.settings.restrictionPassword, "OLDPASS");
    EXPECT_TRUE(restrictionPasswordMatches(loaded.settings, "oldpass"));
    // Saving again hashes the plain value, so the plain text no longer appears in the file.
    ASSERT_TRUE(saveSettings(dir / "VardoCD.iii", loaded.settings));
    auto saved = readFile(dir / "VardoCD.iii");
    EXPECT_EQ(std::string(saved.begin(), saved.end()).find("OLDPASS"), std::string::npos);
    auto again = loadSettings(dir / "VardoCD.iii");
    EXPECT_TRUE(isHashedPassword(again.settings.restrictionPassword));
    EXPECT_TRUE(restrictionPasswordMatches(again.settings, "OldPass"));
}

TEST(SettingsDefaults, ProductValuesAndWindowPlaces) {
    Settings plain = defaultSettings();
    EXPECT_EQ(plain.showStarter, kOn);
    EXPECT_EQ(plain.mainWindow.left, 696969);
    EXPECT_EQ(plain.explorerSplit, plain.drivePaneWidth - 60);
    EXPECT_EQ(plain.tempFolder.back(), '/');
    // With these product defaults, the starter is off, the password matches without regard to
    // case, copy and compilation are restricted, and extract is not.
    ProductDefaults product{"1", "pw", "CA", "972701|972702,97"};
    Settings p = defaultSettings(product);
    EXPECT_EQ(p.showStarter, kOff);
    EXPECT_TRUE(restrictionPasswordMatches(p, "PW"));
    EXPECT_EQ(p.restrictCopy, kOn);
    EXPECT_EQ(p.restrictExtract, kOff);
    EXPECT_EQ(p.restrictCompilation, kOn);
    // The allowed list is split at both "|" and ",", and each entry ends with CR LF.
    EXPECT_EQ(p.allowedOsj, "972701\r\n972702\r\n97\r\n");
}

TEST(SettingsHistory, MovesFoundEntriesAndDropsTheEighth) {
    History h{"A", "B", "C", "D"};
    // Matching ignores case: "c" finds "C", moves it to the front and keeps the new spelling.
    addToHistory(h, "c");
    EXPECT_EQ(h, (History{"c", "B", "A", "D"}));
    addToHistory(h, "E");
    EXPECT_EQ(h, (History{"E", "c", "B", "A", "D"}));
    History full{"1", "2", "3", "4", "5", "6", "7", "8"};
    // With eight entries already present, a new one pushes out the last.
    addToHistory(full, "9");
    EXPECT_EQ(full, (History{"9", "1", "2", "3", "4", "5", "6", "7"}));
    addToHistory(full, "9");
    EXPECT_EQ(full, (History{"9", "1", "2", "3", "4", "5", "6", "7"}));
}

TEST(SettingsDefaults, TemporaryFolderIsTheUsersOwnInsideTmpdir) {
    TempDir dir;
    const char* old = std::getenv("TMPDIR");
    const std::string saved = old ? old : "";
    ::setenv("TMPDIR", (dir / "").c_str(), 1);
    // With TMPDIR ending in a slash, the folder is "vardocd-" plus the effective user id, created
    // inside TMPDIR.
    const std::string folder = systemTempFolder();
    ::setenv("TMPDIR", (dir / "planted").c_str(), 1);
    std::filesystem::create_directory(dir / "planted");
    // Plants a symbolic link under the user's folder name that points back at its own parent.
    std::filesystem::create_directory_symlink(dir / "planted", dir / "planted" / ("vardocd-" + std::to_string(::geteuid())));
    // This call meets the planted link and must fall back to the TMPDIR folder itself, with a
    // trailing slash.
    const std::string refused = systemTempFolder();
    // TMPDIR is restored before any ASSERT can end the test early and leave it changed.
    old ? ::setenv("TMPDIR", saved.c_str(), 1) : ::unsetenv("TMPDIR");

    EXPECT_EQ(folder, (dir / ("vardocd-" + std::to_string(::geteuid())).c_str()).string() + "/");
    struct stat st {};
    // Uses lstat rather than stat, so a link would show up as a link and fail the directory check.
    ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // A link planted under the folder's name is never taken for it.
    EXPECT_EQ(refused, (dir / "planted").string() + "/");
}
