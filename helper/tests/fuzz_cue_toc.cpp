// Cue and toc texts from the fuzzer; the files they name do not exist, so every path
// through the parsers up to the file checks is reached without touching the disk.
#include <fstream>
#include <unistd.h>

#include "press.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string dir = [] {
        char t[] = "/tmp/qohelper-fuzz-XXXXXX";
        return std::string(mkdtemp(t));
    }();
    for (const char* name : {"/in.cue", "/in.toc"}) {
        std::string path = dir + name;
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        std::string why;
        if (name[4] == 'c') (void)qohelper::planFromCue(path, &why);
        else (void)qohelper::planFromToc(path, &why);
    }
    return 0;
}
