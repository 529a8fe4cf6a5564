// CD-TEXT blocks checked against libcdio's decoder in both directions, and the pack layout
// rules a recorder's lead-in depends on.
#include <gtest/gtest.h>

#include <cdio/cdtext.h>
#include <cdio/cdio.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "cdtext/cdtext.h"

using namespace qo::cdtext;

namespace {

struct CdioText {
    std::unique_ptr<cdtext_t, void (*)(cdtext_t*)> handle{cdtext_init(), cdtext_destroy};
    explicit CdioText(std::vector<uint8_t> packs) {
        EXPECT_EQ(cdtext_data_init(handle.get(), packs.data(), packs.size()), 0);
    }
    std::string get(cdtext_field_t field, int track) const {
        const char* s = cdtext_get_const(handle.get(), field, static_cast<track_t>(track));
        return s ? s : "";
    }
};

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find("\r\n", pos);
        EXPECT_NE(end, std::string::npos) << "every line ends with CR LF";
        if (end == std::string::npos) break;
        out.push_back(text.substr(pos, end - pos));
        pos = end + 2;
    }
    return out;
}

std::vector<uint8_t> packsFrom(const std::vector<uint8_t>& block) {
    return {block.begin() + kHeaderSize, block.end()};
}

std::vector<uint8_t> withHeader(const std::vector<uint8_t>& packs) {
    // Sized once and filled: GCC 12 mistakes an insert after a four-byte list for an overflow.
    std::vector<uint8_t> block(4 + packs.size(), 0);
    block[0] = static_cast<uint8_t>((packs.size() + 2) >> 8);
    block[1] = static_cast<uint8_t>(packs.size() + 2);
    std::copy(packs.begin(), packs.end(), block.begin() + 4);
    return block;
}

std::vector<uint8_t> pack(uint8_t type, uint8_t track, uint8_t seq, uint8_t charPos, std::string_view text) {
    std::vector<uint8_t> p{type, track, seq, charPos};
    for (size_t i = 0; i < kPackTextBytes; ++i) p.push_back(i < text.size() ? static_cast<uint8_t>(text[i]) : 0);
    p.push_back(0);  // readers of the format 5 reply do not rely on the check word
    p.push_back(0);
    return p;
}

}  // namespace

TEST(CdTextCrc, MatchesTheStandardCheckWord) {
    // CRC-16/XMODEM of "123456789" is 0x31C3; CD-TEXT stores it inverted.
    const std::string nine = "123456789";
    EXPECT_EQ(packCrc({reinterpret_cast<const uint8_t*>(nine.data()), nine.size()}), 0xCE3C);
    // Size-information packs as read from a pressed disc, check words included.
    const uint8_t pressed[3][18] = {
        {0x8F, 0x00, 0x2B, 0x00, 0x01, 0x01, 0x0D, 0x03, 0x0C, 0x0C, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x7B, 0x3D},
        {0x8F, 0x01, 0x2C, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x12, 0x03, 0x2D, 0x00, 0x00, 0x00, 0xDA, 0xB7},
        {0x8F, 0x02, 0x2D, 0x00, 0x00, 0x00, 0x00, 0x00, 0x09, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x6A, 0x24}};
    for (const auto& p : pressed) EXPECT_TRUE(packCrcValid(std::span<const uint8_t, 18>(p, 18)));
}

