/*
 * Tests the drive manager against a scripted fake engine, with no real bus. Building the drive
 * list classifies each fake drive by its capability mask and splits its name into description and
 * revision. Labels, counters, the summary and the command-line report all derive from that list.
 * Job rules run on plain records: which recorders and reader a job may take, how copies follow the
 * recorder count, and which statuses refuse changes. Pane order, icons, status texts, speeds, tray
 * moves and disc descriptions are checked through the strings returned and the calls the fake
 * records.
 */
#include <gtest/gtest.h>

#include "fake_engine.h"
#include "test_support.h"
#include "vardo/app/drive_manager.h"
#include "vardo/app/job_model.h"

namespace vardo::app {
namespace {

using test::FakeDrive;
using test::FakeEngine;

// An emulated bus with a drive of every class, on two adapters and both buses.
FakeEngine mixedBus() {
    FakeEngine e;
    // Each add copies a drive into e.drives and returns a reference to the stored copy. push_back
    // may move the vector, so each reference is used only before the next add.
    auto add = [&](int32_t caps, uint32_t addr, std::string name) -> FakeDrive& {
        FakeDrive d;
        d.capabilities = caps;
        d.address = addr;
        d.name = std::move(name);
        e.drives.push_back(d);
        return e.drives.back();
    };
    // As the expected table shows, the trailing word of a name such as 1.00 becomes the revision,
    // and the rest becomes the description.
    add(0x1, test::address(0, 0, 'D'), "QUELTO CD-ROM 52X   1.00");
    add(0x3, test::address(0, 1), "ABC CDR-1000     2.0A").writeCD = {1, 4, 8};
    auto& rw = add(0x7, test::address(0, 2), "QUELTO QR-4824A  1.02");
    rw.cdText = 85;
    rw.underrun = 8192;
    rw.writeCD = {24, 16, 8};
    rw.reWriteCD = {10, 4};
    add(0x67, test::address(1, 0), "DDMAKER DD-1 1.00");
    add(0x107, test::address(1, 3), "COMBO CB-1 3.00").bus = kBusScsi;
    add(0x101, test::address(1, 4), "DVDREAD DR-16 1.10").cdText = 85;
    auto& dvdr = add(0x10301, test::address(2, 0), "PORTA PD-R 1.00");
    dvdr.battery = 1;
    add(0x701, test::address(2, 1), "DVDRW W-1 1.00");
    auto& multi = add(0x707, test::address(2, 2), "MULTI M-4 1.00");
    multi.underrun = 16384;
    multi.cdText = 83;
    add(0x10001, test::address(3, 0), "ODD OD-1 1.00");  // no row of the classification
    return e;
}

TEST(DriveManager, ClassificationAndLabelsOfAMixedBus) {
    FakeEngine e = mixedBus();
    test::ScriptedPrompter p;
    // Ten fake drives go in. The last has no class row and is left out, leaving nine records.
    DriveList list = buildDriveList(e, int32_t(e.drives.size()), &p);
    EXPECT_TRUE(p.told.empty());

    // Expected per drive. The vendor is re-cased as these labels show, the bus type appears in the
    // type column only for the SCSI drive, and notes come from the underrun, CD-Text and battery
    // fields set in mixedBus.
    struct Row {
        int32_t engineDrive;
        const char* type;
        int32_t icon;
        const char* fullLabel;
        const char* revision;
        const char* note;
        const char* typeColumn;
    } expected[] = {
        {0, "CD-ROM", 1, "Host:0 ID:0 (D:) - Quelto CD-ROM 52X", "1.00", "", "CD-ROM"},
        {1, "CD-R", 3, "Host:0 ID:1 - ABC CDR-1000", "2.0A", "", "CD-R"},
        {2, "CD-RW", 5, "Host:0 ID:2 - Quelto QR-4824A", "1.02", "BURN-Proof, CD TEXT読み書き対応", "CD-RW"},
        {3, "CD-RW/DDCD-RW", 5, "Host:1 ID:0 - Ddmaker DD-1", "1.00", "", "CD-RW/DDCD-RW"},
        {4, "DVD-ROM/CD-RW", 5, "Host:1 ID:3 - Combo CB-1", "3.00", "", "DVD-ROM/CD-RW (Scsi)"},
        {5, "DVD-ROM", 1, "Host:1 ID:4 - Dvdread DR-16", "1.10", "CD TEXT読み取り対応", "DVD-ROM"},
        {6, "DVD-R", 7, "Host:2 ID:0 - Porta PD-R", "1.00", "バッテリ", "DVD-R"},
        {7, "DVD-RW", 9, "Host:2 ID:1 - Dvdrw W-1", "1.00", "", "DVD-RW"},
        {8, "CD-RW/DVD-RW", 9, "Host:2 ID:2 - Multi M-4", "1.00", "JustLink, CD TEXT読み取り対応", "CD-RW/DVD-RW"},
    };
    ASSERT_EQ(list.drives.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        const DriveRecord& d = list.drives[i];
        EXPECT_EQ(d.engineDrive, expected[i].engineDrive);
        EXPECT_EQ(d.typeText, expected[i].type);
        EXPECT_EQ(d.icon, expected[i].icon);
        EXPECT_EQ(fullLabel(d), expected[i].fullLabel);
        EXPECT_EQ(d.revision, expected[i].revision);
        EXPECT_EQ(capabilityNote(d), expected[i].note);
        EXPECT_EQ(typeColumnText(d), expected[i].typeColumn);
    }
    // Only drive 0 has a letter, so only it gets the (D:) part.
    EXPECT_EQ(letterLabel(list.drives[0]), "Quelto CD-ROM 52X - (D:)");
    EXPECT_EQ(letterLabel(list.drives[1]), "ABC CDR-1000");
    EXPECT_EQ(addressLabel(list.drives[0]), "Host:0 ID:0 (D:)");
    // The index is zero-padded to two digits and followed by D.
    EXPECT_EQ(drivePaneKey(3), "03D");
    // Readers, CD-R, CD-RW, DDCD, DVD-ROM, DVD-R, DVD-RW.
    EXPECT_EQ(list.counters, (std::array<int32_t, kCategoryCount>{1, 1, 2, 1, 1, 1, 2}));
    // Drive 2 is the only one whose note says CD-Text read and write.
    EXPECT_TRUE(list.cdTextWriterPresent);
    EXPECT_TRUE(list.underrunProtectionPresent);
    EXPECT_TRUE(list.anyRecorder());
    EXPECT_EQ(list.summary().substr(0, 5), "---\r\n");
    // Summary lines end with CRLF.
    EXPECT_NE(list.summary().find("Host:0 ID:2 - Quelto QR-4824A 1.02 - 5,7,2000\r\n"), std::string::npos);
}

// One fake drive is pushed twice, first with an empty name and then with 'AB'. A null prompter is
// accepted.
TEST(DriveManager, HighAdapterNumbersAndNamesDecodeWhole) {
    FakeEngine e;
    FakeDrive d;
    d.address = test::address(200, 15, 'Z', 3);
    d.name = "";
    e.drives.push_back(d);
    d.name = "AB";
    e.drives.push_back(d);
    auto list = buildDriveList(e, 2, nullptr);
    ASSERT_EQ(list.drives.size(), 2u);
    EXPECT_EQ(list.drives[0].hostAdapter, 200);
    EXPECT_EQ(list.drives[0].target, 15);
    EXPECT_EQ(list.drives[0].lun, 3);
    EXPECT_EQ(list.drives[0].letter, 'Z');
    EXPECT_EQ(list.drives[0].description, "");
    EXPECT_EQ(list.drives[0].revision, "");
    EXPECT_EQ(list.drives[1].description, "");
    // A one-word name goes wholly into the revision.
    EXPECT_EQ(list.drives[1].revision, "AB");
}

TEST(DriveManager, EngineFailureOnOneDriveKeepsTheDrivesReadSoFar) {
    FakeEngine e = mixedBus();
    // Only drive 3's bus query fails, with -6. Drives 0 to 2 are kept, and the code appears in the
    // single message.
    e.failDrive = 3;
    e.failAt["bus"] = -6;
    test::ScriptedPrompter p;
    auto list = buildDriveList(e, int32_t(e.drives.size()), &p);
    EXPECT_EQ(list.drives.size(), 3u);
    ASSERT_EQ(p.told.size(), 1u);
    EXPECT_EQ(p.told[0], "Qoエンジンエラー-6が発生しました。");
}

// Writing-capable records, each with a class and a revision, targets numbered in order and
// descriptions 'Drive n'.
std::vector<DriveRecord> recorders(std::initializer_list<std::pair<int32_t, const char*>> classAndRevision) {
    std::vector<DriveRecord> out;
    int i = 0;
    for (auto [cls, rev] : classAndRevision) {
        DriveRecord d;
        d.capabilities = 0x7;
        d.driveClass = cls;
        d.revision = rev;
        d.target = i;
        d.description = "Drive " + std::to_string(i++);
        out.push_back(d);
    }
    return out;
}

// Only the first recorderCount slots of the fixed array are in use.
std::vector<int32_t> recorderList(const JobRecord& j) {
    return std::vector<int32_t>(j.recorders.begin(), j.recorders.begin() + j.recorderCount);
}

// Drive 3 differs in class and drive 4 in revision. Drives 8 and 9 sit in robot slots, and only 8
// has a name.
TEST(DriveManager, RecorderSelectionRules) {
    auto drives = recorders({{2000, "1.0"}, {2000, "1.0"}, {2000, "1.0"}, {2100, "1.0"}, {2000, "1.1"},
                             {2000, "1.0"}, {2000, "1.0"}, {2000, "1.0"}, {2000, "1.0"}, {2000, "1.0"}});
    drives[8].robotSlot = 1;
    drives[8].robotName = "Robot A";
    drives[9].robotSlot = 2;

    // before is the job's recorders and select the drives toggled in one call; toggling a chosen
    // drive removes it. 3 copies on 3 recorders drop to 2 when one is removed, while 5 copies stay
    // 5. For SameModel, select {1, 3} adds drive 1 and then refuses drive 3's other class, leaving
    // {0, 1} with 2 copies.
    struct Case {
        const char* name;
        int32_t kind;
        std::vector<int32_t> before;
        int32_t copies;
        std::vector<int> select;
        DriveMix mix;
        std::vector<int32_t> after;
        int32_t copiesAfter;
        const char* told;  // start of the refusal, or ""
    } cases[] = {
        {"added in ascending order", 4, {}, 1, {5, 2, 7}, DriveMix::AnyModel, {2, 5, 7}, 3, ""},
        {"removal: copies follow a full count", 4, {0, 1, 2}, 3, {1}, DriveMix::AnyModel, {0, 2}, 2, ""},
        {"removal: other copies stay", 4, {0, 1, 2}, 5, {1}, DriveMix::AnyModel, {0, 2}, 5, ""},
        {"stream copies do not follow", 2, {8}, 1, {9}, DriveMix::AnyModel, {8, 9}, 1, ""},
        {"stream needs robot drives", 2, {}, 1, {0}, DriveMix::AnyModel, {}, 1, "このジョブでロボット"},
        {"robot and manual drives do not mix", 4, {0}, 1, {8}, DriveMix::AnyModel, {0}, 1, "ロボットで操作できる"},
        {"same model refuses another class", 4, {0}, 1, {1, 3}, DriveMix::SameModel, {0, 1}, 2, "ハイパードライブ機能使用時は、すべて"},
        {"same model allows other firmware", 4, {0}, 1, {4}, DriveMix::SameModel, {0, 4}, 2, ""},
        {"same firmware refuses another revision", 4, {0}, 1, {4}, DriveMix::SameModelAndFirmware, {0}, 1, "ハイパードライブ機能使用時は、ドライブのタイプ"},
        {"mixed models allowed", 4, {0}, 1, {3}, DriveMix::AnyModel, {0, 3}, 2, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        JobRecord job;
        job.kind = c.kind;
        job.recorderCount = int32_t(c.before.size());
        std::copy(c.before.begin(), c.before.end(), job.recorders.begin());
        job.copies = c.copies;
        test::ScriptedPrompter p;
        // Status 0 here; the refusing statuses are tested separately.
        auto r = toggleRecorders(job, 0, drives, c.select, c.mix, p);
        EXPECT_EQ(recorderList(job), c.after);
        EXPECT_EQ(job.copies, c.copiesAfter);
        // Slots past the count must hold -1 after every call, removals included.
        for (int i = job.recorderCount; i < kMaxRecorders; ++i) ASSERT_EQ(job.recorders[size_t(i)], -1);
        if (*c.told) {
            ASSERT_EQ(p.told.size(), 1u);
            EXPECT_EQ(p.told[0].rfind(c.told, 0), 0u) << p.told[0];
            // Refusals under a model restriction also point to the options tab.
            if (c.mix != DriveMix::AnyModel) {
                EXPECT_NE(p.told[0].find("\n\nこの制限はオプションの詳細タブ"), std::string::npos);
            }
        } else {
            EXPECT_TRUE(p.told.empty());
            // changed is checked only for accepted cases.
            EXPECT_TRUE(r.changed);
        }
    }
}

// Statuses 10, 11 and 32 refuse both kinds of change and leave the job untouched, while 4 and 0
// allow them.
TEST(DriveManager, SelectionRefusedWhileQueuedOrRunningAndReaderRules) {
    auto drives = recorders({{2000, "1.0"}, {2000, "1.0"}, {2000, "1.0"}});
    JobRecord job;
    job.kind = 1;
    test::ScriptedPrompter p;
    int sel[] = {1};
    for (int32_t status : {10, 11, 32}) {
        EXPECT_TRUE(toggleRecorders(job, status, drives, sel, DriveMix::AnyModel, p).refused);
        EXPECT_TRUE(toggleReader(job, status, drives, 1).refused);
    }
    EXPECT_EQ(job.recorderCount, 0);
    EXPECT_EQ(job.reader, -1);

    auto r = toggleRecorders(job, 4, drives, sel, DriveMix::AnyModel, p);
    // After drive 1 is added, the speed list follows it and lastLabel names it.
    EXPECT_EQ(r.speedListDrive, 1);
    EXPECT_EQ(r.lastLabel, "Host:0 ID:1 - Drive 1");
    EXPECT_EQ(job.copyViaHardDisk, 0);
    // The reader that is also a recorder copies through the hard disk.
    r = toggleReader(job, 0, drives, 1);
    EXPECT_EQ(job.reader, 1);
    EXPECT_EQ(job.copyViaHardDisk, -1);
    EXPECT_EQ(readerText(job, drives), "Drive 1 - Host:0 ID:1");
    toggleReader(job, 0, drives, 1);
    EXPECT_EQ(job.reader, -1);
    EXPECT_EQ(readerText(job, drives), "(未選択)");
    // Recorder first, then the same drive as recorder when it is the reader.
    job.copyViaHardDisk = 0;
    // Reader 2 is chosen first and then drive 2 is added as a recorder, which switches on the
    // hard-disk copy from that side too.
    toggleReader(job, 0, drives, 2);
    int two[] = {2};
    toggleRecorders(job, 0, drives, two, DriveMix::AnyModel, p);
    EXPECT_EQ(job.copyViaHardDisk, -1);
    EXPECT_EQ(recorderCountText(job), "2");
    // Toggling drive 1 and then drive 2 empties the recorders. With none left, the speed-list
    // drive is -1.
    r = toggleRecorders(job, 0, drives, sel, DriveMix::AnyModel, p);
    r = toggleRecorders(job, 0, drives, two, DriveMix::AnyModel, p);
    EXPECT_EQ(recorderCountText(job), "レコーダ未選択");
    EXPECT_EQ(r.speedListDrive, -1);
}

// All four drives start with base icon 3, on adapters 0, 0, 1, 1.
TEST(DriveManager, PaneOrderIconsAndRoles) {
    std::vector<DriveRecord> d(4);
    int hosts[] = {0, 0, 1, 1};
    for (size_t i = 0; i < d.size(); ++i) {
        d[i].hostAdapter = hosts[i];
        d[i].icon = 3;
    }
    d[1].hostAdapter = 0;
    // A drive on the same adapter as the one shown before it gets the base icon plus one, giving
    // 3, 4, 3, 4. listPosition counts from 1.
    auto items = drivePaneOrder(d, false);
    std::vector<int32_t> icons;
    for (auto it : items) icons.push_back(it.baseIcon);
    EXPECT_EQ(icons, (std::vector<int32_t>{3, 4, 3, 4}));
    EXPECT_EQ(d[0].listPosition, 1);
    // Reversed, the first shown (drive 3) never gets the same-adapter variant.
    d[3].hostAdapter = 2;
    // Drive 3, now on adapter 2, comes first. Drive 2 on adapter 1 follows with plain 3, and drive
    // 0, coming after drive 1 on adapter 0, gets 4.
    items = drivePaneOrder(d, true);
    EXPECT_EQ(items[0].drive, 3);
    EXPECT_EQ(items[0].baseIcon, 3);
    EXPECT_EQ(items[1].baseIcon, 3);
    EXPECT_EQ(items[3].baseIcon, 4);
    EXPECT_EQ(d[3].listPosition, 1);
    EXPECT_EQ(d[0].listPosition, 4);

    JobRecord active, other;
    active.reader = 0;
    active.recorderCount = 2;
    active.recorders[0] = 0;
    active.recorders[1] = 1;
    other.reader = 2;
    other.recorderCount = 1;
    other.recorders[0] = 3;
    const JobRecord* others[] = {&active, &other};
    // Per the cases: reader and recorder of the active job gives 30, only its recorder 20, reader
    // of another job 40, recorder of another job 50, and no job 0.
    EXPECT_EQ(driveRoleOffset(0, &active, others), 30);
    EXPECT_EQ(driveRoleOffset(1, &active, others), 20);
    EXPECT_EQ(driveRoleOffset(2, &active, others), 40);
    EXPECT_EQ(driveRoleOffset(3, &active, others), 50);
    EXPECT_EQ(driveRoleOffset(3, nullptr, {}), 0);
    EXPECT_EQ(smallIcon(4, 20), 30);
    EXPECT_EQ(largeIcon(4, 20), 18);
}

// setDriveStatus returns true only when the text changes. Without a status the address and
// description are shown, and a robot name stands in for the description.
TEST(DriveManager, StatusTextsInTheLargeIconView) {
    DriveRecord d;
    d.description = "Quelto QR-1";
    EXPECT_TRUE(setDriveStatus(d, "作成中"));
    EXPECT_FALSE(setDriveStatus(d, "作成中"));
    EXPECT_EQ(largeIconStatusText(d), "作成中 (Quelto QR-1)");
    setDriveStatus(d, "");
    EXPECT_EQ(largeIconStatusText(d), "Host:0 ID:0 Quelto QR-1");
    d.robotSlot = 1;
    d.robotName = "Bin 1";
    EXPECT_EQ(largeIconStatusText(d), "Bin 1");
    setDriveStatus(d, "Not ready");
    EXPECT_EQ(largeIconStatusText(d), "Not ready (Bin 1)");
    EXPECT_EQ(drivePaneText(d, false), "Bin 1");
}

TEST(DriveManager, SpeedListMergesTheDrivesLists) {
    FakeEngine e = mixedBus();
    auto list = buildDriveList(e, int32_t(e.drives.size()), nullptr);
    // Drive 2's writing speeds 24, 16, 8 and rewriting speeds 10, 4 are merged, highest first,
    // after Max.
    auto items = speedList(e, list.drives, 2);
    std::vector<std::string> texts;
    for (const auto& i : items) texts.push_back(i.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"Max", "24x", "16x", "10x", "8x", "4x"}));
    EXPECT_EQ(items[0].data, 0x80000000u);
    // A listed speed gives its index; an unlisted one such as 12 gives index 0, Max.
    EXPECT_EQ(selectSpeed(items, 16), 2u);
    EXPECT_EQ(selectSpeed(items, 12), 0u);
    // Drive -1 gives only Max.
    EXPECT_EQ(speedList(e, list.drives, -1).size(), 1u);
}

TEST(DriveManager, TraysMoveOnlyIdleDrivesWithTheirClassFlags) {
    FakeEngine e = mixedBus();
    auto list = buildDriveList(e, int32_t(e.drives.size()), nullptr);
    // Any non-zero usage keeps a drive out of idleDrives.
    list.drives[1].usage = 1;
    list.drives[2].usage = 3;
    list.drives[3].usage = 2;
    int selected[] = {0, 1, 2, 3};
    EXPECT_EQ(idleDrives(list.drives, selected), (std::vector<int>{0, 2}));
    // The special-tray class changes drive 0's eject move. Each eject does test, lock and move,
    // while a load does test and move without a lock.
    list.drives[0].driveClass = kClassSpecialTray;
    ejectDrive(e, 7, list.drives[0]);
    ejectDrive(e, 7, list.drives[2]);
    loadDrive(e, 7, list.drives[2]);
    // 0x80000001 is the value the disc-wait tests name kEject.
    EXPECT_EQ(e.calls, (std::vector<std::string>{"test 0", "lock 0 0", "move 0 0x1", "test 2", "lock 2 0",
                                                 "move 2 0x80000001", "test 2", "move 2 0x80000002"}));
}

TEST(DriveManager, DiscDescriptions) {
    FakeEngine e;
    e.drives.resize(1);
    DriveRecord d;
    // With the first option set, the text breaks onto a second line; with the second, block counts
    // appear in parentheses. Data counts 2 KB a block: 359849 blocks are 702.83 MB and 79:57 at 75
    // blocks a second, with seconds cut off. Audio counts 2352 bytes a block, so 9000 blocks show
    // 20.19 MB.
    struct Case {
        const char* name;
        DiscFacts disc;
        int32_t discResult;
        std::vector<TrackFacts> tracks;
        DescribeOptions options;
        int32_t usage;
        int32_t result;
        std::string text;
    } cases[] = {
        {"blank CD-R with its maker", {187, 5, 0, 0, 359849, 0, 0x611802}, 1, {}, {false, true}, 0, 1,
         "ブランクディスク (CD BB), 79:57 - 702.83MB (359849) 空き, Taiyo Yuden (OSJ 972402)"},
        {"blank CD-RW on two lines, unknown maker", {187, 6, 0, 0, 4500, 0, 0x611B00}, 1, {}, {true, false}, 0, 1,
         "ブランクディスク (CD BB), 消去可能, 1:00 - 8.79MB 空き\r\n(OSJ 972700)"},
        {"blank DVD-R shows no time", {187, 8, 0, 0, 2295104, 0, 0}, 1, {}, {}, 0, 1,
         "ブランクディスク (DVD BB), 4,482.63MB 空き"},
        {"closed data disc", {209, 4, 1, 1000, 0, 0, 0}, 1, {{1, 1, 0, 0, 1000}}, {}, 0, 1,
         "データCDMode1 ﾃﾞｨｽｸｱｯﾄﾜﾝｽ (CD D1), 1トラック, 1.95MB 使用済み"},
        {"appendable mode 2 disc in sectors", {217, 5, 2, 300000, 50000, 0, 0}, 1, {{1, 2, 0, 0, 200}, {2, 2, 0, 0, 100}},
         {false, true}, 0, 1, "データCDMode2ﾏﾙﾁｾｯｼｮﾝ(追記可能) (CD D9), 2トラック, 684KB (300000) 使用済み, 97.66MB (050000) 空き"},
        {"audio disc with its time", {162, 4, 2, 9000, 0, 0, 0}, 1, {{1, 0, 150, 0, 4500}, {1, 0, 150, 4500, 4500}}, {true, false}, 0, 1,
         "オーディオCD (CD A2), 2トラック\n2:00 - 20.19MB 使用済み"},
        {"mixed mode disc names its code", {177, 4, 1, 100, -1, 0, 0}, 1, {{1, 1, 0, 0, 100}}, {}, 0, 1,
         "Mixed Mode CD ﾃﾞｨｽｸｱｯﾄﾜﾝｽ (CD M1), 1トラック, 200KB 使用済み"},
        {"DVD counts zones and leaves out the last track of mode 69", {248, 7, 2, 0, 0, 0, 0}, 1,
         {{1, 1, 0, 0, 1024}, {2, 69, 0, 0, 999999}}, {}, 0, 1, "DVD Multiborder (追記可能) (DVD F8), 2ゾーン, 2.00MB 使用済み"},
        {"other code", {300, 99, 0, 0, 0, 0, 0}, 1, {}, {}, 0, 1, "その他のCD (12C), 0トラック, 0KB 使用済み"},
        {"unreadable track", {209, 4, 2, 0, 0, 0, 0}, 1, {{1, 1, 0, 0, 10}}, {}, 0, -10, " (ディスクが読み取り不能です)"},
        {"invalid disc", {}, -20, {}, {}, 3, -20, "無効なディスク "},
        {"not ready", {}, -6, {}, {}, 0, -6, "Not ready "},
        {"busy drive", {}, 1, {}, {}, 1, -2, " (Busy)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        e.drives[0].disc = c.disc;
        e.drives[0].discResult = c.discResult;
        e.drives[0].tracks = c.tracks;
        d.usage = c.usage;
        // Usage 1 gives -2 and Busy even with a readable disc, while an invalid disc keeps its own
        // -20.
        auto r = describeDisc(e, 1, d, c.options);
        EXPECT_EQ(r.result, c.result);
        EXPECT_EQ(r.text, c.text);
    }
}

TEST(DriveManager, SizesAndMakerTexts) {
    // Below 1024 KB the size is shown in KB with thousands separators; from 1024 KB on, in MB with
    // two decimals.
    EXPECT_EQ(formatSizeKB(0), "0KB");
    EXPECT_EQ(formatSizeKB(1023), "1,023KB");
    EXPECT_EQ(formatSizeKB(1024), "1.00MB");
    // A 4.7 GB DVD in KB stays exact beyond 32 bits of bytes.
    EXPECT_EQ(formatSizeKB(int64_t(2295104) * 2), "4,482.63MB");
    // 8 << 30 KB needs 64 bits and prints as 8,388,608.00MB.
    EXPECT_EQ(formatSizeKB(int64_t(8) << 30), "8,388,608.00MB");
    // A zero code gives no text, and an unknown maker gives only the parenthesised part.
    EXPECT_EQ(discMakerText(0), "");
    EXPECT_EQ(discMakerText(0x611809), "Taiyo Yuden (OSJ 972409)");
    EXPECT_EQ(discMakerText(0x61180A), "(OSJ 972410)");
}

}  // namespace
}  // namespace vardo::app

