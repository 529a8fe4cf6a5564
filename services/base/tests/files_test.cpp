/*
 * Tests for the atomic file writer, the bounded whole-file reader and the private runtime and
 * temporary folder helpers, each run inside a fresh TempDir. The atomic-writer tests check the
 * target in four situations: after replacing, after a write cut short in a forked child under a
 * file-size limit, after writing into a missing folder, and after writing into a read-only folder.
 * Counting directory entries shows no temporary file stays behind. The folder test points
 * XDG_RUNTIME_DIR at the TempDir and checks the mode of what privateRuntimeDir makes, then loosens
 * that mode and swaps the folder for a symlink to see both refused.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "vardo/base/atomic_file.h"
#include "vardo/base/paths.h"

namespace {

// Owns a uniquely named folder under the system temp directory for one test and deletes it with
// everything inside when destroyed.
class TempDir {
public:
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "base-XXXXXX").string();
        // mkdtemp fills in the XXXXXX in place, so the template must be a writable buffer; on
        // success it returns that same buffer.
        path_ = ::mkdtemp(tmpl.data());
    }
    ~TempDir() {
        std::error_code ec;
        // Tests leave folders read-only, so every entry and the root get owner rwx back before
        // remove_all runs; errors go to ec so the destructor never throws.
        for (auto& e : std::filesystem::recursive_directory_iterator(path_, ec))
            std::filesystem::permissions(e.path(), std::filesystem::perms::owner_all, ec);
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }
    // Counts top-level entries only; a test expecting 1 is checking that just the target remains,
    // with no temporary file beside it.
    size_t entries() const {
        return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(path_), {}));
    }

private:
    std::filesystem::path path_;
};

// Reads the whole file as raw bytes; a missing file gives an empty string.
std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Views the string's bytes without copying, so the string must outlive the span; the tests pass
// temporaries used within the same call.
std::span<const uint8_t> bytesOf(const std::string& s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

}  // namespace

TEST(AtomicFile, ReplacesWholeAndLeavesNoTemporary) {
    TempDir dir;
    auto target = dir.path() / "job.qoj";
    ASSERT_TRUE(vardo::replaceFileAtomically(target, bytesOf("first")));
    // Replacing an existing target must give exactly the new bytes, not a mix with the old ones.
    ASSERT_TRUE(vardo::replaceFileAtomically(target, bytesOf("second, longer")));
    EXPECT_EQ(slurp(target), "second, longer");
    EXPECT_EQ(dir.entries(), 1u);
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    // Without a mode argument the file gets 0644; the later call passes 0600, and the check after
    // it shows the replacement takes the requested mode rather than keeping the old one.
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    ASSERT_TRUE(vardo::replaceFileAtomically(target, bytesOf("x"), nullptr, 0600));
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(AtomicFile, AFailedWriteKeepsTheOldFile) {
    TempDir dir;
    auto target = dir.path() / "settings.iii";
    ASSERT_TRUE(vardo::replaceFileAtomically(target, bytesOf("old contents")));
    // A full disk: the child may write at most 100 bytes per file, so the big save fails
    // in the middle of writing the temporary file.
    pid_t child = ::fork();
    // fork returns -1 on failure, 0 in the child and the child's pid in the parent.
    ASSERT_GE(child, 0);
    // The file-size limit and the ignored signal are set only in the child, so the test process
    // keeps its normal limits.
    if (child == 0) {
        // Going over RLIMIT_FSIZE normally raises SIGXFSZ and kills the process; ignoring it makes
        // the write fail with an error that replaceFileAtomically can report.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{100, 100};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        std::string error;
        // The child exits 0 only when the save failed and filled in the error text; the parent
        // reads this back through WEXITSTATUS.
        bool ok = vardo::replaceFileAtomically(target, bytesOf(std::string(5000, 'n')), &error);
        ::_exit(!ok && !error.empty() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the save should have failed with a message";
    // The earlier contents survive, and the entry count of 1 shows the half-written temporary file
    // was removed.
    EXPECT_EQ(slurp(target), "old contents");
    EXPECT_EQ(dir.entries(), 1u);
}

TEST(AtomicFile, MissingOrClosedFolderFailsWithAMessage) {
    TempDir dir;
    std::string error;
    // Missing intermediate folders are not created, and the message must name the missing part of
    // the path.
    EXPECT_FALSE(vardo::replaceFileAtomically(dir.path() / "no/such/file", bytesOf("x"), &error));
    EXPECT_NE(error.find("no/such"), std::string::npos) << error;
    if (::geteuid() != 0) {  // root writes through permissions
        auto target = dir.path() / "kept";
        ASSERT_TRUE(vardo::replaceFileAtomically(target, bytesOf("kept")));
        // Read and execute without write: the folder can be entered, but nothing can be created or
        // renamed in it, so the replacement must fail.
        std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
        EXPECT_FALSE(vardo::replaceFileAtomically(target, bytesOf("new")));
        // Write permission is restored before the check so a failed expectation still leaves the
        // folder removable.
        std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_all);
        EXPECT_EQ(slurp(target), "kept");
    }
}

TEST(AtomicFile, ReadWholeFileChecksKindAndSize) {
    TempDir dir;
    auto f = dir.path() / "f";
    ASSERT_TRUE(vardo::replaceFileAtomically(f, bytesOf("12345")));
    // A file of exactly 5 bytes passes a limit of 5 and is refused at 4 with "too large", so the
    // limit is inclusive.
    auto all = vardo::readWholeFile(f, 5);
    ASSERT_TRUE(all);
    EXPECT_EQ(all->size(), 5u);
    std::string error;
    EXPECT_FALSE(vardo::readWholeFile(f, 4, &error));
    EXPECT_NE(error.find("too large"), std::string::npos);
    // A directory and a missing path both fail.
    EXPECT_FALSE(vardo::readWholeFile(dir.path(), 1000, &error));
    EXPECT_FALSE(vardo::readWholeFile(dir.path() / "none", 1000, &error));
}

TEST(PrivateFolders, RefuseFoldersOthersCanEnterOrLinks) {
    TempDir dir;
    // The caller's value is saved, with an unset variable kept apart from an empty one, so it can
    // be restored at the end.
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    std::string saved = old ? old : "";
    ::setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
    auto run = vardo::privateRuntimeDir();
    ASSERT_TRUE(run);
    struct stat st {};
    ASSERT_EQ(::lstat(run->c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    auto tmp = vardo::privateTempDir();
    ASSERT_TRUE(tmp);
    // The temporary folder is made directly inside the runtime folder.
    EXPECT_EQ(tmp->parent_path(), *run);

    // Group read and execute let others enter the folder, which privateRuntimeDir must refuse with
    // "not private".
    std::filesystem::permissions(*run, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                           std::filesystem::perms::group_exec);
    std::string error;
    EXPECT_FALSE(vardo::privateRuntimeDir(&error));
    EXPECT_NE(error.find("not private"), std::string::npos) << error;
    std::filesystem::remove_all(*run);
    auto elsewhere = dir.path() / "elsewhere";
    std::filesystem::create_directory(elsewhere);
    std::filesystem::permissions(elsewhere, std::filesystem::perms::owner_all);
    // A symlink in place of the runtime folder is refused even though it points at a 0700 folder.
    std::filesystem::create_directory_symlink(elsewhere, *run);
    EXPECT_FALSE(vardo::privateRuntimeDir(&error));
    if (old) ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
    else ::unsetenv("XDG_RUNTIME_DIR");
}
