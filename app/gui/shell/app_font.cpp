/*
 * Picks an application font that can show Japanese text. It first tries a fixed preference list,
 * then any family the font database lists for the Japanese writing system, and takes the first
 * family that passes a glyph test with font merging switched off. The point size copies the
 * current application font's size, or falls back to 9 when that size is not positive.
 * useJapaneseFont installs the result for the whole application.
 */
#include "shell/app_font.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetrics>

namespace vardo::gui {

namespace {

// Gothic (sans-serif) families first, the usual face of Japanese user interfaces.
constexpr const char* kPreferred[] = {"Noto Sans CJK JP", "Noto Sans JP",  "Source Han Sans JP", "IPAexGothic",
                                      "IPAGothic",        "VL Gothic",     "TakaoGothic",        "Droid Sans Fallback",
                                      "Noto Sans CJK SC", "WenQuanYi Micro Hei"};

// A family that draws kana, kanji and half-width katakana, as the program's texts use all three.
bool drawsJapanese(const QString& family) {
    QFont f(family);
    // With merging allowed, Qt could report glyphs borrowed from fallback fonts, and a Latin-only
    // family would pass the test.
    f.setStyleStrategy(QFont::NoFontMerging);
    const QFontMetrics m(f);
    // One sample each of hiragana, katakana, kanji, half-width katakana and the long vowel mark; a
    // single missing glyph rejects the family.
    for (char32_t c : {U'あ', U'ア', U'漢', U'ﾃ', U'ー'})
        if (!m.inFontUcs4(c)) return false;
    return true;
}

}  // namespace

QFont japaneseFont() {
    const QStringList installed = QFontDatabase::families();
    for (const char* name : kPreferred)
        if (installed.contains(QString::fromLatin1(name)) && drawsJapanese(name)) {
            QFont f(QString::fromLatin1(name));
            // QFont::pointSizeF returns -1 for a font sized in pixels, which is why there is a
            // 9-point fallback.
            f.setPointSizeF(QApplication::font().pointSizeF() > 0 ? QApplication::font().pointSizeF() : 9);
            return f;
        }
    for (const QString& family : QFontDatabase::families(QFontDatabase::Japanese))
        if (drawsJapanese(family)) {
            QFont f(family);
            f.setPointSizeF(QApplication::font().pointSizeF() > 0 ? QApplication::font().pointSizeF() : 9);
            return f;
        }
    // When no family passes, the current application font comes back unchanged, and
    // useJapaneseFont then has no effect.
    return QApplication::font();
}

void useJapaneseFont() { QApplication::setFont(japaneseFont()); }

}  // namespace vardo::gui
