// The engine brought up for one command: loaded, on a transport, drives scanned, one
// context; everything given back in reverse order when the session ends.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "vardo/app/drive_manager.h"
#include "vardo/app/qo_bindings.h"

namespace vardo::tools {

class EngineSession {
public:
    ~EngineSession();
    // `transport` 0 tries the drive service first, then the pass-through transport.
    // False with a message for the user.
    bool open(int32_t transport, std::string* error);
    app::QoBindings& qo() { return qo_; }
    int32_t context() const { return ctx_; }
    int32_t driveCount() const { return drives_; }
    // The program's drive list of this bus: the numbering every command takes.
    const app::DriveList& drives() const { return list_; }
    // The engine index of a drive named by its number or its address adapter:target;
    // -1 with a message. `number` receives the drive's number.
    int32_t driveArgument(std::string_view text, std::string* error, int32_t* number = nullptr) const;
    // Polls the context's operation to its end, with progress on stderr when it is a terminal.
    int32_t waitForOperation(const char* what);

private:
    app::QoBindings qo_;
    bool initialised_ = false;
    int32_t ctx_ = 0;
    int32_t drives_ = 0;
    app::DriveList list_;
};

// Descriptions of the engine's disc codes for the command line.
const char* discKindText(int32_t kind);
const char* mediumText(int32_t medium);
const char* discStateText(int32_t state);
const char* trackModeText(int32_t mode);

}  // namespace vardo::tools
