// The engine's process-wide state: the open transport, the published drive list and the
// table of live contexts. Exports and workers reach them only through this class.
#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "frame/context.h"
#include "frame/drive_entry.h"
#include "transport/transport.h"
#include "vardo/base/handle_table.h"

namespace qo {

inline constexpr size_t kMaxContexts = 64;

// The two system families of the original design. Linux is always the NT family; the 9x
// family stays reachable so that its branches can be tested.
enum class SystemFamily { Nt, Win9x };

// One drive of one published list, with the transport that reaches it. Holding a DriveRef
// keeps both alive across a rescan or Qo_End.
struct DriveRef {
    std::shared_ptr<Transport> transport;
    std::shared_ptr<const DriveList> list;
    int32_t index = -1;
    const DriveEntry& entry() const { return (*list)[static_cast<size_t>(index)]; }
};

class Engine {
public:
    static Engine& instance();

    // Opens the transport Qo_Init asks for: 2, 3, or anything else for 86.
    int32_t init(int32_t transport);
    // Takes an already opened transport (the same checks and results as Qo_Init).
    int32_t initWith(std::shared_ptr<Transport> transport);
    int32_t end();
    int32_t scanDrives();

    std::shared_ptr<Transport> transport() const;
    std::shared_ptr<const DriveList> drives() const;  // null before a scan
    // -2 without a drive list, -6 for an index outside it.
    int32_t checkDrive(int32_t drive) const;
    std::optional<DriveRef> drive(int32_t index) const;

    vardo::HandleTable<OperationContext>& contexts() { return contexts_; }
    // -2 without a drive list, -12 for a handle that is not a live context.
    int32_t findContext(int32_t handle, std::shared_ptr<OperationContext>& out) const;

    void setSystemFamily(SystemFamily f);
    SystemFamily systemFamily() const;

private:
    Engine() = default;
    mutable std::mutex mutex_;
    std::shared_ptr<Transport> transport_;
    std::shared_ptr<const DriveList> drives_;
    SystemFamily family_ = SystemFamily::Nt;
    vardo::HandleTable<OperationContext> contexts_{1, kMaxContexts};
};

// Grace time of the helper service by system family.
uint32_t helperGraceMs(SystemFamily f);

}  // namespace qo
