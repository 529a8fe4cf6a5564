/*
 * Edits where the disc ring sits on the printer's page and which kind of frame the layout printout
 * uses, starting from the stored options. The four spin boxes are the only holder of the position:
 * shown() reads them, setShown() writes them, and every change runs checkRanges(), which marks
 * out-of-range boxes in red and repaints the preview, which itself reads shown(). The preset
 * buttons and the test-ring button work on those same values. accept() writes both choices back
 * into the settings only when all four values are in range, so Cancel leaves the settings as they
 * were.
 */
#include "labels/print_position_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPainter>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "labels/disc_face_print.h"

namespace vardo::gui {

namespace {

// The ring as it lies on a letter page, drawn small.
class RingPreview : public QWidget {
public:
    // Holds a reference to the dialog, which must outlive it; the layout makes the preview a child
    // of the dialog, so it goes first.
    explicit RingPreview(const PrintPositionDialog& dialog) : dialog_(dialog) {
        setObjectName("picPreview");
        setFixedSize(170, 220);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), Qt::white);
        p.setPen(Qt::gray);
        p.drawRect(rect().adjusted(0, 0, -1, -1));
        const app::PrintPosition pos = dialog_.shown();
        // One scale serves both axes: 170 px across 12240 twips is about 0.0139 px per twip, so
        // the 220 px height spans 15840 twips and a centre of 6120 twips lands at 85 px.
        const double k = width() / 12240.0;  // letter width in twips
        const QPointF c(pos.centreX * k, pos.centreY * k);
        p.setPen(Qt::black);
        // Both circles are drawn from diameters halved into radii around one centre; out-of-range
        // values are drawn as they are.
        p.drawEllipse(c, pos.outer / 2.0 * k, pos.outer / 2.0 * k);
        p.drawEllipse(c, pos.inner / 2.0 * k, pos.inner / 2.0 * k);
    }

private:
    const PrintPositionDialog& dialog_;
};

}  // namespace

