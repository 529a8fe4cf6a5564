/*
 * Adapts the engine's bound function pointers to the MasteringTarget interface for one image tree.
 * Each call converts its strings to C strings, passes the stored tree handle, and answers
 * kNotSupported when that binding is absent. The target keeps only a reference to the bindings, so
 * they must outlive it.
 */
#include "vardo/app/folder_scanner.h"
#include "vardo/app/qo_bindings.h"

namespace vardo::app {

namespace {

// A function the engine does not offer answers as the engine's forwarders do for a missing library.
constexpr int32_t kNotSupported = -28;

class QoMasteringTarget final : public MasteringTarget {
public:
    QoMasteringTarget(const QoBindings& qo, int32_t tree) : qo_(qo), tree_(tree) {}
    int32_t addTreeFolder(const std::string& imagePath, int32_t attributes, uint32_t low, uint32_t high) override {
        return qo_.AddTreeFolder ? qo_.AddTreeFolder(tree_, imagePath.c_str(), attributes, low, high) : kNotSupported;
    }
    int32_t addTreeFile(const std::string& imagePath, const std::string& source, int32_t attributes, uint32_t size,
                        uint32_t low, uint32_t high) override {
        return qo_.AddTreeFile ? qo_.AddTreeFile(tree_, imagePath.c_str(), source.c_str(), attributes, size, low, high)
                               : kNotSupported;
    }
    int32_t makeIsoName(const std::string& name, int32_t flags) override {
        // The two trailing arguments are a null pointer and zero, so only the returned value comes
        // back to the caller.
        return qo_.MakeIsoName ? qo_.MakeIsoName(name.c_str(), flags, nullptr, 0) : kNotSupported;
    }

private:
    // Referenced, not owned: the QoBindings passed to makeQoMasteringTarget must stay alive as
    // long as the target.
    const QoBindings& qo_;
    int32_t tree_;
};

}  // namespace

std::unique_ptr<MasteringTarget> makeQoMasteringTarget(const QoBindings& qo, int32_t tree) {
    return std::make_unique<QoMasteringTarget>(qo, tree);
}

}  // namespace vardo::app
