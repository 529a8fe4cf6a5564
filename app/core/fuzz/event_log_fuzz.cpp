// Log files from anywhere: every line is read without running past the data, and what is
// read saves as one line per entry.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "vardo/app/event_log.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto entries = vardo::app::EventLog::parse({reinterpret_cast<const char*>(data), size});
    for (const auto& e : entries) {
        std::string line = vardo::app::logLine(e);
        if (line.size() < 2 || line.compare(line.size() - 2, 2, "\r\n") != 0) std::abort();
        if (line.find("\r\n") != line.size() - 2) std::abort();
        if (e.icon < 0 || e.icon > 4) std::abort();
    }
    return 0;
}