TEST(CdTextBuild, DecodesInLibcdioToTheSameTexts) {
    struct Case { std::string titles, performers, composers; };
    const Case cases[] = {
        {"Disc Title Long Enough\r\nFirst Track Title\r\nSecond Track Title\r\n",
         "The Performers Name\r\nPerformer of track one\r\nPerformer of track two\r\n", ""},
        // Latin-1 characters survive, lines may end with a bare LF, the last line needs no break.
        {"Chansons d'\xC3\xA9t\xC3\xA9 compl\xC3\xA8tes\nL'\xC3\xA9t\xC3\xA9 indien suite\nMa\xC3\xAEtre du monde",
         "", "Composer of the whole disc\r\nComposer for track one\r\nComposer for track two\r\n"},
    };
    for (const auto& c : cases) {
        auto built = buildBlock(c.titles, c.performers, c.composers);
        ASSERT_EQ(built.result, BuildResult::ok);
        CdioText cdio(packsFrom(built.block));
        const std::pair<const std::string*, cdtext_field_t> kinds[] = {
            {&c.titles, CDTEXT_FIELD_TITLE}, {&c.performers, CDTEXT_FIELD_PERFORMER}, {&c.composers, CDTEXT_FIELD_COMPOSER}};
        for (const auto& [text, field] : kinds) {
            std::string normalised = *text;
            for (size_t p = 0; (p = normalised.find("\r\n", p)) != std::string::npos;) normalised.erase(p, 1);
            std::vector<std::string> expected;
            for (size_t p = 0; p < normalised.size();) {
                size_t e = normalised.find('\n', p);
                if (e == std::string::npos) e = normalised.size();
                expected.push_back(normalised.substr(p, e - p));
                p = e + 1;
            }
            for (size_t t = 0; t < expected.size(); ++t) EXPECT_EQ(cdio.get(field, static_cast<int>(t)), expected[t]) << t;
            const uint8_t type = field == CDTEXT_FIELD_TITLE ? kTitle : field == CDTEXT_FIELD_PERFORMER ? kPerformer : kComposer;
            auto ours = linesOf(decodeText(built.block, type, 2));
            if (expected.empty()) EXPECT_TRUE(ours.empty());
            else EXPECT_EQ(ours, expected);
        }
    }
}

TEST(CdTextBuild, PackLayoutRules) {
    // Two title lines and nothing else: title packs only, and the size information says so.
    auto built = buildBlock("Disc\r\nTrack\r\n", "", "");
    ASSERT_EQ(built.result, BuildResult::ok);
    EXPECT_EQ(built.block[0] * 256 + built.block[1], static_cast<int>(built.block.size() - 2));
    auto packs = packsFrom(built.block);
    ASSERT_EQ(packs.size(), 4 * kPackSize);  // "Disc\0Track\0" fits one pack, then three size packs
    EXPECT_EQ(packs[0], kTitle);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(packs[i * kPackSize + 2], i) << "sequence numbers run over the whole block";
        EXPECT_TRUE(packCrcValid(std::span<const uint8_t, 18>(packs.data() + i * kPackSize, 18)));
    }
    const uint8_t* info0 = packs.data() + kPackSize + 4;
    EXPECT_EQ(packs[kPackSize], kSizeInfo);
    EXPECT_EQ(info0[1], 1);  // first track
    EXPECT_EQ(info0[2], 1);  // last track
    EXPECT_EQ(info0[4], 1);  // title packs
    EXPECT_EQ(info0[5], 0);  // performer packs
    EXPECT_EQ(info0[7], 0);  // composer packs
    const uint8_t* info1 = packs.data() + 2 * kPackSize + 4;
    EXPECT_EQ(info1[7], 3);  // size packs
    EXPECT_EQ(info1[8], 3);  // last sequence number of block 0

    // Character positions: a 14-character string's second pack starts at its 12th character;
    // a 40-character one's third pack is capped at 15.
    struct Case { std::string disc; std::vector<std::pair<int, int>> trackAndPosition; };
    const Case cases[] = {
        {"ABCDEFGHIJKLMN", {{0, 0}, {0, 12}}},
        {std::string(40, 'x'), {{0, 0}, {0, 12}, {0, 15}, {0, 15}}},
        // the pack after the disc string starts inside track 1's string, at its third character
        {"ABCDEFGHI", {{0, 0}, {1, 2}}},
    };
    for (const auto& c : cases) {
        auto b = buildBlock(c.disc + "\r\nTrack one name\r\n", "", "");
        ASSERT_EQ(b.result, BuildResult::ok);
        for (size_t i = 0; i < c.trackAndPosition.size(); ++i) {
            const uint8_t* p = b.block.data() + kHeaderSize + i * kPackSize;
            EXPECT_EQ(p[1], c.trackAndPosition[i].first) << c.disc << " pack " << i;
            EXPECT_EQ(p[3], c.trackAndPosition[i].second) << c.disc << " pack " << i;
        }
    }
}

