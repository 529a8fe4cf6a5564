// Cue and toc texts from the fuzzer; the files they name do not exist, so the parsers run
// up to their file checks without touching the disk.
#include "press.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string why;
    (void)qohelper::planFromCueText(text, "/nonexistent/in.cue", &why);
    (void)qohelper::planFromTocText(text, "/nonexistent/in.toc", &why);
    return 0;
}