namespace vardo::app {
namespace {

TEST(DriveManager, ReportForTheCommandLine) {
    FakeEngine e = mixedBus();
    // One line per drive with index, address, type column, description, revision and the bracketed
    // note. The drive with no class row is not listed.
    std::string report = driveManagerReport(e, int32_t(e.drives.size()));
    EXPECT_NE(report.find(" 2  Host:0 ID:2  CD-RW  Quelto QR-4824A  1.02  [BURN-Proof, CD TEXT読み書き対応]\n"), std::string::npos)
        << report;
    EXPECT_NE(report.find(" 4  Host:1 ID:3  DVD-ROM/CD-RW (Scsi)  Combo CB-1  3.00\n"), std::string::npos) << report;
    EXPECT_EQ(report.find("ODD"), std::string::npos);
    EXPECT_NE(report.find("drives: readers 1 CD-R 1 CD-RW 2 DDCD 1 DVD-ROM 1 DVD-R 1 DVD-RW 2\n"), std::string::npos);
    FakeEngine none;
    // With no drives, the report says that neither a drive nor a recorder was found.
    report = driveManagerReport(none, 0);
    EXPECT_NE(report.find("CDまたはDVDドライブが見つかりませんでした。"), std::string::npos);
    EXPECT_NE(report.find("サポートされているレコーダが見つかりませんでした。"), std::string::npos);
}

}  // namespace
}  // namespace vardo::app

