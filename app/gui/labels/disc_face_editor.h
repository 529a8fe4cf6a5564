// frmDiscFaceEditor: the label designed on a disc-shaped canvas. The label and every edit
// live in app::LabelDocument; this window shows them and forwards the controls.
#pragma once
#include <QMainWindow>
#include <QImage>
#include <functional>
#include <optional>

#include "labels/disc_face_print.h"
#include "vardo/app/label_editor.h"
#include "vardo/app/prompter.h"
#include "vardo/app/settings.h"

class QLabel;
class QMenu;
class QPlainTextEdit;
class QPrinter;
class QSpinBox;
class QComboBox;
class QScrollBar;
class QSlider;

namespace vardo::gui {

class DiscFaceCanvas;

// The file, colour and font dialogs; tests put scripted answers in their place.
struct LabelDialogs {
    // An empty name when cancelled.
    std::function<QString(QWidget* owner, bool save, const QString& current)> labelFile;
    std::function<QString(QWidget* owner)> picture;
    std::function<std::optional<QColor>(QWidget* owner, const QColor& current)> colour;
    std::function<std::optional<std::pair<app::LabelFont, int32_t>>(QWidget* owner, const app::LabelFont& current,
                                                                    int32_t colour)>
        font;
};
LabelDialogs standardLabelDialogs();

struct LabelEditorScope {
    app::Settings& settings;
    app::Prompter& prompter;
    LabelDialogs dialogs = standardLabelDialogs();
    // The job windows' label lists, refreshed after a save or an open.
    std::function<void()> labelListsChanged = [] {};
    std::function<void()> printPosition = [] {};
    std::function<void()> printerSetup = [] {};
    // The printer labels go to; null when none can be had.
    std::function<std::unique_ptr<QPrinter>()> labelPrinter = nullptr;
};

class DiscFaceEditor : public QMainWindow {
    Q_OBJECT
public:
    explicit DiscFaceEditor(LabelEditorScope scope, QWidget* parent = nullptr);
    ~DiscFaceEditor() override;

    const app::LabelDocument& document() const { return doc_; }
    // The label for an edit; edited() follows every one.
    app::LabelDocument& edit() { return doc_; }
    // Opens a file (as "開く(&O)..." after its picker); false when refused.
    bool openFile(const std::filesystem::path& file);
    // The changed question, then the save: false when the operator cancelled or it failed.
    bool settleChanges();
    bool save();
    bool saveAs();
    void newLabel();
    void print();

    // For the canvas.
    app::TextMeasure textMeasure() const;
    void objectMenu(app::LabelPart part, const QPoint& globalPos);
    void showStatus(const QString& text);
    bool previewing() const { return previewCopy_ > 0 && previewHeld_; }
    int previewCopy() const { return previewCopy_; }
    const LabelImages& images() const { return images_; }
    bool maskOn() const;
    bool axesOn() const;
    QColor maskColour() const;
    app::PrintPosition position() const;
    void edited();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildMenus();
    void buildPanes();
    void refresh();
    void refreshRecent();
    void loadImages(bool tell);
    void pickPicture();
    void pickBitmap();
    void pickBackgroundColour();
    void pickFont();
    void insertField(std::string_view placeholder);
    bool writeTo(const std::filesystem::path& file);

    LabelEditorScope s_;
    app::LabelDocument doc_;
    LabelImages images_;
    DiscFaceCanvas* canvas_ = nullptr;
    QMenu* pictureMenu_ = nullptr;
    QMenu* textMenu_ = nullptr;
    QLabel* fileSize_ = nullptr;
    QLabel* imageSize_ = nullptr;
    QSpinBox* x_ = nullptr;
    QSpinBox* y_ = nullptr;
    QScrollBar* xBar_ = nullptr;
    QScrollBar* yBar_ = nullptr;
    QSpinBox* zoom_ = nullptr;
    QSlider* zoomSlider_ = nullptr;
    QLabel* colourSwatch_ = nullptr;
    QLabel* bitmapPreview_ = nullptr;
    QPlainTextEdit* text_ = nullptr;
    QComboBox* align_ = nullptr;
    QLabel* zoomText_ = nullptr;
    QLabel* statusText_ = nullptr;
    int previewCopy_ = 0;
    bool previewHeld_ = false;
    bool refreshing_ = false;
};

}  // namespace vardo::gui
