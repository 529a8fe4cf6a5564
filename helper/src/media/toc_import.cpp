// cdrdao .toc files: disc type, CATALOG, CD-TEXT (language 0), and tracks of audio
// (raw big-endian files or WAVE), MODE1, MODE1_RAW, MODE2, MODE2_FORM_MIX and MODE2_RAW
// data, with SILENCE, ZERO, PREGAP, START, INDEX, ISRC, the copy flags and raw R-W
// sub-channel (RW_RAW) after each sector of a data file.
#include <algorithm>
#include <system_error>

#include <vardo/base/atomic_file.h>

#include "cd_math.h"
#include "press.h"
#include "text_lines.h"

namespace qohelper {
namespace {

// More blocks than two DVD layers hold: no track of a pressed disc comes near it.
constexpr int64_t kLongestTrack = int64_t{1} << 23;

namespace fs = std::filesystem;

// One unit of toc text. quoted separates string literals from bare words, so a quoted "TRACK" is
// never taken as a keyword. For a string that spans lines, line is the line where it ends.
struct Token {
    std::string text;
    bool quoted = false;
    size_t line = 0;
};

// Turns the whole text into tokens: braces, colon and comma become one-character tokens, strings
// have their escapes resolved, and bare words run to a blank, brace, quote or comma. Text after //
// is skipped to the line end. The only failure is an unterminated string.
bool tokenize(std::string_view s, std::vector<Token>& out, std::string* error) {
    size_t line = 1;
    for (size_t i = 0; i < s.size();) {
        char c = s[i];
        if (c == '\n') {
            ++line;
            ++i;
        } else if (std::isspace(static_cast<unsigned char>(c))) {
            // Every blank the word reader stops at must be skipped here, or it loops.
            ++i;
        } else if (c == '/' && i + 1 < s.size() && s[i + 1] == '/') {
            while (i < s.size() && s[i] != '\n') ++i;
        } else if (c == '{' || c == '}' || c == ':' || c == ',') {
            // ':' alone separates LANGUAGE_MAP entries; inside times it is part of a word.
            out.push_back({std::string(1, c), false, line});
            ++i;
        } else if (c == '"') {
            std::string text;
            ++i;
            while (i < s.size() && s[i] != '"') {
                if (s[i] == '\\' && i + 1 < s.size()) {
                    ++i;
                    // Octal escapes (\123) as cdrdao writes them for bytes above 127.
                    if (i + 2 < s.size() && std::isdigit(static_cast<unsigned char>(s[i])) &&
                        std::isdigit(static_cast<unsigned char>(s[i + 1])) && std::isdigit(static_cast<unsigned char>(s[i + 2]))) {
                        // Three digits are read as octal, so \342 gives 3*64 + 4*8 + 2 = 226.
                        text.push_back(static_cast<char>((s[i] - '0') * 64 + (s[i + 1] - '0') * 8 + (s[i + 2] - '0')));
                        i += 3;
                        continue;
                    }
                }
                // Any other escaped byte, such as \" or \\, and every plain byte is copied as it
                // is. A newline inside a string still advances the line count.
                if (s[i] == '\n') ++line;
                text.push_back(s[i++]);
            }
            if (i >= s.size()) {
                if (error) *error = "line " + std::to_string(line) + ": unterminated string";
                return false;
            }
            ++i;
            out.push_back({std::move(text), true, line});
        } else {
            std::string word;
            while (i < s.size() && !std::isspace(static_cast<unsigned char>(s[i])) && s[i] != '{' && s[i] != '}' &&
                   s[i] != '"' && s[i] != ',') {
                // A lone ':' between blanks is a token; inside a word it belongs to a time.
                word.push_back(s[i++]);
            }
            if (word == ":") {
                out.push_back({":", false, line});
            } else {
                out.push_back({std::move(word), false, line});
            }
        }
    }
    return true;
}

// Reads the token vector from the front and never steps back. Every error is thrown as Fail and
// caught only in parse, which turns it into the error string.
class TocParser {
public:
    TocParser(std::vector<Token> tokens, fs::path folder) : t_(std::move(tokens)), folder_(std::move(folder)) {}
    std::optional<DiscPlan> parse(std::string* error);

private:
    struct Fail {
        std::string why;
    };
    const Token& peek() const {
        static const Token end{};
        return pos_ < t_.size() ? t_[pos_] : end;
    }
    bool at(std::string_view w) const { return pos_ < t_.size() && !t_[pos_].quoted && t_[pos_].text == w; }
    // Running out of tokens anywhere, including inside nested braces, throws through here.
    Token take() {
        if (pos_ >= t_.size()) throw Fail{"unexpected end of file"};
        return t_[pos_++];
    }
    void expect(std::string_view w) {
        Token k = take();
        if (k.quoted || k.text != w) throw Fail{"line " + std::to_string(k.line) + ": expected " + std::string(w)};
    }
    std::string string() {
        Token k = take();
        if (!k.quoted) throw Fail{"line " + std::to_string(k.line) + ": expected a quoted string"};
        return k.text;
    }
    // A length: "mm:ss:ff" in blocks, or a sample count (588 per block).
    int32_t length(bool samplesAllowed) {
        // A mm:ss:ff time is tried first. Otherwise a non-negative sample count is rounded up to
        // whole blocks: 588 samples give (588+587)/588 = 1 block, and 589 give 2.
        Token k = take();
        if (auto f = parseMsfText(k.text)) return *f;
        int n = 0;
        if (samplesAllowed && parseInt(k.text, n) && n >= 0) return static_cast<int32_t>((int64_t{n} + 587) / 588);
        throw Fail{"line " + std::to_string(k.line) + ": bad length " + k.text};
    }
    // Optional lengths and starts are detected this way: the next token must be an unquoted word
    // that begins with a digit.
    bool lengthNext() const {
        if (pos_ >= t_.size() || t_[pos_].quoted) return false;
        const std::string& s = t_[pos_].text;
        return !s.empty() && (std::isdigit(static_cast<unsigned char>(s[0])));
    }
    void skipBraces();
    void cdText(uint8_t track, DiscPlan& plan);
    void track(DiscPlan& plan);
    int32_t audioFile(TrackPlan& p, int32_t trackBlocks);

