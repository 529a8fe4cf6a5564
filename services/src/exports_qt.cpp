// The services that need the program's Qt windows: dialogs, clipboard and list cells.
// Each one needs a running QApplication; without one it answers as "cancelled"/"none".
#include <QApplication>
#include <QClipboard>
#include <QColorDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QMimeData>
#include <QTreeWidget>
#include <QUrl>
#include <mutex>
#include <optional>

#include "out_text.h"
#include "qosub.h"

namespace {

// The capacity of the caller's face name buffer, terminator included.
constexpr size_t kFaceNameBuffer = 32;

// True only for a widget application; a QCoreApplication alone shows no dialogs.
bool haveGui() { return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr; }

// A non-widget owner gives a null parent, so the dialog has no owner window.
QWidget* widget(void* owner) { return owner ? qobject_cast<QWidget*>(static_cast<QObject*>(owner)) : nullptr; }

QTreeWidget* listView(void* lv) { return lv ? qobject_cast<QTreeWidget*>(static_cast<QObject*>(lv)) : nullptr; }

QString fromUtf8(const char* s) { return s ? QString::fromUtf8(s) : QString(); }

// "description|pattern|description|pattern" -> Qt's "description (pattern pattern)" list.
QString qtFilter(const char* filter) {
    QStringList parts = fromUtf8(filter).split('|');
    QStringList out;
    // The parts are walked in pairs, and a final description with no pattern is dropped. For
    // example, "Text|*.txt;*.log|All|*.*" becomes "Text (*.txt *.log);;All (*.*)".
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts[i + 1];
        patterns.replace(';', ' ');
        out << parts[i] + " (" + patterns + ")";
    }
    return out.join(";;");
}

// Paths each followed by CR LF, as many whole paths as fit the buffer; the count of those.
int32_t writePathList(char* buffer, size_t capacity, const QStringList& paths) {
    std::string text;
    int32_t count = 0;
    for (const auto& p : paths) {
        std::string line = p.toStdString() + "\r\n";
        // Using >= keeps a byte for the terminator. The loop stops at the first path that does not
        // fit, and later, shorter ones are not tried. With capacity 10, a first "a/b\r\n" (5
        // bytes) fits, and a second 5-byte line would reach 10, so it stops.
        if (text.size() + line.size() >= capacity) break;
        text += line;
        ++count;
    }
    qosub::copyOut(buffer, capacity, text);
    return count;
}

// Library-wide memory of the folder dialogs, as the callers expect between calls.
struct DialogMemory {
    // The mutex guards all three fields. Each dialog locks only around reading or saving them,
    // never across exec.
    std::mutex mutex;
    QString lastFolder;
    // This stays empty until the first dialog closes, so the first dialog keeps Qt's default
    // geometry.
    std::optional<QByteArray> fileAndFolderGeometry;
    QString fileAndFolderDir;
};

DialogMemory& memory() {
    static DialogMemory m;
    return m;
}

// An open dialog in which folders and files can be chosen together: OK takes what is
// selected instead of entering a selected folder.
class FileAndFolderDialog : public QFileDialog {
public:
    using QFileDialog::QFileDialog;
    // Only selected paths that exist are kept, cleaned. If none exist, the dialog stays open.
    void accept() override {
        chosen_.clear();
        for (const auto& p : selectedFiles())
            if (QFileInfo::exists(p)) chosen_ << QDir::cleanPath(p);
        if (!chosen_.isEmpty()) QDialog::accept();
    }
    const QStringList& chosen() const { return chosen_; }

private:
    QStringList chosen_;
};

}  // namespace