PrintPositionDialog::PrintPositionDialog(app::Settings& settings, app::Prompter& prompter,
                                         std::function<std::unique_ptr<QPrinter>()> printer, QWidget* parent)
    : QDialog(parent), settings_(settings), prompter_(prompter), printer_(std::move(printer)) {
    setObjectName("frmPrintPosCrop");
    setWindowTitle(QString::fromUtf8("ディスクの位置と切り取り線の印刷"));
    auto* top = new QGridLayout(this);
    auto* numbers = new QGridLayout;
    // Each box accepts 0 to 20000 in steps of 5 and reruns checkRanges() on every change, so the
    // red marks and the preview follow typing.
    auto box = [this, numbers](const char* name, const char* text, int row) {
        auto* b = new QSpinBox(this);
        b->setObjectName(name);
        b->setRange(0, 20000);  // out-of-range values are shown, in red
        b->setSingleStep(5);
        numbers->addWidget(new QLabel(QString::fromUtf8(text)), row, 0);
        numbers->addWidget(b, row, 1);
        connect(b, &QSpinBox::valueChanged, this, [this] { checkRanges(); });
        return b;
    };
    inner_ = box("txtInner", "内径:", 0);
    outer_ = box("txtOuter", "外径:", 1);
    centreX_ = box("txtCentreX", "センタX:", 2);
    centreY_ = box("txtCentreY", "センタY:", 3);
    numbers->addWidget(new QLabel(QString::fromUtf8("Dimensions are in Twips (1/1440\")")), 4, 0, 1, 2);
    top->addLayout(numbers, 0, 0);
    preview_ = new RingPreview(*this);
    top->addWidget(preview_, 0, 1, 2, 1);

    auto* presets = new QHBoxLayout;
    auto button = [this](const char* name, const char* text) {
        auto* b = new QPushButton(QString::fromUtf8(text), this);
        b->setObjectName(name);
        // Without auto-default, a focused helper button does not take the Enter key.
        b->setAutoDefault(false);
        return b;
    };
    auto* smallest = button("btnMin", "最小(&M)");
    auto* largest = button("btnMax", "最大(&X)");
    auto* defaults = button("btnDefaults", "初期設定(&D)");
    presets->addWidget(smallest);
    presets->addWidget(largest);
    presets->addWidget(defaults);
    top->addLayout(presets, 1, 0);
    // Presets change only the two diameters; the centre stays as it is, and each setValue runs
    // checkRanges().
    connect(smallest, &QPushButton::clicked, this, [this] {
        outer_->setValue(app::kSmallestRing.outer);
        inner_->setValue(app::kSmallestRing.inner);
    });
    connect(largest, &QPushButton::clicked, this, [this] {
        outer_->setValue(app::kLargestRing.outer);
        inner_->setValue(app::kLargestRing.inner);
    });
    // A default-constructed position is taken as the defaults.
    connect(defaults, &QPushButton::clicked, this, [this] { setShown(app::PrintPosition{}); });

    auto* ring = new QGroupBox(this);
    auto* rl = new QHBoxLayout(ring);
    auto* colours = new QComboBox(ring);
    colours->setObjectName("cmbRingColour");
    for (const auto& c : kRingColours) colours->addItem(QString::fromUtf8(c.name));
    auto* axes = new QCheckBox(QString::fromUtf8("軸(&A)"), ring);
    axes->setObjectName("chkAxes");
    auto* testRing = button("btnTestRing", "テストリングの印刷(&R)");
    rl->addWidget(colours);
    rl->addWidget(axes);
    rl->addWidget(testRing);
    top->addWidget(ring, 2, 0, 1, 2);
    connect(testRing, &QPushButton::clicked, this, [this, colours, axes] {
        // A missing printer factory and a factory that returns null both end with the access error
        // instead of printing.
        auto printer = printer_ ? printer_() : nullptr;
        if (!printer) return prompter_.tell(kMsgPrinterAccess, app::MessageIcon::Error);
        // The clamp keeps the index within 0..6, so -1 from a combo box with no current item picks
        // entry 0; the current values are printed even when some are out of range.
        PrintTestRing(prompter_, *printer, shown(), kRingColours[std::clamp(colours->currentIndex(), 0, 6)].colour,
                      axes->isChecked());
    });

    auto* frameBox = new QGroupBox(QString::fromUtf8("ディスクレイアウトのフレーム印刷"), this);
    frameBox->setObjectName("fraFrame");
    auto* fl = new QVBoxLayout(frameBox);
    frame_ = new QRadioButton(QString::fromUtf8("レイアウトフレーム(&L)"), frameBox);
    frame_->setObjectName("optLayoutFrame");
    crop_ = new QRadioButton(QString::fromUtf8("切り取り線(&C)"), frameBox);
    crop_->setObjectName("optCropMarks");
    fl->addWidget(frame_);
    fl->addWidget(crop_);
    top->addWidget(frameBox, 3, 0, 1, 2);
    auto* note = new QLabel(QString::fromUtf8(
        "ご使用のディスクプリンタのドライバがPrimeraドライバのように中心点と切り取り線をあらかじめ設定している場合は、"
        "それらの設定をお使いになり、デフォルト値のままにしてください。"), this);
    note->setWordWrap(true);
    top->addWidget(note, 4, 0, 1, 2);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName("btnOK");
    buttons->button(QDialogButtonBox::Cancel)->setObjectName("btnCancel");
    buttons->button(QDialogButtonBox::Cancel)->setText(QString::fromUtf8("キャンセル"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    top->addWidget(buttons, 5, 0, 1, 2);

    // Settings are loaded last, once every box exists; any labelFrameMode other than 2 selects the
    // layout frame, matching accept(), which writes 2 or 1.
    setShown(app::parsePrintPosition(settings_.labelEditorLayout));
    (settings_.labelFrameMode == 2 ? crop_ : frame_)->setChecked(true);
}

app::PrintPosition PrintPositionDialog::shown() const {
    return {inner_->value(), outer_->value(), centreX_->value(), centreY_->value()};
}

// Each setValue runs checkRanges() only if its value changes, so the final call keeps the marks
// and the preview right even when nothing changed.
void PrintPositionDialog::setShown(const app::PrintPosition& p) {
    inner_->setValue(p.inner);
    outer_->setValue(p.outer);
    centreX_->setValue(p.centreX);
    centreY_->setValue(p.centreY);
    checkRanges();
}

void PrintPositionDialog::checkRanges() {
    // An empty style sheet drops the red and returns the box to its normal look.
    auto mark = [](QSpinBox* b, bool ok) { b->setStyleSheet(ok ? QString() : QStringLiteral("QSpinBox { color: red; }")); };
    const app::PrintPosition p = shown();
    mark(inner_, app::innerInRange(p.inner));
    mark(outer_, app::outerInRange(p.outer));
    mark(centreX_, app::centreInRange(p.centreX));
    mark(centreY_, app::centreInRange(p.centreY));
    // preview_ stays null until the constructor creates it after the four boxes, so this test
    // covers any check run before then.
    if (preview_) preview_->update();
}

void PrintPositionDialog::accept() {
    const app::PrintPosition p = shown();
    // A value out of range would read back as the defaults: it is not stored.
    if (!app::innerInRange(p.inner) || !app::outerInRange(p.outer) || !app::centreInRange(p.centreX) ||
        !app::centreInRange(p.centreY)) {
        QApplication::beep();
        return;
    }
    // The position is kept as text from printPositionText(), which parsePrintPosition() reads back
    // when the dialog opens again.
    settings_.labelEditorLayout = app::printPositionText(p);
    settings_.labelFrameMode = crop_->isChecked() ? 2 : 1;
    QDialog::accept();
}

}  // namespace vardo::gui