namespace vardo::app {
namespace {

TEST(DriveManager, TrayCommandShowsAndClearsStatuses) {
    FakeEngine e = mixedBus();
    auto list = buildDriveList(e, int32_t(e.drives.size()), nullptr);
    // Drive 1 is busy, so only drive 0's tray moves. The UI records, in order: status set, pauses
    // of 0 and 1000 ms, status cleared.
    list.drives[1].usage = 1;
    std::vector<std::string> shown;
    TrayUi ui{[&](int d, std::string_view t) { shown.push_back(std::to_string(d) + ":" + std::string(t)); },
              [&](int ms) { shown.push_back("pause " + std::to_string(ms)); }};
    int selected[] = {0, 1};
    EXPECT_TRUE(trayCommand(e, 7, list.drives, selected, true, ui));
    EXPECT_EQ(shown, (std::vector<std::string>{"0:トレイオープン", "pause 0", "pause 1000", "0:"}));
    EXPECT_EQ(std::count(e.calls.begin(), e.calls.end(), "move 0 0x80000001"), 1);
    EXPECT_EQ(std::count(e.calls.begin(), e.calls.end(), "move 1 0x80000001"), 0);
    int busy[] = {1};
    // A selection made only of busy drives returns false.
    EXPECT_FALSE(trayCommand(e, 7, list.drives, busy, false, ui));
}

TEST(DriveManager, QuickCheckAsksTwiceBeforeNotReady) {
    FakeEngine e;
    e.drives.resize(1);
    e.drives[0].disc = {187, 5, 0, 0, 4500, 0, 0};
    DriveRecord d;
    // A test answer of 70 is asked twice before Not ready is given; 17, the disc-wait tests'
    // kReady, lets the disc be described.
    e.drives[0].testResult = 70;
    EXPECT_EQ(quickCheckText(e, 1, d, false), "Not ready");
    EXPECT_EQ(std::count(e.calls.begin(), e.calls.end(), "test 0"), 2);
    e.drives[0].testResult = 17;
    EXPECT_EQ(quickCheckText(e, 1, d, false), "ブランクディスク (CD BB), 1:00 - 8.79MB 空き");
}

}  // namespace
}  // namespace vardo::app
