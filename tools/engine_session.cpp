/*
 * Brings the engine up for a single command and gives it back in reverse order. It loads the
 * bindings, initialises a transport, scans the drives, builds the program's drive list over that
 * scan, then allocates one context. open must succeed before context(), driveArgument or
 * waitForOperation give meaningful results. The destructor undoes only what open reached, guided
 * by ctx_ > 0 and initialised_. The free functions turn engine code numbers into display words and
 * fall back to a fixed word for codes they do not list.
 */
#include "engine_session.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "command.h"
#include "vardo/app/drive_argument.h"
#include "vardo/app/drive_engine.h"
#include "vardo/app/progress_line.h"

namespace vardo::tools {

EngineSession::~EngineSession() {
    // The context is freed before Qo_End. ctx_ stays at or below 0 if open never allocated one,
    // and then nothing is freed.
    if (ctx_ > 0 && qo_.Qo_FreeContext) qo_.Qo_FreeContext(ctx_);
    if (initialised_ && qo_.Qo_End) qo_.Qo_End();
}

bool EngineSession::open(int32_t transport, std::string* error) {
    // These four are checked because open calls each of them; the loader's own message is kept
    // after the prefix.
    if (!qo_.load({}, error) || !qo_.Qo_Init || !qo_.Qo_ScanDrives || !qo_.Qo_NewContext) {
        *error = "the device engine cannot be loaded: " + *error;
        return false;
    }
    int32_t opened = transport != 0 ? qo_.Qo_Init(transport) : qo_.Qo_Init(2);
    // Transport 86 is tried only when transport 2 returned a negative value; a result of 0 counts
    // as opened.
    if (transport == 0 && opened < 0) opened = qo_.Qo_Init(86);
    if (opened < 0) {
        *error = "no transport to the drives could be opened (engine result " + std::to_string(opened) + ")";
        return false;
    }
    // Set as soon as init succeeds, so a failed scan or context allocation later still reaches
    // Qo_End in the destructor.
    initialised_ = true;
    drives_ = qo_.Qo_ScanDrives();
    if (drives_ < 0) {
        *error = "the drives could not be listed (engine result " + std::to_string(drives_) + ")";
        return false;
    }
    // Built over the same scan count, so each record's engineDrive is an index the engine accepts.
    list_ = app::buildDriveList(*app::makeQoDriveEngine(qo_), drives_, nullptr);
    ctx_ = qo_.Qo_NewContext();
    if (ctx_ <= 0) {
        *error = "the engine has no free context (result " + std::to_string(ctx_) + ")";
        return false;
    }
    return true;
}

int32_t EngineSession::driveArgument(std::string_view text, std::string* error, int32_t* number) const {
    // findDrive accepts a number or an adapter:target address and returns a list position, or none
    // with `error` set.
    const auto drive = app::findDrive(list_, text, error);
    if (!drive) return -1;
    if (number) *number = *drive;
    // Engine calls take the engine index, while `*number` keeps the list position used for display
    // and JSON.
    return list_.drives[size_t(*drive)].engineDrive;
}

int32_t EngineSession::waitForOperation(const char* what) {
    app::ProgressLine line(stderr);
    // Starting at 80 forces the first poll. The loop keeps polling every 200 ms while status is
    // 80, and the first other status is returned.
    int32_t status = 80;
    while (status == 80) {
        int32_t progress = 0, total = 0;
        status = qo_.Qo_GetStatus(ctx_, 0, &progress, &total);
        line.show(what, progress, total);
        // No sleep after the final status, so the caller gets it without delay.
        if (status == 80) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return status;
}

const char* discKindText(int32_t kind) {
    switch (kind) {
    case 161: return "audio CD";
    case 162: return "audio CD, second session open";
    case 163: return "audio CD";
    case 164: return "CD-Extra";
    case 165: return "audio CD, track-at-once, open";
    case 177: return "mixed mode, disc-at-once";
    case 178: return "mixed mode, track-at-once";
    case 179: return "Portfolio Photo CD";
    case 180: return "VideoCD";
    case 181: return "CD-i";
    case 182: return "console game disc";
    case 187: return "blank";
    case 209: return "data CD Mode 1";
    case 210: return "Photo CD";
    case 211: return "data CD Mode 1, multisession, closed";
    case 212: return "data CD Mode 2, multisession, closed";
    case 213: return "data CD Mode 2";
    // Two codes share one description, as do 241 and 243 and the medium codes 77 and 79 below.
    case 214: case 215: return "packet-written";
    case 216: return "data CD Mode 1, multisession, appendable";
    case 217: return "data CD Mode 2, multisession, appendable";
    case 241: case 243: return "DVD, closed";
    case 248: return "DVD, appendable";
    // Kind codes not listed give "other"; medium and state give "unknown", and track mode gives
    // "?".
    default: return "other";
    }
}

const char* mediumText(int32_t medium) {
    switch (medium) {
    case 4: return "CD-ROM";
    case 5: return "CD-R";
    case 6: return "CD-RW";
    case 7: return "DVD-ROM";
    case 8: return "DVD-R";
    case 9: return "DVD-RW";
    case 29: return "DVD-ROM, two layers, parallel";
    case 30: return "DVD-ROM, two layers, opposite";
    case 77: case 79: return "DVD";
    case 88: return "DDCD-R";
    case 89: return "DDCD-RW";
    case 90: return "DDCD-ROM";
    default: return "unknown";
    }
}

const char* discStateText(int32_t state) {
    switch (state) {
    case 73: return "blank";
    case 74: return "closed";
    case 75: return "appendable";
    case 76: return "formatted";
    default: return "unknown";
    }
}

const char* trackModeText(int32_t mode) {
    switch (mode) {
    case 0: return "audio";
    case 1: return "mode1";
    case 2: return "mode2";
    case 3: return "cd-i";
    case 69: return "blank";
    default: return "?";
    }
}

}  // namespace vardo::tools
