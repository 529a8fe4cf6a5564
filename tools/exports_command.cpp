// `vardo exports`: which ordinals the engine resolves, and which still answer -28 because
// their library is missing or the function is not implemented.
#include <cstdio>
#include <string>

#include "command.h"
#include "vardo/app/qo_bindings.h"

namespace vardo::tools {

int runExportsCommand(Args) {
    app::QoBindings qo;
    std::string error;
    if (!qo.load({}, &error)) {
        std::fprintf(stderr, "vardo: the device engine cannot be loaded: %s\n", error.c_str());
        return 1;
    }
    int missing = 0;
#define QO_EXPORT(ordinal, name, params, args)                                  \
    std::printf("%5d %-28s %s\n", ordinal, #name, qo.name ? "resolved" : "absent"); \
    missing += qo.name ? 0 : 1;
#include "qo_exports.inc"
#include "qomas_exports.inc"
#include "qowave_exports.inc"
#undef QO_EXPORT
    std::printf("%d ordinals not resolved\n", missing);
    return 0;
}

}  // namespace vardo::tools