TEST(CdTextBuild, EmptyAndOversizedTexts) {
    EXPECT_EQ(buildBlock("", "", "").result, BuildResult::empty);
    // 256 packs is all a block can number: one text of 2574 bytes fits, two do not.
    std::string huge;
    for (int t = 0; t < 99; ++t) huge += std::string(25, 'a' + t % 26) + "\r\n";
    EXPECT_EQ(buildBlock(huge, "", "").result, BuildResult::ok);
    EXPECT_EQ(buildBlock(huge, huge, "").result, BuildResult::tooLong);
    std::string tooManyTracks;
    for (int t = 0; t < 101; ++t) tooManyTracks += "t\r\n";
    EXPECT_EQ(buildBlock(tooManyTracks, "", "").result, BuildResult::tooLong);
}

TEST(CdTextDecode, HandMadeBlockReadsLikeLibcdio) {
    // A block laid out by hand the way pressing plants do: strings share packs, a pack's track
    // number is that of its first character, performers follow titles, size packs at the end.
    std::vector<uint8_t> packs;
    auto add = [&](std::vector<uint8_t> p) { packs.insert(packs.end(), p.begin(), p.end()); };
    const std::string titles = std::string("Greatest Hits Vol. 2") + '\0' + "Opening Number" + '\0' +
                               "Closing Number Long" + '\0';
    const std::string performers = std::string("Orchestra of Nowhere") + '\0' + "Soloist Number One" + '\0' +
                                   "Soloist Number Two" + '\0';
    uint8_t seq = 0;
    auto addText = [&](uint8_t type, const std::string& stream, std::vector<int> starts) {
        int count = 0;
        for (size_t off = 0; off < stream.size(); off += 12) {
            int track = 0;
            while (track + 1 < static_cast<int>(starts.size()) && starts[track + 1] <= static_cast<int>(off)) ++track;
            const int pos = std::min<int>(static_cast<int>(off) - starts[track], 15);
            add(pack(type, static_cast<uint8_t>(track), seq++, static_cast<uint8_t>(pos), std::string_view(stream).substr(off, 12)));
            ++count;
        }
        return count;
    };
    const int titlePacks = addText(0x80, titles, {0, 21, 36});
    const int performerPacks = addText(0x81, performers, {0, 21, 40});
    const uint8_t lastSeq = static_cast<uint8_t>(seq + 2);
    const std::string info0{'\0', 1, 2, 0, static_cast<char>(titlePacks), static_cast<char>(performerPacks), 0, 0, 0, 0, 0, 0};
    const std::string info1{0, 0, 0, 0, 0, 0, 0, 3, static_cast<char>(lastSeq), 0, 0, 0};
    const std::string info2{0, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0};
    add(pack(0x8F, 0, seq++, 0, info0));
    add(pack(0x8F, 1, seq++, 0, info1));
    add(pack(0x8F, 2, seq++, 0, info2));

    CdioText cdio(packs);
    const auto block = withHeader(packs);
    const auto ourTitles = linesOf(decodeText(block, kTitle, 2));
    const auto ourPerformers = linesOf(decodeText(block, kPerformer, 2));
    ASSERT_EQ(ourTitles.size(), 3u);
    ASSERT_EQ(ourPerformers.size(), 3u);
    for (int t = 0; t <= 2; ++t) {
        EXPECT_EQ(ourTitles[t], cdio.get(CDTEXT_FIELD_TITLE, t)) << t;
        EXPECT_EQ(ourPerformers[t], cdio.get(CDTEXT_FIELD_PERFORMER, t)) << t;
    }
    EXPECT_EQ(ourTitles[1], "Opening Number");
    EXPECT_EQ(decodeText(block, kComposer, 2), "");
    // A fourth track has no title: the performers' strings must not stand in for it.
    EXPECT_EQ(linesOf(decodeText(block, kTitle, 3)).at(3), "");
}

