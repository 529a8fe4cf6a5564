// Adding a folder of many files to the data job editor, side by side with `find` over the
// same tree: the editor's time until every count is in, its ratio to find's (at most 2 is
// the target), the longest gap between ticks of a 10 ms timer on the window thread (at most
// 100 ms) and the peak resident memory.
//
// usage: data_editor_bench [FILES] [WORKDIR]   FILES defaults to 100,000
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "jobs/data_job_editor.h"
#include "vardo/app/prompter.h"

namespace fs = std::filesystem;

namespace {

// Shows nothing and answers every question with its default answer a, so the editor never waits on
// a user during a run.
struct Quiet : vardo::app::Prompter {
    void tell(std::string_view, vardo::app::MessageIcon) override {}
    vardo::app::Answer ask(std::string_view, vardo::app::Buttons, vardo::app::MessageIcon, vardo::app::Answer a) override {
        return a;
    }
};

void makeTree(const fs::path& root, long files) {
    // A tree whose .complete marker exists is reused. The marker is written last, so a build that
    // was interrupted is removed and rebuilt.
    if (fs::exists(root / ".complete")) return;
    fs::remove_all(root);
    const long perFolder = 1000;
    for (long i = 0; i < files; ++i) {
        // There are 1000 files per folder, so 2500 files land in d0, d1 and d2. Each folder is
        // created with its first file. Sizes run from 0 to 2999 bytes (i % 3000).
        const fs::path folder = root / ("d" + std::to_string(i / perFolder));
        if (i % perFolder == 0) fs::create_directories(folder);
        std::ofstream(folder / ("f" + std::to_string(i))) << std::string(size_t(i % 3000), 'x');
    }
    std::ofstream(root / ".complete");
}

// Best of three runs of find over the tree, with its output sent to /dev/null. The child exits
// with 127 if the redirect or exec fails, and the exit status is not checked.
double findSeconds(const fs::path& root) {
    double best = 1e9;
    for (int run = 0; run < 3; ++run) {
        const auto start = std::chrono::steady_clock::now();
        const pid_t pid = fork();
        if (pid == 0) {
            if (!std::freopen("/dev/null", "w", stdout)) _exit(127);
            execlp("find", "find", root.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    const long files = argc > 1 ? std::stol(argv[1]) : 100000;
    const fs::path work = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path() / "vardo-editor-bench";
    const fs::path tree = work / ("tree-" + std::to_string(files));
    makeTree(tree, files);
    const double find = findSeconds(tree);

    // The offscreen platform is chosen unless the caller set one, so the benchmark runs without a
    // display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    double best = 1e9;
    qint64 worstGap = 0;
    for (int run = 0; run < 3; ++run) {
        // Each run builds a fresh job, settings and editor, so no counts carry over from one run
        // to the next.
        vardo::app::JobRecord job;
        vardo::app::JobRun jobRun;
        vardo::app::Settings settings = vardo::app::defaultSettings();
        Quiet prompter;
        vardo::gui::DataJobEditor editor(job, jobRun, settings, prompter, {});
        QElapsedTimer sinceTick;
        qint64 gap = 0;
        QTimer ticker;
        ticker.setInterval(10);
        // Ticks are due every 10 ms. If the window thread is busy they are delayed, and gap keeps
        // the largest interval seen between two ticks.
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            gap = std::max(gap, sinceTick.restart());
        });
        // countingFinished quits the event loop, which ends the timed span.
        QObject::connect(&editor, &vardo::gui::DataJobEditor::countingFinished, &app, &QCoreApplication::quit);
        sinceTick.start();
        ticker.start();
        const auto start = std::chrono::steady_clock::now();
        editor.addPaths({tree.string()});
        // The loop only runs while counting is still going. A count that finished inside addPaths
        // therefore does not leave exec waiting for a signal already sent.
        if (editor.counting()) app.exec();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        worstGap = std::max(worstGap, gap);
        // A count that differs from the number of generated files fails the benchmark.
        if (editor.totals().files != files) {
            std::fprintf(stderr, "counted %d files of %ld\n", editor.totals().files, files);
            return 1;
        }
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("files %ld\n", files);
    std::printf("find        %.3f s\n", find);
    std::printf("editor      %.3f s   ratio to find %.2f (target <= 2.00)\n", best, best / find);
    std::printf("longest event-loop gap %lld ms   ratio to 100 ms %.2f (target <= 1.00)\n",
                static_cast<long long>(worstGap), double(worstGap) / 100.0);
    // On Linux, ru_maxrss is given in KiB.
    std::printf("peak memory %ld KiB\n", usage.ru_maxrss);
    return 0;
}
