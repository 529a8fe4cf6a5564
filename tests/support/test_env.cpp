// Settings a test executable asks for in vardo_test(... ENV k=v ...), joined by '|', made
// before any test runs: test discovery cannot carry more than one setting per test.
#include <cstdlib>
#include <string>

namespace {

struct TestEnvironment {
    TestEnvironment() {
        std::string list = VARDO_TEST_ENV;
        size_t start = 0;
        while (start < list.size()) {
            size_t end = list.find('|', start);
            if (end == std::string::npos) end = list.size();
            std::string item = list.substr(start, end - start);
            size_t eq = item.find('=');
            if (eq != std::string::npos) ::setenv(item.substr(0, eq).c_str(), item.substr(eq + 1).c_str(), 1);
            start = end + 1;
        }
    }
};

const TestEnvironment environment;

}  // namespace
