// Track lists written through the whole engine on the drive service: audio from WAV and MP3
// files decoded by the audio library, with pregaps, ISRC, MCN and CD-TEXT, on recorders of
// different classes at once; each disc is judged by outside readers and by its audio.
#include <gtest/gtest.h>

#include <cstring>

#include "mastering_calls.h"
#include "track_list_bench.h"

using namespace qo::test;

TEST_F(TrackLists, AudioFromWavAndMp3WithPregapsIsrcMcnAndCdTextOnThreeClasses) {
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(makeAlbum());
    ASSERT_NO_FATAL_FAILURE(setAlbumText(recorders[0]));
    ASSERT_NO_FATAL_FAILURE(beginAlbum(recorders, kDiscAtOnce | kCloseSession));
    // The write call returns 78, and the operation's outcome comes later from waitForEnd, which
    // must give 1; every write, copy and build in this file follows that two-step pattern.
    ASSERT_EQ(Qo_WriteTracks(ctx, 16), 78);
    ASSERT_EQ(waitForEnd(ctx), 1);
    // All three recorders got the same list, so each disc is checked alone; SCOPED_TRACE puts the
    // recorder index into any failure message.
    for (size_t d = 0; d < 3; ++d) {
        SCOPED_TRACE("recorder " + std::to_string(d));
        expectAlbum(d, recorders[d]);
    }

    // A verify pass lays the same list out as on a blank disc and reads every disc back from
    // its first block, pregaps skipped, finding each source.
    ASSERT_NO_FATAL_FAILURE(beginAlbum(recorders, kDiscAtOnce | kCloseSession | kVerify));
    ASSERT_EQ(Qo_WriteTracks(ctx, 16), 78);
    ASSERT_EQ(waitForEnd(ctx), 1);
    // After a verify pass, each drive's status is the verify result, so a disc that differs from
    // its source fails here.
    for (int32_t drive : recorders) EXPECT_EQ(Qo_GetDriveStatus(ctx, drive, nullptr, nullptr), 1) << "verify of " << drive;
}