int32_t GetFilenameForOpenOrSave(void* owner, int32_t kind, const char* title, const char* filter,
                                 char* pathBuffer) {
    // pathBuffer is both the starting path and the result.
    if (!haveGui() || !pathBuffer) return 0;
    QString start = QString::fromUtf8(pathBuffer);
    QString caption = fromUtf8(title);
    QString filters = qtFilter(filter);
    QWidget* parent = widget(owner);
    QStringList chosen;
    // Kind 1 opens one file, 2 opens several, 5 saves with an overwrite prompt and 6 saves without
    // one. Any other kind returns 0.
    switch (kind) {
    case 1: chosen << QFileDialog::getOpenFileName(parent, caption, start, filters); break;
    case 2: chosen = QFileDialog::getOpenFileNames(parent, caption, start, filters); break;
    case 5: chosen << QFileDialog::getSaveFileName(parent, caption, start, filters); break;
    case 6:
        chosen << QFileDialog::getSaveFileName(parent, caption, start, filters, nullptr,
                                               QFileDialog::DontConfirmOverwrite);
        break;
    default: return 0;
    }
    // The single-file dialogs give an empty string on cancel; removing it turns a cancel into an
    // empty list.
    chosen.removeAll(QString());
    if (chosen.isEmpty()) return 0;
    // Kind 2 returns the number of paths written; every other kind returns 1.
    if (kind == 2) return writePathList(pathBuffer, kQoSubPathListBuffer, chosen);
    qosub::copyOut(pathBuffer, kQoSubPathListBuffer, chosen.front().toStdString());
    return 1;
}

int32_t GetFileAndFolder(void* owner, int32_t, const char* title, const char* okText, char* listBuffer) {
    if (!haveGui() || !listBuffer) return 0;
    QWidget* parent = widget(owner);
    FileAndFolderDialog dialog(parent, fromUtf8(title));
    // Qt's own widget dialog is used, so the accept override and the label texts take effect.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setLabelText(QFileDialog::Accept, fromUtf8(okText));
    // The file type label is blanked, since no filters are set.
    dialog.setLabelText(QFileDialog::FileType, QString());
    {
        std::lock_guard lock(memory().mutex);
        if (!memory().fileAndFolderDir.isEmpty()) dialog.setDirectory(memory().fileAndFolderDir);
        if (memory().fileAndFolderGeometry) dialog.restoreGeometry(*memory().fileAndFolderGeometry);
    }
    // The folder and geometry are saved after both accept and cancel.
    int result = dialog.exec();
    {
        std::lock_guard lock(memory().mutex);
        memory().fileAndFolderDir = dialog.directory().absolutePath();
        memory().fileAndFolderGeometry = dialog.saveGeometry();
    }
    if (result != QDialog::Accepted) return 0;
    return writePathList(listBuffer, kQoSubPathListBuffer, dialog.chosen());
}

int32_t ShellGetFolder(void* owner, const char* title, char* outPath) {
    if (!haveGui() || !outPath) return 0;
    QString start;
    {
        std::lock_guard lock(memory().mutex);
        // The first call starts in the working directory; later calls start in the last chosen
        // folder.
        start = memory().lastFolder.isEmpty() ? QDir::currentPath() : memory().lastFolder;
    }
    QString folder = QFileDialog::getExistingDirectory(widget(owner), fromUtf8(title), start);
    // Cancel gives an empty string and leaves lastFolder unchanged.
    if (folder.isEmpty()) return 0;
    {
        std::lock_guard lock(memory().mutex);
        memory().lastFolder = folder;
    }
    qosub::copyOut(outPath, kQoSubPathBuffer, folder.toStdString());
    return 1;
}

// Colours are 0x00BBGGRR values, as the program stores them.
int32_t GetAColor(void* owner, int32_t initialRgb) {
    if (!haveGui()) return -1;
    // The custom colours are reset to white on every call, so earlier picks do not carry over.
    for (int i = 0; i < 16; ++i) QColorDialog::setCustomColor(i, Qt::white);
    // For example, 0x00336699 unpacks to red 0x99, green 0x66, blue 0x33.
    QColor initial(initialRgb & 0xFF, (initialRgb >> 8) & 0xFF, (initialRgb >> 16) & 0xFF);
    QColor c = QColorDialog::getColor(initial, widget(owner));
    if (!c.isValid()) return -1;
    return c.red() | (c.green() << 8) | (c.blue() << 16);
}