TEST(CdTextDecode, TabRepeatsThePreviousString) {
    const std::string stream = std::string("Album") + '\0' + "Song A" + '\0' + "Song B" + '\0' + "\t" + '\0';
    std::vector<uint8_t> packs;
    for (size_t off = 0, seq = 0; off < stream.size(); off += 12, ++seq) {
        auto p = pack(0x80, 0, static_cast<uint8_t>(seq), 0, std::string_view(stream).substr(off, 12));
        packs.insert(packs.end(), p.begin(), p.end());
    }
    EXPECT_EQ(decodeText(withHeader(packs), kTitle, 4), "Album\r\nSong A\r\nSong B\r\nSong B\r\n\r\n");
}

TEST(CdTextDecode, RepliesThatLieAboutTheirLength) {
    auto built = buildBlock("Disc title text\r\nTrack title text\r\n", "", "");
    ASSERT_EQ(built.result, BuildResult::ok);
    const auto& block = built.block;
    struct Case { const char* what; std::vector<uint8_t> reply; bool hasPacks; };
    auto claiming = [&](size_t claimed, size_t kept) {
        std::vector<uint8_t> r(block.begin(), block.begin() + std::min(kept, block.size()));
        if (r.size() >= 2) { r[0] = static_cast<uint8_t>(claimed >> 8); r[1] = static_cast<uint8_t>(claimed); }
        return r;
    };
    const Case cases[] = {
        {"header only", claiming(2, 4), false},
        {"too short for a header", claiming(0xFFFF, 3), false},
        {"claims 64 KiB, holds one pack", claiming(0xFFFF, kHeaderSize + kPackSize), true},
        {"claims 64 KiB, holds part of a pack", claiming(0xFFFF, kHeaderSize + 10), false},
        {"claims less than it holds", claiming(kPackSize + 2, block.size()), true},
    };
    for (const auto& c : cases) {
        auto packs = packsOf(c.reply);
        EXPECT_EQ(packs.has_value(), c.hasPacks) << c.what;
        if (packs) {
            EXPECT_LE(packs->size() + kHeaderSize, c.reply.size()) << c.what;
            EXPECT_EQ(packs->size() % kPackSize, 0u) << c.what;
        }
        (void)decodeText(c.reply, kTitle, 99);  // must stay inside the reply (ASan)
    }
    EXPECT_EQ(decodeText(claiming(kPackSize + 2, block.size()), kTitle, 1), "Disc title t\r\n\r\n");
}

TEST(CdTextLeadIn, PacksRepeatAsSixBitSymbols) {
    auto built = buildBlock("Disc\r\nTrack\r\n", "", "");  // 4 packs = 72 bytes = one sector's worth
    ASSERT_EQ(built.result, BuildResult::ok);
    std::span<const uint8_t> packs(built.block.data() + kHeaderSize, built.block.size() - kHeaderSize);
    const size_t sectors = 3;
    auto sub = leadInSubchannel(packs, sectors);
    ASSERT_EQ(sub.size(), sectors * 96);
    // Reassemble the bytes from the symbols: they must give the packs again, cyclically.
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < sub.size(); i += 4) {
        for (size_t k = 0; k < 4; ++k) ASSERT_LT(sub[i + k], 0x40);
        bytes.push_back(static_cast<uint8_t>((sub[i] << 2) | (sub[i + 1] >> 4)));
        bytes.push_back(static_cast<uint8_t>((sub[i + 1] << 4) | (sub[i + 2] >> 2)));
        bytes.push_back(static_cast<uint8_t>((sub[i + 2] << 6) | sub[i + 3]));
    }
    for (size_t i = 0; i < bytes.size(); ++i) ASSERT_EQ(bytes[i], packs[i % packs.size()]) << i;
    // A block of five packs does not divide a sector: the cycle runs on across sectors.
    auto five = buildBlock("Disc title of twenty\r\n", "", "");
    std::span<const uint8_t> p5(five.block.data() + kHeaderSize, five.block.size() - kHeaderSize);
    ASSERT_EQ(p5.size(), 5 * kPackSize);
    auto sub5 = leadInSubchannel(p5, 2);
    const size_t firstOfSecondSector = 72 % p5.size();
    EXPECT_EQ(static_cast<uint8_t>((sub5[96] << 2) | (sub5[97] >> 4)), p5[firstOfSecondSector]);
}