TEST_F(TrackLists, TrackAtOnceAudioCarriesIsrcAndMcnInTheWriteParameters) {
    ASSERT_NO_FATAL_FAILURE(start());
    // 4.4 s of 44100 Hz 16-bit stereo is 44100 × 4 × 4.4 = 776160 bytes, which is 330 whole
    // 2352-byte CD audio sectors; 4 s gives 705600 bytes, or 300 sectors.
    ASSERT_TRUE(sh("sox -n -r 44100 -b 16 -c 2 a.wav synth 4.4 sine 440 && sox -n -r 44100 -b 16 -c 2 b.wav synth 4 sine 220"));
    // The raw files are the same samples with no WAV header, as little-endian signed 16-bit, so
    // they can be compared byte for byte with the exported bin.
    ASSERT_TRUE(sh("sox a.wav -t raw -e signed -b 16 -L a.raw && sox b.wav -t raw -e signed -b 16 -L b.raw"));
    const int32_t rec = recorders[2];
    // As in the other tests, disc info is read from the recorder before a track list is begun on
    // it.
    ASSERT_EQ(Qo_GetDiscInfo(ctx, rec, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
    // Thirteen digits plus the terminating zero fill the 14 bytes.
    const uint8_t catalog[14] = "4006381333931";
    ASSERT_EQ(Qo_BeginTracksCatalog(ctx, 1, &rec, 0, kTrackAtOnce | kCloseSession, catalog), 1);
    ASSERT_EQ(Qo_AddTrack(ctx, at("a.wav").c_str(), kWavTrack, 150, "USRC17607839"), 1);
    ASSERT_EQ(Qo_AddTrack(ctx, at("b.wav").c_str(), kWavTrack, 150, "USRC17607840"), 1);
    ASSERT_EQ(Qo_WriteTracks(ctx, 16), 78);
    ASSERT_EQ(waitForEnd(ctx), 1);
    ASSERT_EQ(Qo_GetDriveStatus(ctx, rec, nullptr, nullptr), 1);
    // cdrdao reads the written disc's table of contents, which must hold the catalog and both
    // ISRCs as they were passed in.
    ASSERT_TRUE(shimmed("cdrdao read-toc --device /dev/sg2 tao.toc"));
    const std::string toc = textOf(at("tao.toc"));
    for (const char* text : {"CATALOG \"4006381333931\"", "ISRC \"USRC17607839\"", "ISRC \"USRC17607840\""})
        EXPECT_NE(toc.find(text), std::string::npos) << text << " missing from\n" << toc;
    // The export is of disc(2), the disc in rec, which is recorders[2].
    ASSERT_TRUE(sh("'" + bench.helper() + "' disc export '" + disc(2) + "' --cue tao.cue"));
    // index01 gives each track's INDEX 01 block from the cue sheet, so the 150-block pregaps are
    // skipped.
    const auto starts = index01(textOf(at("tao.cue")));
    ASSERT_EQ(starts.size(), 2u);
    const std::string bin = textOf(at("tao.bin"));
    for (auto [start, raw] : {std::pair{starts[0], "a.raw"}, std::pair{starts[1], "b.raw"}}) {
        const std::string source = textOf(at(raw));
        // std::string::compare shortens the range at the end of bin, so this size check makes a
        // short bin fail here instead of comparing only part of the source.
        ASSERT_GE(bin.size(), size_t(start) * kAudioSector + source.size());
        EXPECT_TRUE(bin.compare(size_t(start) * kAudioSector, source.size(), source) == 0) << raw;
    }
}

TEST_F(TrackLists, RefusesBadCallsBeforeAnythingIsWritten) {
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(sh("sox -n -r 22050 -b 16 -c 2 slow.wav synth 5 sine 440"));
    bench.write("data.bin", std::string(1024 * 1024, 'd'));
    // No BeginTracks has been called yet, so adding a track is refused with -2.
    EXPECT_EQ(Qo_AddTrack(ctx, at("data.bin").c_str(), kMode1File, 150, ""), -2) << "no track list begun";
    ASSERT_EQ(Qo_GetDiscInfo(ctx, recorders[0], 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
    const uint8_t badCatalog[14] = "01234X6789012";
    // A letter among the digits makes the catalog invalid; -20 is the same result the bad WAV and
    // bad ISRC cases give below.
    EXPECT_EQ(Qo_BeginTracksCatalog(ctx, 1, recorders.data(), 0, kTrackAtOnce, badCatalog), -20);
    const int32_t twice[] = {recorders[0], recorders[0]};
    // The same recorder listed twice is refused with -6 before a valid list is begun on the next
    // line.
    EXPECT_EQ(Qo_BeginTracks(ctx, 2, twice, 0, kTrackAtOnce), -6) << "one recorder listed twice";
    ASSERT_EQ(Qo_BeginTracks(ctx, 1, recorders.data(), 0, kTrackAtOnce), 1);
    struct Case {
        const char* file;
        int32_t flags;
        const char* isrc;
        int32_t result;
    } cases[] = {
        {"slow.wav", kWavTrack, "", -20},            // not CD audio
        {"missing.wav", kWavTrack, "", -15},         // cannot be opened
        {"data.bin", kMode1File, "JP-ABC-26-01", -20},  // an ISRC is 12 letters and digits
        {"data.bin", kMode1File, "", 1},             // 1 MB of Mode 1: 512 blocks
    };
    // Refused adds leave the list as it was, so only the last case adds a track.
    for (const auto& c : cases)
        EXPECT_EQ(Qo_AddTrack(ctx, at(c.file).c_str(), c.flags, 150, c.isrc), c.result) << c.file << " " << c.isrc;
    int32_t session = 0, mode = 0, pregap = 0, start = 0, length = 0;
    // Track 0 is data.bin, the only track that was accepted: 1048576 / 2048 = 512 Mode 1 blocks.
    ASSERT_EQ(Qo_GetTrackInfo(ctx, 0, &session, &mode, &pregap, &start, &length), 1);
    EXPECT_EQ(mode, 1);
    EXPECT_EQ(length, 512);
    const int32_t pregaps[] = {150};
    EXPECT_EQ(Qo_SetPregaps(ctx, 1, pregaps), -14) << "a count equal to the track count";
}

TEST_F(TrackLists, CopiesOnTheFlyEqualTheirSourceDiscs) {
    bench.writeBytes("big.bin", 900 * 1024, 7);
    ASSERT_TRUE(sh("genisoimage -quiet -o src.iso big.bin"));
    ASSERT_TRUE(sh("sox -n -r 44100 -b 16 -c 2 t1.wav synth 4 sine 440 && sox -n -r 44100 -b 16 -c 2 t2.wav synth 5 sine 660"));
    bench.write("audio.toc", "CD_DA\nCATALOG \"0123456789012\"\n"
                             "CD_TEXT { LANGUAGE_MAP { 0 : EN } LANGUAGE 0 { TITLE \"Copied\" PERFORMER \"Vardo\" } }\n"
                             "TRACK AUDIO\nISRC \"JPABC2600001\"\nCD_TEXT { LANGUAGE 0 { TITLE \"One\" PERFORMER \"A\" } }\n"
                             "FILE \"t1.wav\" 0\n"
                             "TRACK AUDIO\nCD_TEXT { LANGUAGE 0 { TITLE \"Two\" PERFORMER \"B\" } }\n"
                             "PREGAP 00:02:00\nFILE \"t2.wav\" 0\n");
    // press returns the pressed disc's path, or an empty string on failure.
    const std::string data = bench.press("src.iso", "data.qodisc"), audio = bench.press("audio.toc", "audio.qodisc");
    ASSERT_FALSE(data.empty());
    ASSERT_FALSE(audio.empty());
    // The two source drives are given to start in addition to the bench's recorders, and are found
    // by name through bench.drive.
    ASSERT_NO_FATAL_FAILURE(start({{"SRCD", "PLEXTOR", "CD-R   PX-W4220T", "cd", "cd", data},
                                   {"SRCA", "PLEXTOR", "CD-R   PX-W4220T", "cd", "cd", audio}}));
    const std::string helper = "'" + bench.helper() + "' disc export ";

    // The data disc goes to one recorder; its exported image is the source image.
    const int32_t dataSource = bench.drive("SRCD");
    ASSERT_EQ(Qo_GetDiscInfo(ctx, dataSource, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
    // One recorder is given as the target; 16 is passed here as in the write calls.
    ASSERT_EQ(Qo_CopyDisc(ctx, dataSource, 1, &recorders[0], 0, 0, 16), 78);
    ASSERT_EQ(waitForEnd(ctx), 1);
    EXPECT_EQ(Qo_GetDriveStatus(ctx, recorders[0], nullptr, nullptr), 1);
    EXPECT_EQ(Qo_GetDriveStatus(ctx, dataSource, nullptr, nullptr), 1) << "the source drive read its disc";
    ASSERT_TRUE(sh(helper + "'" + disc(0) + "' --iso copy.iso"));
    // The copy must equal the source ISO byte for byte, not just its files.
    EXPECT_TRUE(textOf(at("copy.iso")) == textOf(at("src.iso")));

    // The audio disc, with its pregap, catalog, ISRC and CD-TEXT, goes to two recorders of
    // different classes; each export is the source disc's export.
    const int32_t audioSource = bench.drive("SRCA");
    const int32_t copyTo[] = {recorders[1], recorders[2]};
    // These bits ask the info call for the source's pregaps, catalog and ISRCs. The copies are
    // then compared against the source's whole cue sheet, which carries them.
    const int32_t measurePregaps = 0x2, catalog = 0x4000, isrc = 0x8000;
    ASSERT_EQ(Qo_GetDiscInfo(ctx, audioSource, measurePregaps | catalog | isrc, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr, nullptr),
              1);
    ASSERT_EQ(Qo_CopyDisc(ctx, audioSource, 2, copyTo, 0, 0, 16), 78);
    ASSERT_EQ(waitForEnd(ctx), 1);
    ASSERT_TRUE(sh(helper + "'" + audio + "' --cue source.cue"));
    for (int d : {1, 2}) {
        SCOPED_TRACE("recorder " + std::to_string(d));
        EXPECT_EQ(Qo_GetDriveStatus(ctx, recorders[size_t(d)], nullptr, nullptr), 1);
        const std::string name = "copy" + std::to_string(d);
        ASSERT_TRUE(sh(helper + "'" + disc(d) + "' --cue " + name + ".cue"));
        std::string cue = textOf(at(name + ".cue"));
        // The cue sheets differ only in the bin file name, so it is swapped out before comparing.
        // For "copy1", 5 + 4 = 9 characters covers "copy1.bin". If the name is absent, find gives
        // npos and replace throws std::out_of_range, which fails the test.
        cue.replace(cue.find(name + ".bin"), name.size() + 4, "source.bin");
        EXPECT_EQ(cue, textOf(at("source.cue")));
        // The bin files must match too, so the sample data is equal as well as the layout.
        EXPECT_TRUE(textOf(at(name + ".bin")) == textOf(at("source.bin")));
    }
}

TEST_F(TrackLists, BuiltImagesHoldTheMasteredTreeAndWriteBackAsBuilt) {
    ASSERT_NO_FATAL_FAILURE(start());
    const MasteringCalls m;
    ASSERT_TRUE(m.loaded());
    bench.writeBytes("a.bin", 300 * 1024 + 17, 3);
    bench.write("b.txt", "second file\n");
    // create returns a tree handle above zero. The two paths are temporary files placed in the
    // bench directory.
    const int32_t tree = m.create(0, 0, at("catalog.tmp").c_str(), at("cache.tmp").c_str());
    ASSERT_GT(tree, 0);
    // The folder and file calls return 1001 or more on success; the root folder is added before
    // anything placed in it.
    ASSERT_GE(m.folder(tree, "\\", 0x10, 0, 0), 1001);
    ASSERT_GE(m.folder(tree, "\\DOCS\\", 0x10, 0, 0), 1001);
    // The size passed is the file's real size, 307217 bytes, so A.BIN takes 151 sectors of 2048
    // with the last one padded.
    ASSERT_GE(m.file(tree, "\\A.BIN", at("a.bin").c_str(), 0x20, 300 * 1024 + 17, 0, 0x01D00000), 1001);
    ASSERT_GE(m.file(tree, "\\DOCS\\B.TXT", at("b.txt").c_str(), 0x20, 12, 0, 0x01D00000), 1001);

    const int32_t closedTao = kTrackAtOnce | kCloseSession;
    ASSERT_EQ(Qo_BuildImageFile(ctx, tree, at("plain.iso").c_str(), 0, "BUILT", "", "", "", closedTao), 78);
    ASSERT_EQ(waitForEnd(ctx), 1);
    // The second build restarts the image laid out by the first.
    ASSERT_EQ(Qo_BuildGlobalImage(ctx, tree, at("image.gi").c_str(), 0, "BUILT", "", "", "", closedTao | 0x100), 78);
    ASSERT_EQ(waitForEnd(ctx), 1);
    // The tree is closed only after both builds have ended.
    m.close(tree);

    ASSERT_TRUE(sh("xorriso -osirrox on -indev plain.iso -extract / tree 2>/dev/null"));
    EXPECT_TRUE(textOf(at("tree/A.BIN")) == textOf(at("a.bin")));
    EXPECT_EQ(textOf(at("tree/DOCS/B.TXT")), "second file\n");
    const std::string plain = textOf(at("plain.iso"));
    // The plain image holds only whole 2048-byte sectors.
    ASSERT_EQ(plain.size() % 2048, 0u);

    int32_t kind = 0, medium = 0, tracks = 0, used = 0;
    ASSERT_EQ(Qo_ReadImageInfo(ctx, at("image.gi").c_str(), &kind, &medium, &tracks, &used, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(kind, 211) << "a closed track-at-once Mode 1 disc";
    EXPECT_EQ(tracks, 1);
    // The global image's used-sector count matches the plain image's length, so both builds laid
    // out the same sectors.
    EXPECT_EQ(size_t(used) * 2048, plain.size());
    // The global image written to a recorder exports back as the plain image.
    ASSERT_EQ(Qo_WriteImage(ctx, 1, &recorders[0], 0, 0, 16, at("image.gi").c_str()), 78);
    ASSERT_EQ(waitForEnd(ctx), 1);
    EXPECT_EQ(Qo_GetDriveStatus(ctx, recorders[0], nullptr, nullptr), 1);
    // Exporting the written disc must give back exactly the plain image built from the same tree.
    ASSERT_TRUE(sh("'" + bench.helper() + "' disc export '" + disc(0) + "' --iso written.iso"));
    EXPECT_TRUE(textOf(at("written.iso")) == plain);
}

TEST_F(TrackLists, ASecondSessionJoinsADiscWrittenInAnEarlierRun) {
    ASSERT_NO_FATAL_FAILURE(start());
    const MasteringCalls m;
    ASSERT_TRUE(m.loaded());
    const int32_t rec = recorders[1];
    bench.writeBytes("old.bin", 700 * 1024, 11);
    bench.writeBytes("new.bin", 500 * 1024, 12);

    // The first run writes one file track-at-once and leaves the disc open.
    const int32_t first = m.create(0, 0, at("c1.tmp").c_str(), at("k1.tmp").c_str());
    ASSERT_GE(m.folder(first, "\\", 0x10, 0, 0), 1001);
    ASSERT_GE(m.file(first, "\\OLD.BIN", at("old.bin").c_str(), 0x20, 700 * 1024, 0, 0x01D00000), 1001);
    ASSERT_EQ(Qo_GetDiscInfo(ctx, rec, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
    // Without kCloseSession the disc stays open, so a later session can be appended.
    ASSERT_EQ(Qo_WriteMastered(ctx, 1, &rec, 0, kTrackAtOnce | 0x4, 16, first, 0, "FIRST", "", "", ""), 78);
    ASSERT_EQ(waitForEnd(ctx), 1);
    ASSERT_EQ(Qo_GetDriveStatus(ctx, rec, nullptr, nullptr), 1);
    m.close(first);

    // A later run finds the open disc, imports its session, adds a file and appends a session.
    const int32_t later = Qo_NewContext();
    ASSERT_GT(later, 0);
    int32_t kind = 0;
    ASSERT_EQ(Qo_GetDiscInfo(later, rec, 0, &kind, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(kind, 216) << "an open Mode 1 multisession disc";
    const int32_t second = m.create(0, 0, at("c2.tmp").c_str(), at("k2.tmp").c_str());
    ASSERT_GE(m.folder(second, "\\", 0x10, 0, 0), 1001);
    // The earlier session is imported after the root folder exists and before NEW.BIN is added, so
    // the new session's tree holds both files.
    ASSERT_GE(Qo_ImportSession(later, second, rec, 0, 0), 1);
    ASSERT_GE(m.file(second, "\\NEW.BIN", at("new.bin").c_str(), 0x20, 500 * 1024, 0, 0x01D00000), 1001);
    int32_t total = 0;
    // NEW.BIN alone is 512000 / 2048 = 250 sectors, so a total above 250 shows the file system was
    // counted as well.
    ASSERT_GE(Qo_LayoutNextSession(later, 0, &rec, second, "SECOND", "", "", "", kTrackAtOnce, 0, &total), 1001);
    EXPECT_GT(total, 250) << "the new file and the file system";
    ASSERT_EQ(Qo_WriteMastered(later, 1, &rec, 0, kTrackAtOnce | kCloseSession | 0x100, 16, second, 0, "SECOND", "", "", ""),
              78);
    ASSERT_EQ(waitForEnd(later), 1);
    EXPECT_EQ(Qo_GetDriveStatus(later, rec, nullptr, nullptr), 1);
    m.close(second);
    Qo_FreeContext(later);

    ASSERT_TRUE(shimmed("cd-info --no-header --no-device-info --no-cddb /dev/sr1 > toc.txt 2>&1"));
    const std::string toc = textOf(at("toc.txt"));
    // cd-info lists one line per track, so entries for tracks 1 and 2 show both sessions' tracks.
    EXPECT_NE(toc.find("  1: "), std::string::npos) << toc;
    EXPECT_NE(toc.find("  2: "), std::string::npos) << toc;
    ASSERT_TRUE(sh("'" + bench.helper() + "' disc info '" + disc(1) + "' > disc.txt"));
    EXPECT_NE(textOf(at("disc.txt")).find("2 session(s)"), std::string::npos) << textOf(at("disc.txt"));
    // The last session's file system holds the new file and the old one, each intact.
    ASSERT_TRUE(shimmed("xorriso -osirrox on -indev /dev/sr1 -extract / tree > x.txt 2>&1")) << textOf(at("x.txt"));
    EXPECT_TRUE(textOf(at("tree/OLD.BIN")) == textOf(at("old.bin")));
    EXPECT_TRUE(textOf(at("tree/NEW.BIN")) == textOf(at("new.bin")));
    // So does the export of the second session, read from where that session starts.
    ASSERT_EQ(Qo_GetDiscInfo(ctx, rec, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
    int32_t session = 0, start = 0;
    // Track index 1 is the second track; its start is the first block of the second session.
    ASSERT_EQ(Qo_GetTrackInfo(ctx, 1, &session, nullptr, nullptr, &start, nullptr), 1);
    EXPECT_EQ(session, 2);
    ASSERT_TRUE(sh("'" + bench.helper() + "' disc export '" + disc(1) + "' --iso ms.iso"));
    // isoinfo's -N gives the session's start block, because that session's file system records
    // addresses counted from the start of the disc.
    ASSERT_TRUE(sh("isoinfo -i ms-s2.iso -N " + std::to_string(start) + " -f > files.txt 2>&1"));
    const std::string files = textOf(at("files.txt"));
    EXPECT_NE(files.find("/OLD.BIN;1"), std::string::npos) << files;
    EXPECT_NE(files.find("/NEW.BIN;1"), std::string::npos) << files;
}

TEST_F(TrackLists, AnUnreadableSourceDiscEndsTheCopyWithItsReadFailure) {
    bench.writeBytes("big.bin", 900 * 1024, 7);
    ASSERT_TRUE(sh("genisoimage -quiet -o src.iso big.bin"));
    const std::string data = bench.press("src.iso", "data.qodisc");
    ASSERT_FALSE(data.empty());
    ASSERT_NO_FATAL_FAILURE(start({{"SRCD", "PLEXTOR", "CD-R   PX-W4220T", "cd", "cd", data}}));
    const int32_t source = bench.drive("SRCD");
    ASSERT_EQ(Qo_GetDiscInfo(ctx, source, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
    // The fault is set after the source's disc info is read, so the copy itself meets the read
    // failure.
    ASSERT_TRUE(bench.fault("SRCD", "medium-error=200"));
    ASSERT_EQ(Qo_CopyDisc(ctx, source, 2, recorders.data(), 0, 0, 16), 78);
    const int32_t status = waitForEnd(ctx);
    // The copy must end with a negative status other than -24, and the same status is reported for
    // the source drive and for both recorders.
    EXPECT_LT(status, 0) << "the read failure, not success";
    EXPECT_NE(status, -24);
    EXPECT_EQ(Qo_GetDriveStatus(ctx, source, nullptr, nullptr), status);
    for (int d = 0; d < 2; ++d) {
        EXPECT_EQ(Qo_GetDriveStatus(ctx, recorders[size_t(d)], nullptr, nullptr), status) << "recorder " << d;
        ASSERT_TRUE(sh("'" + bench.helper() + "' disc info '" + disc(d) + "' > info.txt"));
        // Both recorders must still be blank, so the failure came before any write reached them.
        EXPECT_NE(textOf(at("info.txt")).find("blank"), std::string::npos) << textOf(at("info.txt"));
    }
}