// Sizes are in half points (the dialog's point size times two). The colour is not part of
// Qt's font dialog and comes back unchanged.
int32_t GetAFont(void* owner, char* faceName, int32_t* size, int32_t* weight, int32_t* italic, int32_t* underline,
                 int32_t*) {
    if (!haveGui() || !faceName || !size || !weight || !italic || !underline) return 0;
    QFont initial(QString::fromUtf8(faceName));
    // A size below 20 half points (10 pt) leaves Qt's default size. A weight of zero or less keeps
    // the default weight; any other weight is clamped to 100..900.
    if (*size >= 20) initial.setPointSizeF(*size / 2.0);
    if (*weight > 0) initial.setWeight(static_cast<QFont::Weight>(std::clamp(*weight, 100, 900)));
    initial.setItalic(*italic != 0);
    initial.setUnderline(*underline != 0);
    bool ok = false;
    QFont f = QFontDialog::getFont(&ok, initial, widget(owner), QString(), QFontDialog::ScalableFonts);
    if (!ok) return 0;
    // The size comes back rounded and clamped to 10..1000 half points, so 10.5 pt becomes 21 and
    // 10.3 pt becomes 21 (20.6 + 0.5).
    qosub::copyOut(faceName, kFaceNameBuffer, f.family().toStdString());
    *size = std::clamp(static_cast<int32_t>(f.pointSizeF() * 2 + 0.5), 10, 1000);
    *weight = f.weight();
    *italic = f.italic() ? 1 : 0;
    *underline = f.underline() ? 1 : 0;
    return 1;
}

int32_t GetHDrop(void*, char* outText) {
    // The text is cleared first, so every 0 return leaves an empty string.
    qosub::copyOut(outText, kQoSubDropBuffer, "");
    if (!haveGui() || !outText) return 0;
    // The paths come from the clipboard's URLs, and only local files are kept. The result is the
    // number of paths that fit.
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!data || !data->hasUrls()) return 0;
    QStringList paths;
    for (const auto& url : data->urls())
        if (url.isLocalFile()) paths << url.toLocalFile();
    return writePathList(outText, kQoSubDropBuffer, paths);
}

int32_t GetLVItemText(void* lv, int32_t item, int32_t column, char* outText) {
    qosub::copyOut(outText, kQoSubCellBuffer, "");
    QTreeWidget* tree = listView(lv);
    // The item indexes top-level rows only. Columns outside the tree's column count are refused.
    if (!tree || !outText || item < 0 || column < 0 || column >= tree->columnCount()) return 0;
    QTreeWidgetItem* row = tree->topLevelItem(item);
    if (!row) return 0;
    std::string text = row->text(column).toStdString();
    qosub::copyOut(outText, kQoSubCellBuffer, text);
    // This returns the byte length stored, cut at a UTF-8 character boundary.
    return static_cast<int32_t>(qosub::utf8CutPoint(text, kQoSubCellBuffer - 1));
}

int32_t SetLVItemText(void* lv, int32_t item, int32_t column, const char* text) {
    QTreeWidget* tree = listView(lv);
    if (!tree || !text || item < 0 || column < 0 || column >= tree->columnCount()) return 0;
    QTreeWidgetItem* row = tree->topLevelItem(item);
    if (!row) return 0;
    std::string_view s = text;
    // The new text is cut at a character boundary to the cell buffer limit, the same limit
    // GetLVItemText reads with.
    row->setText(column, QString::fromUtf8(s.data(), static_cast<qsizetype>(qosub::utf8CutPoint(s, kQoSubCellBuffer - 1))));
    return 1;
}

int32_t RemoveLVFocus(void* lv) {
    QTreeWidget* tree = listView(lv);
    if (!tree) return 0;
    // This clears the current index without changing which rows are selected.
    tree->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    return 1;
}
