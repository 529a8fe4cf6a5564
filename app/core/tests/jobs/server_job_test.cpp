// Server jobs and remote sending as separate processes on one shared folder: senders drop
// data jobs as orders (`vardo send`), servers (`vardo serve`), each with its own drive
// service and simulated autoloader, write them. Every disc is exported and compared with
// an image of its job built on its own.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <map>
#include <thread>

#include "job_checks.h"
#include "vardo/app/job_file.h"

namespace vardo::app::test {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class ServerJob : public JobOnServiceTest {
protected:
    struct Server {
        std::string socket;
        fs::path robotFolder;
        fs::path robotConfig;
        pid_t service = -1;
    };
    std::vector<Server> servers;
    fs::path folder;

    void SetUp() override {
        JobOnServiceTest::SetUp();
        if (IsSkipped()) return;
        if (!built({"libQoRobo.so"})) GTEST_SKIP() << "libQoRobo.so is not built";
        // The senders' and the reference builds' images are the same bytes.
        ::setenv("SOURCE_DATE_EPOCH", "1700000000", 1);
        // The first service is the fixture's, which also gives every program this test's home.
        serve("[adapter 1]\nbus = scsi\n" + busDevice(1, 1, "PLEXTOR", "CD-R   PX-W8432T", "1.09", "cd", "none"));
        servers.push_back(robotServer("a", socket));
        folder = dir / "shared";
        fs::create_directories(folder);
    }

    void TearDown() override {
        for (auto& s : servers)
            if (s.service > 0) qohelper::test::stopService(s.service);
        ::unsetenv("SOURCE_DATE_EPOCH");
        JobOnServiceTest::TearDown();
    }

    // A second machine: its own drive service with one recorder, and its own autoloader.
    void addMachine(const std::string& name) {
        const fs::path home = dir / name;
        fs::create_directories(home);
        std::ofstream(home / "bus.ini") << "[adapter 1]\nbus = scsi\n"
                                        << busDevice(1, 1, "PLEXTOR", "CD-R   PX-W8432T", "1.09", "cd", "none");
        const auto sock = qohelper::test::privateSocketIn(home);
        auto started = qohelper::test::startService(bin / "QoHelper", home / "bus.ini", sock);
        ASSERT_TRUE(started.up);
        Server s = robotServer(name, sock.string());
        s.service = started.pid;
        servers.push_back(s);
    }

    Server robotServer(const std::string& name, const std::string& sock) {
        Server s;
        s.socket = sock;
        s.robotFolder = dir / ("robot-" + name);
        s.robotConfig = dir / ("robot-" + name + ".ini");
        std::ofstream(s.robotConfig) << "[robot]\nname = Robot " << name
                                     << "\nmove-ms = 500\ntime-scale-permille = 0\nprinter = 0\nfolder = "
                                     << s.robotFolder.string() << "\nhelper = " << (bin / "QoHelper").string()
                                     << "\nsocket = " << sock << "\n[set 1]\ninput = 40\nmedium = cdr\n";
        return s;
    }

    std::vector<std::string> onMachine(const Server& s, std::vector<std::string> args) {
        std::vector<std::string> argv{"env", kNoLeakCheckAtExit, "QO_HELPER_SOCKET=" + s.socket,
                                      "QO_ROBO_CONFIG=" + s.robotConfig.string(), (bin / "vardo").string()};
        argv.insert(argv.end(), args.begin(), args.end());
        return argv;
    }

    Background startServer(const Server& s, const std::string& name) {
        return Background::start(onMachine(s, {"serve", folder.string(), "--recorders", "0", "--time-scale-permille", "0"}),
                                 dir / ("serve-" + name + ".log"));
    }

    // A data job of its own small folder, whose one file names the order.
    fs::path orderJob(const std::string& id) {
        const fs::path source = dir / "orders" / id;
        fs::create_directories(source);
        std::ofstream(source / "order.txt") << "order " << id << "\n";
        const fs::path job = dir / "orders" / (id + ".qoj");
        std::string out;
        EXPECT_EQ(vardo({"job", "new", "data", "-o", job.string(), "--source", source.string()}, &out), 0) << out;
        // A label of its own: the default one carries the minute of the build.
        auto record = loadJobFile(job);
        EXPECT_TRUE(record);
        if (!record) return job;
        record->volumeLabel = "ORDER_" + id.substr(0, 1) + "_" + id.substr(2);
        EXPECT_TRUE(saveJobFile(job, *record));
        return job;
    }

