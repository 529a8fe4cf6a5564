// The program's placeholder formatting: "%1" to "%6" take the arguments, "%n" is a line
// break, "%%" a single "%". Inserted text is never scanned again, so a "%2" inside an
// argument stays as it is.
#pragma once
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace vardo {

std::string formatMessage(std::string_view pattern, std::span<const std::string_view> args);
inline std::string formatMessage(std::string_view pattern, std::initializer_list<std::string_view> args) {
    return formatMessage(pattern, std::span<const std::string_view>(args.begin(), args.size()));
}

}  // namespace vardo
