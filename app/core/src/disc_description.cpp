// The one-line or multi-line description of the disc in a drive.
#include <cstdio>

#include "vardo/app/drive_manager.h"
#include "vardo/app/image_files.h"
#include "vardo/base/format_message.h"

namespace vardo::app {

namespace {

// Pairs a disc-kind code with its Japanese label; discKindText searches the table linearly.
struct KindText {
    int32_t code;
    std::string_view text;
};

// A code missing from this table is described as "その他のCD".
constexpr KindText kKindTexts[] = {
    {161, "オーディオCD(追記不可)"},
    {162, "オーディオCD"},
    {163, "オーディオCD"},
    {164, "CD-Extra"},
    {165, "オーディオCD ﾄﾗｯｸｱｯﾄﾜﾝｽ"},
    {177, "Mixed Mode CD ﾃﾞｨｽｸｱｯﾄﾜﾝｽ"},
    {178, "Mixed Mode CD ﾄﾗｯｸｱｯﾄﾜﾝｽ"},
    {179, "Kodak Portfolio Photo CD"},
    {180, "VideoCD"},
    {181, "CD-i"},
    {182, "ゲーム機用CD"},
    {187, "ブランクディスク"},
    {209, "データCDMode1 ﾃﾞｨｽｸｱｯﾄﾜﾝｽ"},
    {210, "Kodak Photo CD"},
    {211, "データCDMode1ﾏﾙﾁｾｯｼｮﾝ(追記不可)"},
    {212, "データCDMode2ﾏﾙﾁｾｯｼｮﾝ(追記不可)"},
    {213, "データCDMode2 ﾃﾞｨｽｸｱｯﾄﾜﾝｽ"},
    {214, "パケットライティング(独自形式)"},
    {215, "Packet Writing/UDF"},
    {216, "データCDMode1ﾏﾙﾁｾｯｼｮﾝ(追記可能)"},
    {217, "データCDMode2ﾏﾙﾁｾｯｼｮﾝ(追記可能)"},
    {241, "DVD (追記不可)"},
    {243, "DVD Multiborder (追記不可)"},
    {248, "DVD Multiborder (追記可能)"},
};

// Disc manufacturers by the first frame digit of the lead-in start (keys mmssf0 to mmssf9).
// Only rows confirmed from published disc identification codes are listed.
struct MakerRange {
    // Each row covers the keys from firstKey to firstKey + 9, as matched in discMakerText.
    int32_t firstKey;
    std::string_view name;
};
constexpr MakerRange kMakers[] = {
    {972400, "Taiyo Yuden"},
};

// Same code as the blank-disc row of kKindTexts; describeFacts shows only free space for it.
constexpr int32_t kBlankDisc = 187;

// Unlisted media give an empty word, and describeFacts then leaves out the word and its space.
std::string_view mediumWord(int32_t medium) {
    if (medium >= 4 && medium <= 6) return "CD";
    if ((medium >= 7 && medium <= 9) || medium == 29 || medium == 30) return "DVD";
    if (medium >= 88 && medium <= 90) return "DDCD";
    return "";
}

// Codes 177 to 182 print as M followed by the character code - 128, so 177 becomes "M1" and 182
// becomes "M6". Any other code prints as upper-case hex, e.g. 209 becomes "D1".
std::string kindCode(int32_t code) {
    char buf[16];
    if (code >= 177 && code <= 182) std::snprintf(buf, sizeof buf, "M%c", char(code - 128));
    else std::snprintf(buf, sizeof buf, "%X", unsigned(code));
    return buf;
}

// At 75 sectors a second, there are 4500 sectors a minute, so 270000 sectors become "60:00".
std::string minutesSeconds(int64_t sectors) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%lld:%02lld", (long long)(sectors / 4500), (long long)((sectors % 4500) / 75));
    return buf;
}

// Pads to six digits after a space, so 1234 becomes " (001234)".
std::string sectorsText(int64_t sectors) {
    char buf[32];
    std::snprintf(buf, sizeof buf, " (%06lld)", (long long)sectors);
    return buf;
}

bool isAudioDisc(int32_t code) { return code >= 161 && code <= 165; }
bool isDvdZoneDisc(int32_t code) { return code == 241 || code == 243 || code == 248; }
bool isRewritableMedium(int32_t m) { return m == 6 || m == 9 || m == 89; }

// KB of a track by its sector mode: audio 2352, Mode 1 2048, Mode 2 2336 bytes.
int64_t trackKB(int32_t mode, int64_t length) {
    switch (mode) {
    // Bytes per sector divided by 1024, reduced: 2352 gives 147/64 and 2336 gives 73/32. So 1000
    // audio sectors give 2296 KB, truncated.
    case 0: return length * 147 / 64;
    case 2: return length * 73 / 32;
    default: return length * 2;
    }
}

void describeFacts(DriveEngine& engine, int32_t ctx, DescribeOptions o, DiscDescription& out);

}  // namespace

