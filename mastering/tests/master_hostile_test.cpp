// `vardo master` on trees an attacker or an accident shaped: planted links at the output's
// working names, link loops, links out of the tree, long names alike in their first 103
// characters, and an output inside the tree it is made from.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <set>
#include <thread>

#include "api_tree.h"
#include "test_support.h"

using namespace mastest;

namespace {

// Builds a shell command line for the built qomas_master program; the arguments are appended as
// given, so callers quote every path themselves.
std::string master(const std::string& args) { return quote(builtProgram("qomas_master")) + " " + args; }

// Returns the bare names of the folder's direct entries as a set, so comparisons ignore the order
// the directory lists them in.
std::set<std::string> folderNames(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
}

// Paths of the Joliet view, one a line, as isoinfo lists them.
std::string jolietListing(const fs::path& image) { return run("isoinfo -J -f -i " + quote(image)).output; }

// Symlinks to one victim file sit at each of the three names the output's working files could
// take; the run must still succeed and the victim must keep its bytes, so no working file is
// opened through a planted link.
TEST(MasterHostile, PlantedLinksAtTheOldWorkingNamesAreNotWrittenThrough) {
    ScratchDir dir;
    writeFile(dir / "src" / "a.txt", "data");
    writeFile(dir / "victim", "keep me");
    const fs::path image = dir / "out.iso";
    for (const char* name : {"out.iso.part", "out.iso.part.catalog", "out.iso.part.cache"})
        fs::create_symlink(dir / "victim", dir / name);
    auto r = run(master(quote(dir / "src") + " -o " + quote(image)));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(readFile(dir / "victim"), "keep me");
    EXPECT_NE(jolietListing(image).find("/a.txt"), std::string::npos);
    // Nothing of the run stays beside the output.
    EXPECT_EQ(folderNames(dir.path()), (std::set<std::string>{"src", "victim", "out.iso", "out.iso.part", "out.iso.part.catalog",
                                                       "out.iso.part.cache"}));
}

// Two ways a run ends early, a failing source and a SIGINT while streaming, and after each the out
// folder must be empty.
TEST(MasterHostile, FailureAndInterruptionLeaveNoWorkingFiles) {
    ScratchDir dir;
    writeFile(dir / "src" / "a.txt", "data");
    fs::create_directories(dir / "out");
    // A failure after the working files were made: the second source is missing.
    auto r = run(master(quote(dir / "src") + " " + quote(dir / "missing") + " -o " + quote(dir / "out" / "x.iso")));
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_TRUE(folderNames(dir / "out").empty()) << r.output;

    // An interruption while a large (sparse) file streams.
    {
        // Creating an empty file and then resizing it to 512 MiB makes it sparse: streaming it
        // takes long enough to be interrupted, yet it costs no disc space.
        std::ofstream(dir / "src" / "large.bin").close();
        fs::resize_file(dir / "src" / "large.bin", 512u << 20);
    }
    const std::string line = master(quote(dir / "src") + " -o " + quote(dir / "out" / "y.iso"));
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child runs the shell with exec, so the shell is replaced by the program and the SIGINT
    // sent to pid reaches the program itself; _exit(127) is reached only if execl fails.
    if (pid == 0) {
        ::execl("/bin/sh", "sh", "-c", ("exec " + line + " >/dev/null 2>&1").c_str(), nullptr);
        ::_exit(127);
    }
    // Wait until the working files exist, then interrupt as Ctrl+C would.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Polls every millisecond until any file shows up in out or 20 seconds pass; the signal is
    // sent in either case.
    while (folderNames(dir / "out").empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ::kill(pid, SIGINT);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // The wait status must show termination by SIGINT, not a normal exit with a code.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
    EXPECT_TRUE(folderNames(dir / "out").empty());
}

TEST(MasterHostile, LinkLoopsEndAndLinksOutOfTheTreeAreOnlyFollowedWhenAsked) {
    ScratchDir dir;
    writeFile(dir / "src" / "sub" / "in.txt", "inside");
    writeFile(dir / "outside" / "secret.txt", "secret");
    // up1 and up2 point at the parent of sub and so form loops, away points outside the tree, and
    // near.txt is a relative link to a file inside it.
    fs::create_symlink("..", dir / "src" / "sub" / "up1");
    fs::create_symlink("..", dir / "src" / "sub" / "up2");
    fs::create_symlink(dir / "outside", dir / "src" / "away");
    fs::create_symlink("sub/in.txt", dir / "src" / "near.txt");
    const fs::path image = dir / "out.iso";

    // One run per options string, with the exit code expected, whether secret.txt from outside
    // must appear, and the message expected about up1.
    struct Case {
        const char* links;
        int exitCode;
        bool secret;
        const char* up1;
    };
    const char* loop = "up1: リンクが上位のフォルダを指しているためスキップします";
    for (const Case& c : {Case{"", 3, false, loop}, Case{"--links follow", 3, true, loop},
                          Case{"--links skip", 3, false, "up1: シンボリックリンクのためスキップします"}}) {
        SCOPED_TRACE(c.links);
        // timeout 60 turns a link loop that never ends into a failed run instead of a hung test.
        auto r = run("timeout 60 " + master(quote(dir / "src") + " -o " + quote(image) + " " + c.links));
        ASSERT_EQ(r.exitCode, c.exitCode) << r.output;
        EXPECT_NE(r.output.find(c.up1), std::string::npos) << r.output;
        const std::string listing = jolietListing(image);
        EXPECT_NE(listing.find("/sub/in.txt"), std::string::npos) << listing;
        // No path below /up1/ means the loop was not entered, even with --links follow.
        EXPECT_EQ(listing.find("/up1/"), std::string::npos) << listing;
        EXPECT_EQ(listing.find("secret.txt") != std::string::npos, c.secret) << listing;
        // A link within the tree is its target's copy unless links are skipped.
        EXPECT_EQ(listing.find("/near.txt") != std::string::npos, std::string(c.links) != "--links skip") << listing;
    }
}

TEST(MasterHostile, LongNamesAlikeInTheirFirst103CharactersStayApartInJoliet) {
    ScratchDir dir;
    // Three names share a 120-character stem, so cut to their first 103 characters they would all
    // be the same.
    const std::string stem(120, 'n');
    for (const char* tail : {"-first.txt", "-second.txt", "-third.txt"}) writeFile(dir / "src" / (stem + tail), tail);
    const fs::path image = dir / "out.iso";
    // XA fields cut Joliet names to 103 characters.
    for (const char* flags : {"", "--flags 0x504"}) {
        SCOPED_TRACE(flags);
        auto r = run(master(quote(dir / "src") + " -o " + quote(image) + " " + flags));
        ASSERT_EQ(r.exitCode, 0) << r.output;
        fs::path plain = image;
        if (std::string(flags).size()) {
            plain = dir / "plain.iso";
            // isoinfo and osirrox read 2048-byte sectors, so the 2336-byte blocks of the XA run
            // are reduced to their user data first.
            stripXaBlocks(image, plain, 2336);
        }
        std::set<std::string> names;
        const std::string listing = jolietListing(plain);
        // Walks the listing line by line and keeps only lines starting with "/n", the stem-named
        // files; three distinct ones must remain.
        for (size_t at = 0, end; (end = listing.find('\n', at)) != std::string::npos; at = end + 1)
            if (listing.compare(at, 2, "/n") == 0) names.insert(listing.substr(at, end - at));
        EXPECT_EQ(names.size(), 3u) << listing;
        // The kernel's reader sees three files with the data of each.
        const fs::path x = dir / "x";
        fs::remove_all(x);
        auto extract = run("osirrox -indev " + quote(plain) + " -extract / " + quote(x));
        ASSERT_EQ(extract.exitCode, 0) << extract.output;
        std::set<std::string> contents;
        for (const auto& e : fs::directory_iterator(x)) contents.insert(readFile(e.path()));
        EXPECT_EQ(contents, (std::set<std::string>{"-first.txt", "-second.txt", "-third.txt"}));
        // Write permission is given back to the extracted files so that remove_all on the next
        // pass, and the ScratchDir destructor, can delete them.
        run("chmod -R u+w " + quote(x));
    }
}

TEST(MasterHostile, AnOutputInsideTheTreeDoesNotGoOntoItsOwnImage) {
    ScratchDir dir;
    writeFile(dir / "src" / "a.txt", "data");
    const fs::path image = dir / "src" / "self.iso";
    for (int pass = 0; pass < 2; ++pass) {  // the second finds the first's image in the tree
        auto r = run(master(quote(dir / "src") + " -o " + quote(image)));
        ASSERT_EQ(r.exitCode, 0) << r.output;
        const std::string listing = jolietListing(image);
        EXPECT_NE(listing.find("/a.txt"), std::string::npos) << listing;
        EXPECT_EQ(listing.find("self"), std::string::npos) << listing;
        // Neither the image itself nor a working file whose name holds "catalog" may appear on the
        // image.
        EXPECT_EQ(listing.find("catalog"), std::string::npos) << listing;
        EXPECT_EQ(folderNames(dir / "src"), (std::set<std::string>{"a.txt", "self.iso"}));
    }
}

}  // namespace

namespace {

// Forty files with long names are laid out and then deleted, so streaming cannot read any of them
// and each one is a candidate for the unreadable list.
TEST(MasterHostile, TheListOfUnwrittenFilesSaysHowManyItLeavesOut) {
    // More unreadable files than the 1024-byte list holds: the list ends saying so.
    ScratchDir dir;
    ApiTree t(dir, 1028);
    ASSERT_EQ(t.folder("\\"), kOk);
    const int files = 40;
    for (int i = 0; i < files; ++i) {
        const std::string name = "unreadable-file-with-a-long-name-" + std::to_string(i);
        writeFile(dir / name, "x");
        ASSERT_EQ(t.file("\\" + name, dir / name), kOk);
    }
    ASSERT_EQ(t.layout(), kOk);
    for (int i = 0; i < files; ++i) fs::remove(dir / ("unreadable-file-with-a-long-name-" + std::to_string(i)));
    t.stream(64);
    const std::string list = t.unreadable();
    EXPECT_LT(list.size(), 1024u);
    size_t listed = 0;
    // Each hit of "long-name-" is one listed file; moving on by one character after a hit finds
    // the next one.
    for (size_t at = 0; (at = list.find("long-name-", at)) != std::string::npos; ++at) ++listed;
    ASSERT_LT(listed, size_t(files));
    // The list must end with the count it left out: for example, with 25 names listed, it must
    // hold "ほか 15 ファイル".
    EXPECT_NE(list.find("ほか " + std::to_string(files - listed) + " ファイル"), std::string::npos) << list;
}

}  // namespace
