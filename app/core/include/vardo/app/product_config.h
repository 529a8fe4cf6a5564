// Build-time values of the product. The program uses productConfiguration(); a test or a
// differently branded build constructs its own and hands it to the start-up logic.
#pragma once
#include <string_view>

namespace vardo::app {

struct ProductConfiguration {
    std::string_view title = "Quelto VardoCD Plus";            // CONF_TITLE
    std::string_view shortTitle = "VardoCD Plus";              // CONF_SHORTTITLE
    std::string_view robo = "0";                               // CONF_ROBO: "0" none, "1" silent, "2" ask, "3" stop
    std::string_view internetSites =                           // CONF_INTERNETSITES: caption|address|...
        "VardoCD ホームページ|https://vardocd.example.org/|サポート|https://vardocd.example.org/support/";
    std::string_view company = "Quelto Systems";               // CONF_COMPANY
    std::string_view starter = "2";                            // CONF_STARTER
    std::string_view password;                                 // CONF_PASSWORD
    std::string_view restrictions;                             // CONF_RESTRICTIONS
    std::string_view restrictedOsj;                            // CONF_RESTRICTEDOSJ
    int versionMajor = 1;
    int versionMinor = 0;
    int versionRevision = 0;
};

inline constexpr ProductConfiguration kProductConfiguration{};
inline const ProductConfiguration& productConfiguration() { return kProductConfiguration; }

}  // namespace vardo::app