// A comma goes before each digit whose remaining count is a multiple of 3, so 1234567 becomes
// "1,234,567"; the sign is put back in front.
std::string groupThousands(long long v) {
    std::string digits = std::to_string(v < 0 ? -v : v), out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return v < 0 ? "-" + out : out;
}

std::string_view discKindText(int32_t code) {
    for (const auto& k : kKindTexts)
        if (k.code == code) return k.text;
    return "その他のCD";
}

// Below 1024 the value is shown in KB; above that, in MB with hundredths rounded half up. Example:
// 1536 KB gives (153600 + 512) / 1024 = 150, shown as "1.50MB".
std::string formatSizeKB(int64_t kb) {
    if (kb < 1024) return groupThousands(kb) + "KB";
    long long hundredths = (kb * 100 + 512) / 1024;
    char frac[8];
    std::snprintf(frac, sizeof frac, ".%02lld", hundredths % 100);
    return groupThousands(hundredths / 100) + frac + "MB";
}

// leadIn packs minute, second and frame into bytes 2, 1 and 0, and the key joins them as decimal
// pairs: 1, 2, 3 gives key 10203 and "(OSJ 010203)". A zero leadIn gives an empty string, and if
// several rows match, the last one wins.
std::string discMakerText(int32_t leadIn) {
    if (leadIn == 0) return "";
    int m = (leadIn >> 16) & 0xFF, s = (leadIn >> 8) & 0xFF, f = leadIn & 0xFF;
    int32_t key = m * 10000 + s * 100 + f;
    std::string out;
    for (const auto& r : kMakers)
        if (key >= r.firstKey && key <= r.firstKey + 9) out = std::string(r.name) + " ";
    char code[32];
    std::snprintf(code, sizeof code, "(OSJ %02d%02d%02d)", m, s, f);
    return out + code;
}

std::string quickCheckText(DriveEngine& engine, int32_t ctx, const DriveRecord& d, bool sizesInSectors) {
    // testDrive is asked at most twice; the second call happens only when the first did not answer
    // 17.
    constexpr int32_t kReady = 17;
    // A first answer other than ready (a changed disc, a drive spinning up) is asked again.
    if (engine.testDrive(ctx, d.engineDrive) != kReady && engine.testDrive(ctx, d.engineDrive) != kReady)
        return "Not ready";
    // A quick check always uses the single-line form.
    return describeDisc(engine, ctx, d, {false, sizesInSectors}).text;
}

DiscDescription describeDisc(DriveEngine& engine, int32_t ctx, const DriveRecord& d, DescribeOptions o) {
    DiscDescription out;
    // A drive busy with other commands is not queried; the result is -2.
    if (!d.idleForCommands()) {
        out.result = -2;
        out.text = " (Busy)";
        return out;
    }
    // The result of testDrive is ignored here; getDiscInfo alone decides, and -20 or -13 count as
    // an invalid disc.
    engine.testDrive(ctx, d.engineDrive);
    out.result = engine.getDiscInfo(ctx, d.engineDrive, 0, out.facts);
    if (out.result != 1) {
        out.text = (out.result == -20 || out.result == -13) ? "無効なディスク " : "Not ready ";
        return out;
    }
    describeFacts(engine, ctx, o, out);
    return out;
}

