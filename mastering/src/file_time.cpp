#include "file_time.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace vardo::mas {
namespace {

constexpr int64_t kUnixEpochAsFileTime = 116444736000000000LL;

struct LocalTime {
    std::tm tm{};
    int hundredths = 0;
    int8_t offset = 0;  // quarter hours east of Greenwich
};

// The offset is that of the converted moment itself (daylight saving included), so that
// readers who subtract it get the true UTC time back.
LocalTime toLocal(uint64_t fileTime) {
    int64_t units = static_cast<int64_t>(fileTime) - kUnixEpochAsFileTime;
    int64_t seconds = units / 10000000;
    int64_t rest = units % 10000000;
    if (rest < 0) {
        rest += 10000000;
        --seconds;
    }
    LocalTime out;
    std::time_t t = static_cast<std::time_t>(seconds);
    localtime_r(&t, &out.tm);
    out.hundredths = static_cast<int>(rest / 100000);
    out.offset = static_cast<int8_t>(std::clamp<long>(out.tm.tm_gmtoff / 900, -48, 52));
    return out;
}

}  // namespace

uint64_t fileTimeNow() {
    // Reproducible images: the standard SOURCE_DATE_EPOCH, when set, stands for "now".
    if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH"); epoch && *epoch) {
        char* end = nullptr;
        const long long seconds = std::strtoll(epoch, &end, 10);
        if (end && *end == '\0' && seconds >= 0) return fileTimeFromUnix(seconds, 0);
    }
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return fileTimeFromUnix(ts.tv_sec, ts.tv_nsec);
}

uint64_t fileTimeFromUnix(int64_t seconds, int64_t nanoseconds) {
    int64_t ft = seconds * 10000000 + nanoseconds / 100 + kUnixEpochAsFileTime;
    return ft < 0 ? 0 : static_cast<uint64_t>(ft);
}

std::array<uint8_t, 7> recordDate(uint64_t fileTime) {
    LocalTime lt = toLocal(fileTime);
    // The field holds years 1900 to 2155; times outside are pinned to the nearest end.
    int years = std::clamp(lt.tm.tm_year, 0, 255);
    return {static_cast<uint8_t>(years),
            static_cast<uint8_t>(lt.tm.tm_mon + 1),
            static_cast<uint8_t>(lt.tm.tm_mday),
            static_cast<uint8_t>(lt.tm.tm_hour),
            static_cast<uint8_t>(lt.tm.tm_min),
            static_cast<uint8_t>(lt.tm.tm_sec),
            static_cast<uint8_t>(lt.offset)};
}

std::array<uint8_t, 17> volumeDate(uint64_t fileTime, int addYears) {
    LocalTime lt = toLocal(fileTime);
    int year = std::clamp(lt.tm.tm_year + 1900 + addYears, 1, 9999);
    char text[32];
    std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d%02d", year, lt.tm.tm_mon + 1, lt.tm.tm_mday,
                  lt.tm.tm_hour, lt.tm.tm_min, lt.tm.tm_sec, lt.hundredths);
    std::array<uint8_t, 17> out{};
    std::copy_n(text, 16, out.begin());
    out[16] = static_cast<uint8_t>(lt.offset);
    return out;
}

}  // namespace vardo::mas