    // Waits until the folder is empty (up to `seconds`).
    bool folderEmpties(int seconds) {
        for (int i = 0; i < seconds * 10; ++i) {
            if (fs::is_empty(folder)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
};

TEST_F(ServerJob, TwoSendersAndTwoServersWriteEveryOrderExactlyOnce) {
    addMachine("b");
    ASSERT_EQ(servers.size(), 2u);
    constexpr int kSenders = 2, kEach = 10;
    std::vector<std::string> ids;
    std::map<std::string, fs::path> jobs;
    for (int s = 0; s < kSenders; ++s)
        for (int k = 0; k < kEach; ++k) {
            const std::string id = std::to_string(s) + "-" + std::to_string(k);
            ids.push_back(id);
            jobs[id] = orderJob(id);
        }
    Background serverA = startServer(servers[0], "a");
    Background serverB = startServer(servers[1], "b");
    // The senders run side by side, each dropping its orders one after the other.
    std::vector<std::thread> senders;
    std::vector<std::string> sendErrors(kSenders);
    for (int s = 0; s < kSenders; ++s)
        senders.emplace_back([&, s] {
            for (int k = 0; k < kEach; ++k) {
                std::string out;
                const auto job = jobs[std::to_string(s) + "-" + std::to_string(k)];
                if (runProgram(onMachine(servers[size_t(s)], {"send", job.string(), "--folder", folder.string()}), &out) != 0)
                    sendErrors[size_t(s)] += out;
            }
        });
    for (auto& t : senders) t.join();
    for (const auto& e : sendErrors) EXPECT_EQ(e, "");
    EXPECT_TRUE(folderEmpties(240)) << "left in the folder: " << ::testing::PrintToString(namesIn(folder));
    EXPECT_EQ(serverA.stop(), 0) << fileText(serverA.log);
    EXPECT_EQ(serverB.stop(), 0) << fileText(serverB.log);
    const std::string logA = fileText(serverA.log), logB = fileText(serverB.log);

    // The reference image of every order, and which disc matches it.
    std::map<std::string, std::string> reference;  // image bytes -> id
    for (const auto& id : ids) {
        std::string out;
        const fs::path iso = dir / "orders" / (id + ".iso");
        ASSERT_EQ(vardo({"build", jobs[id].string(), "-o", iso.string()}, &out), 0) << out;
        reference[fileText(iso)] = id;
    }
    ASSERT_EQ(reference.size(), ids.size()) << "every order's image is its own";
    std::map<std::string, int> written;
    int perServer[2] = {0, 0};
    for (size_t s = 0; s < 2; ++s) {
        for (const auto& disc : discsIn(servers[s].robotFolder / "set-1" / "output")) {
            const fs::path iso = dir / (disc.stem().string() + "-" + std::to_string(s) + ".iso");
            exportDisc(disc, "--iso", iso);
            auto it = reference.find(fileText(iso));
            EXPECT_NE(it, reference.end()) << disc << " equals no order's image";
            if (it != reference.end()) ++written[it->second];
            ++perServer[s];
        }
        EXPECT_TRUE(discsIn(servers[s].robotFolder / "set-1" / "reject").empty());
    }
    for (const auto& id : ids) EXPECT_EQ(written[id], 1) << "order " << id << "\n" << logA << logB;
    // Both servers took part, and neither logged a taken order twice.
    EXPECT_GT(perServer[0], 0) << logA;
    EXPECT_GT(perServer[1], 0) << logB;
    EXPECT_EQ(perServer[0] + perServer[1], kSenders * kEach);
}

TEST_F(ServerJob, AServerSetsBadOrdersAsideAndWritesTheGoodOnes) {
    // A global image the engine refuses, a control file naming a label outside, a symlinked
    // image and a FIFO control file, between two good orders.
    const fs::path good1 = orderJob("good1"), good2 = orderJob("good2");
    std::string out;
    ASSERT_EQ(vardo({"send", good1.string(), "--folder", folder.string()}, &out), 0) << out;
    EXPECT_EQ(out, "RODE001\n");
    std::ofstream(folder / "RODE002.gi") << "no global image";
    fs::copy_file(folder / "RODE001.go", dir / "control");
    {
        // The control record is the first order's with its names changed to RODE002.
        std::string bytes = fileText(dir / "control");
        for (size_t at; (at = bytes.find("RODE001")) != std::string::npos;) bytes.replace(at, 7, "RODE002");
        std::ofstream(folder / "RODE002.go", std::ios::binary) << bytes;
    }
    fs::create_symlink("/etc/passwd", folder / "RODE003.gi");
    fs::copy_file(folder / "RODE002.go", folder / "RODE003.go");
    {
        std::string bytes = fileText(folder / "RODE003.go");
        for (size_t at; (at = bytes.find("RODE002")) != std::string::npos;) bytes.replace(at, 7, "RODE003");
        std::ofstream(folder / "RODE003.go", std::ios::binary | std::ios::trunc) << bytes;
    }
    std::ofstream(folder / "RODE004.gi") << "x";
    ASSERT_EQ(::mkfifo((folder / "RODE004.go").c_str(), 0600), 0);
    ASSERT_EQ(vardo({"send", good2.string(), "--folder", folder.string()}, &out), 0) << out;
    EXPECT_EQ(out, "RODE005\n");

    Background server = startServer(servers[0], "a");
    std::vector<std::string> left;
    for (int i = 0; i < 600; ++i) {
        left = namesIn(folder);
        if (std::find(left.begin(), left.end(), "RODE005.gi") == left.end()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // Stopped while waiting: the server had no question open.
    EXPECT_EQ(server.stop(), 1) << "the set-aside order counts as not written";
    const std::string log = fileText(server.log);
    // Nothing was put to a person: what went wrong is in the log.
    EXPECT_EQ(log.find("message:"), std::string::npos) << log;
    EXPECT_EQ(log.find("question:"), std::string::npos) << log;
    EXPECT_EQ(left, (std::vector<std::string>{"RODE002.bad", "RODE002.gi", "RODE003.bad", "RODE003.gi", "RODE004.gi",
                                              "RODE004.go"}))
        << log;
    const auto discs = discsIn(servers[0].robotFolder / "set-1" / "output");
    ASSERT_EQ(discs.size(), 2u) << log;
    for (size_t i = 0; i < discs.size(); ++i)
        EXPECT_EQ(folderDifference(dir / "orders" / (i == 0 ? "good1" : "good2"), extractDisc(discs[i]) / (i == 0 ? "good1" : "good2")), "");
}

}  // namespace
}  // namespace vardo::app::test