DiscDescription describeImage(DriveEngine& engine, int32_t ctx, const std::string& imageFile, DescribeOptions o) {
    DiscDescription out;
    out.result = engine.readImageInfo(ctx, imageFile, out.facts);
    if (out.result != 1) {
        // -15: the file cannot be opened; -20, -21: not a global image, or a damaged one.
        out.text = out.result == -15 ? formatMessage(kMsgImageFileMissing, {imageFile}) : std::string(kMsgNotAnImage);
        return out;
    }
    describeFacts(engine, ctx, o, out);
    return out;
}

namespace {

// Starts with the kind label, medium word and kind code, then adds either a blank disc's free
// space or the totals of a written disc.
void describeFacts(DriveEngine& engine, int32_t ctx, DescribeOptions o, DiscDescription& out) {
    DiscFacts& f = out.facts;
    std::string word(mediumWord(f.medium));
    std::string t = std::string(discKindText(f.discKind)) + " (" + (word.empty() ? "" : word + " ") +
                    kindCode(f.discKind) + "), ";
    if (isRewritableMedium(f.medium)) t += "消去可能, ";
    const int64_t freeSectors = f.freeSectors;
    if (f.discKind == kBlankDisc) {
        // Media 8 and 9 get no minutes:seconds; free space in KB is the sector count times 2,
        // because a sector holds 2048 bytes.
        if (f.medium != 8 && f.medium != 9) t += minutesSeconds(freeSectors) + " - ";
        t += formatSizeKB(freeSectors * 2);
        if (o.sizesInSectors) t += sectorsText(freeSectors);
        t += " 空き";
        // The blank capacity is recorded in the field that matches the medium word; it stays unset
        // for an unlisted medium.
        if (word == "CD") out.blankCapacityCD = f.freeSectors;
        else if (word == "DDCD") out.blankCapacityDDCD = f.freeSectors;
        else if (word == "DVD") out.blankCapacityDVD = f.freeSectors;
        std::string maker = discMakerText(f.leadInStart);
        if (!maker.empty()) t += (o.multiLine ? "\r\n" : ", ") + maker;
        out.text = t;
        return;
    }
    int64_t dataKB = 0;
    // Sums the KB of each track by its mode. One failed track query ends the whole description
    // with -10, and a blank (69) last track adds nothing.
    for (int32_t i = 0; i < f.trackCount; ++i) {
        TrackFacts tf;
        if (engine.getTrackInfo(ctx, i, tf) != 1) {
            out.result = -10;
            out.text = " (ディスクが読み取り不能です)";
            return;
        }
        if (i == f.trackCount - 1 && tf.mode == 69) break;
        dataKB += trackKB(tf.mode, tf.length);
    }
    // The count shown is always trackCount, even when a blank last track was left out of the size.
    t += formatMessage(isDvdZoneDisc(f.discKind) ? "%1ゾーン" : "%1トラック", {std::to_string(f.trackCount)});
    t += o.multiLine ? "\n" : ", ";
    bool audio = isAudioDisc(f.discKind);
    // Audio discs also show the used time; the KB figure comes from the track sum, and the sector
    // figure from usedSectors.
    if (audio) t += minutesSeconds(f.usedSectors) + " - ";
    t += formatSizeKB(dataKB);
    if (o.sizesInSectors) t += sectorsText(f.usedSectors);
    t += " 使用済み";
    // Both 0 and -1 mean no free space is shown.
    if (f.freeSectors != 0 && f.freeSectors != -1) {
        t += ", ";
        t += audio ? minutesSeconds(freeSectors) : formatSizeKB(freeSectors * 2);
        if (o.sizesInSectors) t += sectorsText(freeSectors);
        t += " 空き";
    }
    out.text = t;
}

}  // namespace

}  // namespace vardo::app
