/*
 * Provides the test helpers: a temporary folder that is removed with its contents at destruction,
 * a shell runner that captures combined output, whole-file text and byte I/O, and makers of audio,
 * ISO and toc sources that shell out to sox and genisoimage. The makers ignore run's status, so a
 * missing tool shows up as a missing or empty file rather than as an error, and tests that need a
 * tool check haveTool first.
 */
#include "fixtures.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace qohelper::test {

TempDir::TempDir() {
    // mkdtemp replaces the trailing XXXXXX in place, which is why the template is a writable
    // std::string passed through data().
    std::string tmpl = (fs::temp_directory_path() / "qohelper-test-XXXXXX").string();
    // The constructor has no way to report failure, and no test can run without its folder.
    if (!mkdtemp(tmpl.data())) std::abort();
    path_ = tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing when removal fails.
    fs::remove_all(path_, ec);
}

int run(const std::string& command, std::string* output) {
    // Redirecting stderr into the pipe puts both streams in one output, in the order the command
    // wrote them.
    std::string full = command + " 2>&1";
    FILE* p = popen(full.c_str(), "r");
    if (!p) return -1;
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int status = pclose(p);
    if (output) *output = out;
    // A command ended by a signal gives -1, while an exit code such as timeout's 124 comes through
    // unchanged.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// command -v exits 0 only when the shell can find the name.
bool haveTool(const std::string& name) { return run("command -v " + name) == 0; }

fs::path writeText(const fs::path& file, const std::string& text) {
    // The temporary stream flushes and closes at the end of the statement; a failed write is not
    // reported.
    std::ofstream(file, std::ios::binary) << text;
    return file;
}

std::vector<uint8_t> readBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    // Reads the whole file; a file that cannot be opened yields an empty vector.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

fs::path makeWav(const fs::path& file, double seconds, int hz) {
    // -n is sox's null input, and the synth effect makes the sine of the given length and pitch.
    run("sox -n -r 44100 -b 16 -c 2 -e signed '" + file.string() + "' synth " + std::to_string(seconds) + " sine " +
        std::to_string(hz));
    return file;
}

fs::path makeRawBigEndian(const fs::path& file, double seconds, int hz) {
    // -B forces big-endian samples and -t raw writes no header.
    run("sox -n -r 44100 -b 16 -c 2 -e signed -B -t raw '" + file.string() + "' synth " + std::to_string(seconds) +
        " sine " + std::to_string(hz));
    return file;
}

fs::path makeIso(const fs::path& dir, const std::string& name) {
    fs::path src = dir / (name + "-src");
    fs::create_directories(src / "docs");
    writeText(src / "readme.txt", "VardoCD test image\n");
    std::ofstream big(src / "docs" / "data.bin", std::ios::binary);
    // 150000 bytes of a varying pattern give the image a file that spans many 2048-byte blocks;
    // the cast keeps the low byte.
    for (int i = 0; i < 150000; ++i) big.put(static_cast<char>((i * 7919) >> 3));
    big.close();
    fs::path iso = dir / (name + ".iso");
    // -R and -J add Rock Ridge and Joliet names to the ISO 9660 tree.
    run("genisoimage -quiet -R -J -V VARDOTEST -o '" + iso.string() + "' '" + src.string() + "'");
    return iso;
}

fs::path makeAudioToc(const fs::path& dir) {
    // The toc below names these three files by their bare names, so they must sit in the same
    // folder as audio.toc.
    makeWav(dir / "t1.wav", 3, 440);
    makeWav(dir / "t2.wav", 4.5, 660);
    makeRawBigEndian(dir / "t3.raw", 2, 880);
    return writeText(dir / "audio.toc", R"(CD_DA
CATALOG "0123456789012"
CD_TEXT {
  LANGUAGE_MAP { 0 : EN }
  LANGUAGE 0 {
    TITLE "Test Album"
    PERFORMER "Vardo Ensemble"
  }
}
TRACK AUDIO
NO COPY
ISRC "JPABC2600001"
CD_TEXT { LANGUAGE 0 { TITLE "First" PERFORMER "Alice" } }
FILE "t1.wav" 0
TRACK AUDIO
COPY
ISRC "JPABC2600002"
CD_TEXT { LANGUAGE 0 { TITLE "Second" PERFORMER "Bob" } }
PREGAP 00:02:00
FILE "t2.wav" 0
INDEX 00:02:00
TRACK AUDIO
PRE_EMPHASIS
CD_TEXT { LANGUAGE 0 { TITLE "Third" PERFORMER "Carol" } }
FILE "t3.raw" 0 00:00:30
START
FILE "t3.raw" 00:00:30
)");
}

}  // namespace qohelper::test
