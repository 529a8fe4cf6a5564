// The program binds one library, libQo.so; the mastering and audio functions reach their
// libraries through its forwarders, which answer -28 when a library is not beside it.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "vardo/app/qo_bindings.h"

namespace {

namespace fs = std::filesystem;

const fs::path kBin = VARDO_BIN_DIR;

class TempDir {
public:
    TempDir() {
        std::string tmpl = (fs::temp_directory_path() / "binding-XXXXXX").string();
        path_ = ::mkdtemp(tmpl.data());
    }
    ~TempDir() { fs::remove_all(path_); }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// A copy of the build's libraries without `left` (none when empty).
void copyLibraries(const fs::path& to, const std::string& left) {
    for (const auto& e : fs::directory_iterator(kBin)) {
        auto name = e.path().filename().string();
        if (e.path().extension() == ".so" && name != left) fs::copy_file(e.path(), to / name);
    }
}

struct Outcome {
    int32_t audioNop = 0;
    int32_t makeIsoName = 0;
    char isoName[256] = {};
};

// Runs in a child process, so that every case starts from a fresh engine.
Outcome callThroughEngine(const fs::path& folder) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        Outcome o;
        vardo::app::QoBindings qo;
        std::string error;
        if (!qo.load(folder, &error) || !qo.Qo_Init || !qo.AudioNop || !qo.MakeIsoName) {
            std::fprintf(stderr, "cannot bind libQo.so in %s: %s\n", folder.c_str(), error.c_str());
            ::_exit(2);
        }
        // No drive transport opens here; the companions are loaded all the same.
        qo.Qo_Init(3);
        o.audioNop = qo.AudioNop(0, 0, 0);
        o.makeIsoName = qo.MakeIsoName("long file name.text", 0, o.isoName, 1);
        if (::write(fds[1], &o, sizeof o) != static_cast<ssize_t>(sizeof o)) ::_exit(3);
        ::_exit(0);
    }
    ::close(fds[1]);
    Outcome o;
    ssize_t n = ::read(fds[0], &o, sizeof o);
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    EXPECT_EQ(n, static_cast<ssize_t>(sizeof o));
    return o;
}

// What the companion itself answers, called by name in its own library.
Outcome callDirectly() {
    Outcome o;
    // Kept mapped as the engine keeps them: the codecs behind the audio library hold
    // start-up allocations (pixman's tables) that would read as leaks once unmapped.
    void* mas = ::dlopen((kBin / "libQoMas.so").c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    void* wave = ::dlopen((kBin / "libQoWave.so").c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    EXPECT_TRUE(mas && wave) << ::dlerror();
    if (!mas || !wave) return o;
    auto makeIsoName = reinterpret_cast<int32_t (*)(const char*, int32_t, char*, int32_t)>(::dlsym(mas, "MakeIsoName"));
    auto audioNop = reinterpret_cast<int32_t (*)(int32_t, int32_t, int32_t)>(::dlsym(wave, "AudioNop"));
    o.makeIsoName = makeIsoName("long file name.text", 0, o.isoName, 1);
    o.audioNop = audioNop(0, 0, 0);
    ::dlclose(mas);
    ::dlclose(wave);
    return o;
}

}  // namespace

TEST(Forwarders, RealResultsWhenBothCompanionsAreBeside) {
    TempDir dir;
    copyLibraries(dir.path(), "");
    Outcome direct = callDirectly();
    Outcome forwarded = callThroughEngine(dir.path());
    EXPECT_EQ(forwarded.audioNop, 1);
    EXPECT_EQ(forwarded.audioNop, direct.audioNop);
    EXPECT_NE(forwarded.makeIsoName, -28);
    EXPECT_EQ(forwarded.makeIsoName, direct.makeIsoName);
    EXPECT_STREQ(forwarded.isoName, direct.isoName);
    EXPECT_STRNE(forwarded.isoName, "");
}

TEST(Forwarders, MinusTwentyEightForTheMissingCompanionOnly) {
    Outcome direct = callDirectly();
    struct Case {
        const char* missing;
        bool masPresent, wavePresent;
    } cases[] = {{"libQoMas.so", false, true}, {"libQoWave.so", true, false}};
    for (const auto& c : cases) {
        TempDir dir;
        copyLibraries(dir.path(), c.missing);
        Outcome o = callThroughEngine(dir.path());
        EXPECT_EQ(o.makeIsoName, c.masPresent ? direct.makeIsoName : -28) << c.missing;
        EXPECT_EQ(o.audioNop, c.wavePresent ? 1 : -28) << c.missing;
    }
}
