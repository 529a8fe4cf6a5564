/*
 * Registers a document type with the desktop by writing a shared-mime-info package XML and a
 * hidden .desktop entry under a data-home folder. registerFileType first rejects unusable FileType
 * fields. It then derives the MIME name from typeName through mimeTypeOf and the file stem from
 * the extension, builds both texts, and saves the XML first. The .desktop file is written only
 * when the XML save succeeded, because && short-circuits. userDataHome supplies the usual
 * data-home root for callers.
 */
#include "file_types.h"

#include <cctype>
#include <cstdlib>

#include "vardo/base/atomic_file.h"

namespace qosub {
namespace {

// Any byte below 0x20, or DEL, would break a line of the .desktop file or the XML, so such a field
// is refused rather than stored.
bool hasControl(std::string_view s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
    return false;
}

// Only the four characters that matter in element text and in double-quoted attributes are
// replaced; apostrophes stay, since every attribute written here uses double quotes.
std::string xmlEscaped(std::string_view s) {
    std::string out;
    for (char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// "%1" (with its quotes, if any) becomes the .desktop field code for one file.
std::string execLine(std::string command) {
    // The quoted form is tried first so that its quotes go too, and only the first occurrence is
    // replaced: `app "%1" -x` becomes `app %f -x`. With no placeholder, `app` becomes `app %f`.
    for (std::string_view placeholder : {"\"%1\"", "%1"}) {
        size_t at = command.find(placeholder);
        if (at != std::string::npos) return command.replace(at, placeholder.size(), "%f");
    }
    return command + " %f";
}

// Non-alphanumeric bytes are dropped and the rest lowercased: ".QoJ" gives "vardocdqoj", which
// names both saved files.
std::string fileStem(std::string_view extension) {
    std::string stem = "vardocd";
    for (char c : extension)
        if (std::isalnum(static_cast<unsigned char>(c))) stem += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return stem;
}

bool save(const std::filesystem::path& file, const std::string& text) {
    std::error_code ec;
    // The error is ignored; a folder that could not be made shows up as a failed
    // replaceFileAtomically.
    std::filesystem::create_directories(file.parent_path(), ec);
    return vardo::replaceFileAtomically(file, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

}  // namespace

// Every non-alphanumeric byte becomes '-': "Quelto.Vardo15" gives "application/x-quelto-vardo15".
std::string mimeTypeOf(std::string_view typeName) {
    std::string out = "application/x-";
    for (char c : typeName)
        out += std::isalnum(static_cast<unsigned char>(c)) ? static_cast<char>(std::tolower(static_cast<unsigned char>(c))) : '-';
    return out;
}

std::filesystem::path userDataHome() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // Only an absolute XDG_DATA_HOME is used; otherwise the result is $HOME/.local/share, or
    // /tmp/.local/share when HOME is unset or empty.
    if (xdg && *xdg == '/') return xdg;
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home && *home ? home : "/tmp") / ".local/share";
}

bool registerFileType(const FileType& t, const std::filesystem::path& dataHome) {
    if (t.extension.size() < 2 || t.extension.front() != '.' || t.typeName.empty()) return false;
    for (const auto* field : {&t.extension, &t.typeName, &t.description, &t.openCommand, &t.icon})
        if (hasControl(*field)) return false;
    // Path separators and glob metacharacters are refused, so the pattern "*" plus the extension
    // matches only that literal suffix and names no other folder.
    if (t.extension.find_first_of("/\\*?[]") != std::string::npos) return false;
    std::string mime = mimeTypeOf(t.typeName);
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
                      "  <mime-type type=\"" + mime + "\">\n"
                      "    <comment>" + xmlEscaped(t.description) + "</comment>\n"
                      "    <glob pattern=\"*" + xmlEscaped(t.extension) + "\"/>\n"
                      "  </mime-type>\n"
                      "</mime-info>\n";
    std::string desktop = "[Desktop Entry]\nType=Application\nName=" + t.description + "\nExec=" +
                          execLine(t.openCommand) + "\nMimeType=" + mime + ";\nIcon=" + t.icon +
                          "\nNoDisplay=true\n";
    std::string stem = fileStem(t.extension);
    return save(dataHome / "mime/packages" / (stem + ".xml"), xml) &&
           save(dataHome / "applications" / (stem + ".desktop"), desktop);
}

}  // namespace qosub
