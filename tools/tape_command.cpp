// `vardo tape write IMAGE [--full-report]`: a track image to the first DLT drive as a DDP
// 2.00 image set. `vardo tape check TAPE.tap [-o IMAGE]`: a tape file of the drive
// service read back and checked field by field, its image data extracted.
#include <cstdio>
#include <fstream>
#include <string>

#include "command.h"
#include "engine_session.h"
#include "vardo/app/drive_engine.h"
#include "vardo/app/tape_archive.h"

namespace vardo::tools {
namespace {

int usage() {
    std::fprintf(stderr, "使い方: vardo tape write IMAGE [--full-report] | vardo tape check TAPE.tap [-o IMAGE]\n");
    return 2;
}

int writeTape(Args args) {
    std::string image;
    bool full = false;
    for (std::string_view a : args) {
        if (a == "--full-report") full = true;
        else if (image.empty() && !a.starts_with("-")) image = std::string(a);
        else return usage();
    }
    if (image.empty()) return usage();
    EngineSession session;
    std::string error;
    if (!session.open(0, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    auto engine = app::makeQoDriveEngine(session.qo());
    auto drive = app::findTapeDrive(*engine, session.driveCount());
    if (!drive) {
        std::fprintf(stderr, "%s\n", app::kMsgNoTapeDrive);
        return 1;
    }
    std::printf("%s\n", drive->text.c_str());
    auto tape = app::makeQoTapeCommands(session.qo(), session.context(), drive->index, full);
    auto source = app::makeSectorFileSource();
    app::TapeObserver observer;
    std::string shown;
    observer.status = [&](const std::string& text) {
        if (text != shown) std::fprintf(stderr, "%s\n", text.c_str());
        shown = text;
    };
    // Headless there is nobody to put a tape in: not ready is final.
    observer.retry = [](const std::string&) { return false; };
    app::TapeResult r = app::writeDdpImageSet(*tape, *source, image, observer, std::time(nullptr));
    std::fprintf(r.ok ? stdout : stderr, "%s\n", r.message.c_str());
    return r.ok ? 0 : 1;
}

int checkTape(Args args) {
    std::string tape, output;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "-o" && i + 1 < args.size()) output = std::string(args[++i]);
        else if (tape.empty() && !args[i].starts_with("-")) tape = std::string(args[i]);
        else return usage();
    }
    if (tape.empty()) return usage();
    app::DdpTapeReport report = app::readDdpTape(tape);
    for (const std::string& p : report.problems) std::fprintf(stderr, "%s\n", p.c_str());
    if (!report.problems.empty()) return 1;
    std::printf("DDP 2.00: MAIN.DAT %u セクタ\n", report.sectors);
    if (!output.empty()) {
        std::ofstream out(output, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(report.image.data()), static_cast<std::streamsize>(report.image.size()));
        if (!out) {
            std::fprintf(stderr, "%s: 書き込めません\n", output.c_str());
            return 1;
        }
    }
    return 0;
}

}  // namespace

int runTapeCommand(Args args) {
    if (args.empty()) return usage();
    if (args[0] == "write") return writeTape(args.subspan(1));
    if (args[0] == "check") return checkTape(args.subspan(1));
    return usage();
}

}  // namespace vardo::tools