    std::vector<Token> t_;
    size_t pos_ = 0;
    fs::path folder_;
};

// Consumes a balanced brace group, nested groups included, and keeps none of its content.
void TocParser::skipBraces() {
    expect("{");
    int depth = 1;
    while (depth > 0) {
        Token k = take();
        if (!k.quoted && k.text == "{") ++depth;
        if (!k.quoted && k.text == "}") --depth;
    }
}

// LANGUAGE_MAP is skipped. In each LANGUAGE block, an item with a known type name followed by a
// string is kept, but only in language "0". Brace-valued items and strings after unknown names are
// skipped, and any other item is an error. track is 0 for disc-level text.
void TocParser::cdText(uint8_t track, DiscPlan& plan) {
    expect("{");
    while (!at("}")) {
        if (at("LANGUAGE_MAP")) {
            take();
            skipBraces();
        } else if (at("LANGUAGE")) {
            take();
            Token n = take();
            expect("{");
            while (!at("}")) {
                Token item = take();
                if (auto type = cdTextTypeFromName(item.text); type && peek().quoted) {
                    std::string text = string();
                    // Only block 0 is pressed; other languages are read and dropped.
                    if (n.text == "0") plan.cdText.items.push_back({*type, track, text});
                } else if (at("{")) {
                    skipBraces();
                } else if (peek().quoted) {
                    take();
                } else {
                    throw Fail{"line " + std::to_string(item.line) + ": unknown CD-TEXT item " + item.text};
                }
            }
            // Closing brace of the LANGUAGE block; the one at the end of the function closes
            // CD_TEXT.
            take();
        } else {
            throw Fail{"line " + std::to_string(peek().line) + ": unexpected " + peek().text + " in CD_TEXT"};
        }
    }
    take();
}

int32_t TocParser::audioFile(TrackPlan& p, int32_t) {
    std::string name = string();
    fs::path path = fs::path(name).is_absolute() ? fs::path(name) : folder_ / name;
    uint64_t base = 0, avail = 0;
    bool swap = true;
    std::string ext = path.extension().string();
    // The extension is lowercased, so ".WAV" also counts as a WAVE file.
    std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
    if (ext == ".wav") {
        std::string why;
        auto wd = findWaveData(path, &why);
        if (!wd) throw Fail{why};
        base = wd->offset;
        avail = wd->length;
        swap = false;
    } else {
        std::error_code ec;
        avail = fs::file_size(path, ec);
        if (ec) throw Fail{"cannot read " + path.string()};
    }
    if (!peek().quoted && peek().text.rfind('#', 0) == 0) {
        int n = 0;
        // The offset may not exceed the bytes available, so the subtraction below cannot wrap.
        if (!parseInt(take().text.substr(1), n) || n < 0 || uint64_t(n) > avail) throw Fail{"bad byte offset"};
        base += uint64_t(n);
        avail -= uint64_t(n);
    }
    int32_t startBlocks = 0;
    uint64_t startBytes = 0;
    {
        Token k = take();
        int n = 0;
        // A time start counts whole 2352-byte blocks and a number counts 4-byte samples: 00:00:10
        // gives 23520 bytes, and 1000 gives 4000 bytes.
        if (auto f = parseMsfText(k.text)) startBytes = uint64_t(*f) * 2352;
        else if (parseInt(k.text, n) && n >= 0) startBytes = uint64_t(n) * 4;
        else throw Fail{"line " + std::to_string(k.line) + ": bad start " + k.text};
        (void)startBlocks;
    }
    if (startBytes > avail) throw Fail{"start lies beyond the end of " + path.string()};
    // Without a length the rest of the region is used, and a partial last block counts as a whole
    // one: 2353 bytes left give (2353+2351)/2352 = 2 blocks.
    int32_t blocks = lengthNext() ? length(true) : static_cast<int32_t>((avail - startBytes + 2351) / 2352);
    if (blocks <= 0) throw Fail{"empty audio file region in " + path.string()};
    p.sources.push_back({path, base + startBytes, 2352, swap, blocks});
    return blocks;
}

// The mode word sets how the files store sectors and dataSize, the bytes per sector in a file.
// Items are then read until the next TRACK or the end. Sources are appended in file order, except
// PREGAP, which goes in front.
void TocParser::track(DiscPlan& plan) {
    Token modeTok = take();
    TrackPlan p;
    uint32_t dataSize = 2352;
    const std::string& m = modeTok.text;
    // For example, MODE1 files hold 2048 user bytes per sector, MODE2 and MODE2_FORM_MIX hold
    // 2336, and the *_RAW and AUDIO forms hold full 2352-byte sectors.
    if (m == "AUDIO") p.mode = TrackMode::Audio, p.storage = SectorStorage::Raw2352;
    else if (m == "MODE1") p.mode = TrackMode::Mode1, p.storage = SectorStorage::User2048, dataSize = 2048;
    else if (m == "MODE1_RAW") p.mode = TrackMode::Mode1, p.storage = SectorStorage::Raw2352;
    else if (m == "MODE2") p.mode = TrackMode::Mode2, p.storage = SectorStorage::Block2336, dataSize = 2336;
    else if (m == "MODE2_FORM_MIX") p.mode = TrackMode::Mode2Xa, p.storage = SectorStorage::Block2336, dataSize = 2336;
    else if (m == "MODE2_RAW") p.mode = TrackMode::Mode2Xa, p.storage = SectorStorage::Raw2352;
    else throw Fail{"line " + std::to_string(modeTok.line) + ": track mode " + m + " is not supported"};
    // Raw R-W (as a raw recording's export carries it) follows each sector of the track's
    // files; packed R-W would need interleaving and error correction made here.
    if (at("RW")) throw Fail{"line " + std::to_string(modeTok.line) + ": packed R-W sub-channel (RW) is not supported; RW_RAW is"};
    if (at("RW_RAW")) {
        take();
        p.keepsSubchannel = true;
    }
    // With RW_RAW each sector in a file is followed by 96 sub-channel bytes, so MODE1 with RW_RAW
    // steps 2048+96 = 2144 bytes per sector.
    const uint32_t fileBlock = dataSize + (p.keepsSubchannel ? 96 : 0);
    // Track numbers follow the order in the file and start at 1.
    const uint8_t trackNo = static_cast<uint8_t>(plan.tracks.size() + 1);
    int32_t blocks = 0;
    // Lengths add up in 32 bits: a track longer than any disc stops here.
    auto grow = [&](int32_t n) {
        // The sum is checked in 64 bits against 2^23 = 8388608 blocks before it is stored.
        if (int64_t{blocks} + n > kLongestTrack) throw Fail{"track " + std::to_string(trackNo) + " is larger than the medium can hold"};
        blocks += n;
    };
    // -1 means neither START nor PREGAP was seen; the pregap then becomes 0.
    int32_t startAt = -1;
    std::vector<int32_t> indexes;
    while (pos_ < t_.size() && !at("TRACK")) {
        Token k = take();
        const std::string& w = k.text;
        // NO COPY and NO PRE_EMPHASIS clear the flags that COPY and PRE_EMPHASIS set. Any other
        // word after NO is an error.
        if (w == "NO") {
            Token what = take();
            if (what.text == "COPY") p.copyPermitted = false;
            else if (what.text == "PRE_EMPHASIS") p.preEmphasis = false;
            else throw Fail{"line " + std::to_string(k.line) + ": NO " + what.text + "?"};
        } else if (w == "COPY") {
            p.copyPermitted = true;
        } else if (w == "PRE_EMPHASIS") {
            p.preEmphasis = true;
        } else if (w == "TWO_CHANNEL_AUDIO") {
            p.fourChannel = false;
        } else if (w == "FOUR_CHANNEL_AUDIO") {
            p.fourChannel = true;
        } else if (w == "ISRC") {
            p.isrc = string();
            // Dashes are removed before the length check, so "US-XYZ-98-76543" passes as 12
            // characters.
            p.isrc.erase(std::remove(p.isrc.begin(), p.isrc.end(), '-'), p.isrc.end());
            if (p.isrc.size() != 12) throw Fail{"line " + std::to_string(k.line) + ": ISRC must be 12 characters"};
        } else if (w == "CD_TEXT") {
            cdText(trackNo, plan);
        } else if (w == "SILENCE" || w == "ZERO") {
            // Only ZERO may have a mode word before its length. Both words add a source with an
            // empty path and no byte swap.
            if (w == "ZERO" && !lengthNext()) take();  // optional data mode word
            int32_t n = length(true);
            p.sources.push_back({{}, 0, dataSize, false, n});
            grow(n);
        } else if (w == "FILE" || w == "AUDIOFILE") {
            // FILE and AUDIOFILE are accepted only in audio tracks that do not carry RW_RAW.
            if (p.mode != TrackMode::Audio) throw Fail{"line " + std::to_string(k.line) + ": audio file in a data track"};
            if (p.keepsSubchannel)
                throw Fail{"line " + std::to_string(k.line) + ": a track with RW_RAW sub-channel takes its sectors from DATAFILE"};
            grow(audioFile(p, blocks));
        } else if (w == "DATAFILE") {
            std::string name = string();
            fs::path path = fs::path(name).is_absolute() ? fs::path(name) : folder_ / name;
            std::error_code ec;
            uint64_t avail = fs::file_size(path, ec);
            if (ec) throw Fail{"cannot read " + path.string()};
            uint64_t base = 0;
            if (!peek().quoted && peek().text.rfind('#', 0) == 0) {
                int n = 0;
                if (!parseInt(take().text.substr(1), n) || n < 0 || uint64_t(n) > avail) throw Fail{"bad byte offset"};
                base = uint64_t(n);
            }
            // Data files accept only a mm:ss:ff length, not a sample count. Without a length, a
            // partial last block counts as whole: 4290 bytes at 2144 per block give
            // (4290+2143)/2144 = 3 blocks.
            int32_t n = lengthNext() ? length(false) : static_cast<int32_t>((avail - base + fileBlock - 1) / fileBlock);
            if (n <= 0) throw Fail{"empty data file " + path.string()};
            // Audio in a data file is laid out as in raw audio files: big-endian samples.
            p.sources.push_back({path, base, fileBlock, p.mode == TrackMode::Audio, n, p.keepsSubchannel});
            grow(n);
        } else if (w == "START") {
            // START without a time marks the blocks gathered so far. A later START or PREGAP
            // replaces the value.
            startAt = lengthNext() ? length(false) : blocks;
        } else if (w == "PREGAP") {
            int32_t n = length(false);
            // The pregap goes before every source read so far, and its length becomes the start.
            p.sources.insert(p.sources.begin(), SectorSource{{}, 0, dataSize, false, n});
            grow(n);
            startAt = n;
        } else if (w == "INDEX") {
            // INDEX offsets are stored as given, with no check against the track length.
            indexes.push_back(length(false));
        } else {
            throw Fail{"line " + std::to_string(k.line) + ": unknown track item " + w};
        }
    }
    // For example, START 00:02:00 (150 blocks) in a track of 100 blocks is rejected here.
    if (startAt > blocks) throw Fail{"track " + std::to_string(trackNo) + ": START lies beyond the track"};
    p.pregap = std::max(startAt, 0);
    p.indexOffsets = indexes;
    plan.tracks.push_back(std::move(p));
}

// Reads the disc header items up to the first TRACK, then every track in turn. A header word that
// is not recognised is an error.
std::optional<DiscPlan> TocParser::parse(std::string* error) {
    DiscPlan plan;
    try {
        while (pos_ < t_.size() && !at("TRACK")) {
            Token k = take();
            if (k.text == "CD_DA" || k.text == "CD_ROM") plan.discType = 0x00;
            else if (k.text == "CD_ROM_XA") plan.discType = 0x20;
            else if (k.text == "CD_I") plan.discType = 0x10;
            else if (k.text == "CATALOG") {
                plan.mcn = string();
                if (plan.mcn.size() != 13 || !std::all_of(plan.mcn.begin(), plan.mcn.end(), ::isdigit))
                    throw Fail{"CATALOG must be 13 digits"};
            } else if (k.text == "CD_TEXT") cdText(0, plan);
            else throw Fail{"line " + std::to_string(k.line) + ": unexpected " + k.text};
        }
        while (at("TRACK")) {
            take();
            // Checked before each track is read, so a 100th TRACK fails.
            if (plan.tracks.size() == 99) throw Fail{"more than 99 tracks"};
            track(plan);
        }
        if (plan.tracks.empty()) throw Fail{"no tracks"};
    } catch (const Fail& f) {
        if (error) *error = f.why;
        return std::nullopt;
    }
    return plan;
}

}  // namespace

// The toc text is limited to 1 MiB.
std::optional<DiscPlan> planFromToc(const fs::path& toc, std::string* error) {
    auto bytes = vardo::readWholeFile(toc, 1 << 20, error);
    if (!bytes) return std::nullopt;
    return planFromTocText(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()), toc, error);
}

std::optional<DiscPlan> planFromTocText(std::string_view text, const fs::path& toc, std::string* error) {
    std::vector<Token> tokens;
    std::string why;
    if (!tokenize(text, tokens, &why)) {
        if (error) *error = toc.string() + ": " + why;
        return std::nullopt;
    }
    // Relative file names in the toc are resolved against the folder that holds the toc.
    TocParser parser(std::move(tokens), toc.parent_path());
    auto plan = parser.parse(&why);
    if (!plan && error) *error = toc.string() + ": " + why;
    return plan;
}

}  // namespace qohelper
