// The program's font: its texts are Japanese, so the application font is a family that has
// Japanese glyphs, found through the system's font configuration.
#pragma once
#include <QFont>

namespace vardo::gui {

// The first installed family of the preferred CJK families, else any family the font
// database lists for Japanese; the platform's default font when none has Japanese glyphs.
QFont japaneseFont();
// Sets it as the application font.
void useJapaneseFont();

}  // namespace vardo::gui
