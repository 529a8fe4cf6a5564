/*
 * Builds the disc label editor window and keeps its side panes, menus, toolbar and canvas in step
 * with the label document doc_. Each change goes through a doc_ setter followed by edited(), which
 * calls refresh() to copy the document back into the controls and then repaints the canvas.
 * refreshing_ is set during refresh so the controls' change signals do not write the same values
 * straight back. Loaded images are kept in images_ beside the document and are cleared or reloaded
 * wherever the document's picture or background changes. Actions that discard the label go through
 * settleChanges first, and all dialogs come from the LabelDialogs in the scope s_.
 */
#include "labels/disc_face_editor.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QColorDialog>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QFontMetricsF>
#include <QGridLayout>
#include <QGroupBox>
#include <QIcon>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QStatusBar>
#include <QToolBar>
#include <QVBoxLayout>
#include <memory>

#include "labels/disc_face_canvas.h"
#include "vardo/base/format_message.h"

namespace vardo::gui {

namespace {

// The length is passed explicitly, so a string_view that is not NUL-terminated converts correctly.
QString qs(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

constexpr const char* kLabelFilter = "ディスクフェース(*.qof);;すべてのファイル(*)";
constexpr const char* kPictureFilter = "画像ファイル(*.bmp *.gif *.jpg *.jpeg *.png);;すべてのファイル(*)";

// The action belongs to the menu. Its object name is what findChild later uses to find mnuMask,
// mnuAxes and the mnuRecentN entries.
QAction* action(QWidget* owner, QMenu* menu, const char* name, const char* text) {
    auto* a = menu->addAction(QString::fromUtf8(text));
    a->setObjectName(name);
    (void)owner;
    return a;
}

template <class T, class... Args>
T* named(const char* objectName, Args&&... args) {
    auto* w = new T(std::forward<Args>(args)...);
    w->setObjectName(objectName);
    return w;
}

void swatch(QLabel* label, const QColor& colour) {
    QPixmap pm(40, 20);
    pm.fill(colour);
    label->setPixmap(pm);
}

}  // namespace

// Each default dialog returns an empty string or nullopt when cancelled, and every caller treats
// that as doing nothing.
LabelDialogs standardLabelDialogs() {
    LabelDialogs d;
    d.labelFile = [](QWidget* owner, bool save, const QString& current) {
        return save ? QFileDialog::getSaveFileName(owner, QString(), current, QString::fromUtf8(kLabelFilter))
                    : QFileDialog::getOpenFileName(owner, QString(), current, QString::fromUtf8(kLabelFilter));
    };
    d.picture = [](QWidget* owner) {
        return QFileDialog::getOpenFileName(owner, QString::fromUtf8("ビットマップイメージ"), QString(),
                                            QString::fromUtf8(kPictureFilter));
    };
    d.colour = [](QWidget* owner, const QColor& current) -> std::optional<QColor> {
        QColor c = QColorDialog::getColor(current, owner);
        if (!c.isValid()) return std::nullopt;
        return c;
    };
    d.font = [](QWidget* owner, const app::LabelFont& current,
                int32_t colour) -> std::optional<std::pair<app::LabelFont, int32_t>> {
        QFont f(QString::fromStdString(current.name));
        // Font sizes are stored in twips, at 20 per point, so 240 twips opens the dialog at 12 pt.
        f.setPointSizeF(current.sizeTwips / 20.0);
        // The weight is clamped to Qt's 100–900 range before it is passed to QFont.
        f.setWeight(QFont::Weight(std::clamp(current.weight, 100, 900)));
        f.setItalic(current.italic);
        f.setUnderline(current.underline);
        bool ok = false;
        QFont chosen = QFontDialog::getFont(&ok, f, owner);
        if (!ok) return std::nullopt;
        // The colour dialog follows the font dialog. Cancelling it keeps the old colour rather
        // than discarding the font just chosen.
        QColor c = QColorDialog::getColor(fromBgr(colour), owner);
        // The size goes back to twips, rounded and at least 1: 10.5 pt gives 210 and 12 pt gives
        // 240.
        app::LabelFont out{chosen.family().toStdString(), std::max(1, int(chosen.pointSizeF() * 20 + 0.5)),
                           int(chosen.weight()), chosen.italic(), chosen.underline()};
        return std::make_pair(out, c.isValid() ? toBgr(c) : colour);
    };
    return d;
}

DiscFaceEditor::DiscFaceEditor(LabelEditorScope scope, QWidget* parent) : QMainWindow(parent), s_(std::move(scope)) {
    setObjectName("frmDiscFaceEditor");
    setAttribute(Qt::WA_DeleteOnClose);
    // The canvas must exist before buildPanes, which places it in the layout, and before
    // buildMenus, which connects its slots.
    canvas_ = new DiscFaceCanvas(*this);
    buildPanes();
    buildMenus();
    connect(canvas_, &DiscFaceCanvas::zoomChanged, this, [this](double z) {
        zoomText_->setText(qs(formatMessage("倍率: %1", {std::to_string(int(z)) + "%"})));
    });
    resize(900, 620);
    // refresh runs last because it fills controls and recent-file entries that the two build steps
    // create.
    refresh();
    // The operator can type the label's text at once.
    text_->setFocus();
}

DiscFaceEditor::~DiscFaceEditor() = default;

void DiscFaceEditor::buildPanes() {
    auto* central = new QWidget(this);
    auto* row = new QHBoxLayout(central);
    row->addWidget(canvas_, 1);
    auto* side = new QVBoxLayout;
    row->addLayout(side);

    auto* pic = named<QGroupBox>("fraPicture", QString::fromUtf8("画像の位置と倍率"));
    auto* pg = new QGridLayout(pic);
    fileSize_ = named<QLabel>("lblFileSize");
    imageSize_ = named<QLabel>("lblImageSize");
    pg->addWidget(fileSize_, 0, 0, 1, 3);
    pg->addWidget(imageSize_, 1, 0, 1, 3);
    auto numberBox = [](const char* name, int lo, int hi, int step) {
        auto* b = named<QSpinBox>(name);
        b->setRange(lo, hi);
        b->setSingleStep(step);
        return b;
    };
    auto bar = [](const char* name) {
        auto* b = named<QScrollBar>(name, Qt::Horizontal);
        // The bars use the same ±32000 range as the spin boxes, so any bar value passes to
        // setValue unclamped.
        b->setRange(-32000, 32000);
        b->setSingleStep(15);
        b->setPageStep(45);
        return b;
    };
    x_ = numberBox("txtX", -32000, 32000, 15);
    y_ = numberBox("txtY", -32000, 32000, 15);
    xBar_ = bar("hsbX");
    yBar_ = bar("hsbY");
    pg->addWidget(new QLabel("X:"), 2, 0);
    pg->addWidget(x_, 2, 1);
    pg->addWidget(xBar_, 2, 2);
    pg->addWidget(new QLabel("Y:"), 3, 0);
    pg->addWidget(y_, 3, 1);
    pg->addWidget(yBar_, 3, 2);
    // The zoom box and slider share the range 0 to kMaxPictureZoom, so linking them never clamps a
    // value.
    zoom_ = numberBox("txtZoom", 0, int(app::kMaxPictureZoom), 1);
    zoomSlider_ = named<QSlider>("sldZoom", Qt::Horizontal);
    zoomSlider_->setRange(0, int(app::kMaxPictureZoom));
    pg->addWidget(new QLabel(QString::fromUtf8("倍率(%):")), 4, 0);
    pg->addWidget(zoom_, 4, 1);
    pg->addWidget(zoomSlider_, 4, 2);
    side->addWidget(pic);

    auto* bg = named<QGroupBox>("fraBackground", QString::fromUtf8("背景"));
    auto* bgl = new QGridLayout(bg);
    auto button = [](const char* name, const char* text) { return named<QPushButton>(name, QString::fromUtf8(text)); };
    auto* fill = button("btnFill", "塗りつぶす(&L)...");
    auto* tile = button("btnTile", "ビットマップのタイル表示(&T)...");
    auto* removeBitmap = button("btnRemoveBitmap", "削除");
    colourSwatch_ = named<QLabel>("picColour");
    bitmapPreview_ = named<QLabel>("picBitmap");
    bitmapPreview_->setFixedSize(40, 40);
    bgl->addWidget(fill, 0, 0);
    bgl->addWidget(colourSwatch_, 0, 1);
    bgl->addWidget(tile, 1, 0);
    bgl->addWidget(bitmapPreview_, 1, 1, 2, 1);
    bgl->addWidget(removeBitmap, 2, 0);
    side->addWidget(bg);

    auto* tx = named<QGroupBox>("fraText", QString::fromUtf8("可変テキスト"));
    auto* tl = new QGridLayout(tx);
    text_ = named<QPlainTextEdit>("txtText");
    auto* font = button("btnFont", "フォント/カラー(&C)...");
    auto* fields = button("btnFields", "フィールド>");
    auto* preview = button("btnPreview", "フィールドの確認");
    align_ = named<QComboBox>("cmbAlign");
    align_->addItems({QString::fromUtf8("左"), QString::fromUtf8("中心"), QString::fromUtf8("右")});
    auto* removeText = button("btnRemoveText", "削除");
    tl->addWidget(text_, 0, 0, 1, 2);
    tl->addWidget(font, 1, 0);
    tl->addWidget(fields, 1, 1);
    tl->addWidget(preview, 2, 0);
    tl->addWidget(align_, 2, 1);
    tl->addWidget(removeText, 3, 0);
    side->addWidget(tx);
    side->addStretch(1);
    setCentralWidget(central);

    auto* fieldMenu = named<QMenu>("mnuFieldsPopup", this);
    for (const auto& e : app::kLabelFieldMenu) {
        const std::string_view placeholder = e.placeholder;
        // Each field entry inserts its placeholder at the text box cursor; the box's textChanged
        // handler then stores it in the document.
        fieldMenu->addAction(qs(e.menuText), this, [this, placeholder] { insertField(placeholder); });
    }
    fields->setMenu(fieldMenu);

    // Only X is taken from the box; Y is read back from the document. Updates are skipped while
    // refresh is filling the boxes.
    connect(x_, &QSpinBox::valueChanged, this, [this](int v) {
        if (refreshing_) return;
        doc_.setPicturePosition(float(v), doc_.label().picture().y);
        edited();
    });
    connect(y_, &QSpinBox::valueChanged, this, [this](int v) {
        if (refreshing_) return;
        doc_.setPicturePosition(doc_.label().picture().x, float(v));
        edited();
    });
    // A bar only sets its spin box, and the spin box's handler makes the document edit, so
    // dragging a bar produces one edit per value.
    connect(xBar_, &QScrollBar::valueChanged, x_, &QSpinBox::setValue);
    connect(yBar_, &QScrollBar::valueChanged, y_, &QSpinBox::setValue);
    connect(zoom_, &QSpinBox::valueChanged, this, [this](int v) {
        if (refreshing_) return;
        doc_.setPictureZoom(float(v));
        edited();
    });
    connect(zoomSlider_, &QSlider::valueChanged, zoom_, &QSpinBox::setValue);
    connect(fill, &QPushButton::clicked, this, [this] { pickBackgroundColour(); });
    connect(tile, &QPushButton::clicked, this, [this] { pickBitmap(); });
    connect(removeBitmap, &QPushButton::clicked, this, [this] {
        doc_.removeBackgroundBitmap();
        // The cached image is cleared together with the document entry so the canvas stops drawing
        // it.
        images_.background = {};
        edited();
    });
    connect(text_, &QPlainTextEdit::textChanged, this, [this] {
        if (refreshing_) return;
        QString t = text_->toPlainText();
        // The document stores CRLF line ends. refresh converts them back to LF for display, so the
        // two conversions must stay paired.
        t.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
        doc_.setText(t.toStdString());
        edited();
    });
    connect(font, &QPushButton::clicked, this, [this] { pickFont(); });
    // activated fires only on a user's choice, not when refresh calls setCurrentIndex, so this
    // handler needs no refreshing_ guard.
    connect(align_, &QComboBox::activated, this, [this](int i) {
        doc_.setTextAlign(i);
        edited();
    });
    connect(removeText, &QPushButton::clicked, this, [this] {
        doc_.removeText();
        edited();
    });
    connect(preview, &QPushButton::pressed, this, [this] {
        // Each press advances the preview copy number, so the first press previews copy 1, the
        // second copy 2, and so on.
        ++previewCopy_;
        previewHeld_ = true;
        showStatus(qs(formatMessage(app::kMsgPreviewCopy, {std::to_string(previewCopy_)})) + "...");
        canvas_->update();
    });
    connect(preview, &QPushButton::released, this, [this] {
        previewHeld_ = false;
        showStatus({});
        canvas_->update();
    });
}

void DiscFaceEditor::buildMenus() {
    auto* tb = addToolBar(QString());
    tb->setObjectName("tbEditor");
    auto* file = menuBar()->addMenu(QString::fromUtf8("ファイル(&F)"));
    file->setObjectName("mnuFile");
    auto* newLabel = action(this, file, "mnuNew", "新規作成(&N)");
    auto* open = action(this, file, "mnuOpen", "開く(&O)...");
    auto* save = action(this, file, "mnuSave", "上書き保存(&S)");
    auto* saveAs = action(this, file, "mnuSaveAs", "名前を付けて保存(&A)...");
    file->addSeparator();
    auto* printerSetup = action(this, file, "mnuPrinterSetup", "プリンタの設定(&R)...");
    auto* position = action(this, file, "mnuPrintPosition", "ディスクの位置と切り取り線(&D)...");
    auto* print = action(this, file, "mnuPrint", "印刷(&P)");
    file->addSeparator();
    for (int n = 1; n <= 8; ++n) {
        auto* a = file->addAction(QString());
        a->setObjectName(QString("mnuRecent%1").arg(n));
        connect(a, &QAction::triggered, this, [this, n] {
            // Slot n reads labelFiles[n-1]. An empty entry does nothing, and settleChanges can
            // cancel before a file is opened.
            const std::string& path = s_.settings.labelFiles[size_t(n - 1)];
            if (!path.empty() && settleChanges()) openFile(path);
        });
    }
    file->addSeparator();
    auto* exit = action(this, file, "mnuExit", "終了(&X)");
    newLabel->setShortcut(QKeySequence::New);
    open->setShortcut(QKeySequence::Open);
    save->setShortcut(QKeySequence::Save);
    connect(newLabel, &QAction::triggered, this, [this] { if (settleChanges()) this->newLabel(); });
    connect(open, &QAction::triggered, this, [this] {
        if (!settleChanges()) return;
        const QString f = s_.dialogs.labelFile(this, false, QString::fromStdString(doc_.path().string()));
        if (!f.isEmpty()) openFile(f.toStdString());
    });
    connect(save, &QAction::triggered, this, [this] { this->save(); });
    connect(saveAs, &QAction::triggered, this, [this] { this->saveAs(); });
    connect(printerSetup, &QAction::triggered, this, [this] { s_.printerSetup(); });
    connect(position, &QAction::triggered, this, [this] {
        s_.printPosition();
        canvas_->update();
    });
    connect(print, &QAction::triggered, this, [this] { this->print(); });
    connect(exit, &QAction::triggered, this, &QWidget::close);

    auto* edit = menuBar()->addMenu(QString::fromUtf8("編集(&E)"));
    edit->setObjectName("mnuEdit");
    pictureMenu_ = edit->addMenu(QString::fromUtf8("画像(&I)"));
    pictureMenu_->setObjectName("mnuPicture");
    auto* select = action(this, pictureMenu_, "mnuSelectImage", "画像の選択(&S)...");
    auto* fitX = action(this, pictureMenu_, "mnuFitX", "X軸に合わせる(&X)");
    auto* fitY = action(this, pictureMenu_, "mnuFitY", "Y軸に合わせる(&Y)");
    auto* reset = action(this, pictureMenu_, "mnuResetPicture", "リセット(&R)");
    auto* removePicture = action(this, pictureMenu_, "mnuRemovePicture", "削除");
    connect(select, &QAction::triggered, this, [this] { pickPicture(); });
    connect(fitX, &QAction::triggered, this, [this] {
        // The bool selects the axis: false for the X-fit action and true for the Y-fit action,
        // both measured against the outer disc size.
        doc_.fitPicture(this->position().outer, false);
        edited();
    });
    connect(fitY, &QAction::triggered, this, [this] {
        doc_.fitPicture(this->position().outer, true);
        edited();
    });
    connect(reset, &QAction::triggered, this, [this] {
        doc_.resetPicture();
        edited();
    });
    connect(removePicture, &QAction::triggered, this, [this] {
        doc_.removePicture();
        images_.picture = {};
        edited();
    });
    auto* background = edit->addMenu(QString::fromUtf8("背景(&B)"));
    background->setObjectName("mnuBackground");
    connect(action(this, background, "mnuFill", "塗りつぶす(&L)..."), &QAction::triggered, this,
            [this] { pickBackgroundColour(); });
    connect(action(this, background, "mnuTile", "ビットマップのタイル表示(&T)..."), &QAction::triggered, this,
            [this] { pickBitmap(); });
    connect(action(this, background, "mnuRemoveBitmap", "削除"), &QAction::triggered, this, [this] {
        doc_.removeBackgroundBitmap();
        images_.background = {};
        edited();
    });
    textMenu_ = edit->addMenu(QString::fromUtf8("可変テキスト(&T)"));
    textMenu_->setObjectName("mnuText");
    connect(action(this, textMenu_, "mnuFont", "フォント/カラー(&C)..."), &QAction::triggered, this,
            [this] { pickFont(); });
    auto* fields = textMenu_->addMenu(QString::fromUtf8("フィールド(&F)"));
    fields->setObjectName("mnuFields");
    int n = 0;
    for (const auto& e : app::kLabelFieldMenu) {
        const std::string_view placeholder = e.placeholder;
        auto* a = fields->addAction(qs(e.menuText), this, [this, placeholder] { insertField(placeholder); });
        a->setObjectName(QString("mnuField%1").arg(++n));
    }
    connect(action(this, textMenu_, "mnuRemoveText", "削除"), &QAction::triggered, this, [this] {
        doc_.removeText();
        edited();
    });

    auto* view = menuBar()->addMenu(QString::fromUtf8("表示(&V)"));
    view->setObjectName("mnuView");
    auto* showBar = action(this, view, "mnuViewToolbar", "ツールバー(&T)");
    auto* showStatusBar = action(this, view, "mnuViewStatusBar", "ステータスバー(&S)");
    auto* axes = action(this, view, "mnuAxes", "軸(&A)");
    auto* mask = action(this, view, "mnuMask", "ディスクマスク(&M)");
    for (QAction* a : {showBar, showStatusBar, axes, mask}) a->setCheckable(true);
    showBar->setChecked(true);
    showStatusBar->setChecked(true);
    mask->setChecked(true);
    connect(showBar, &QAction::toggled, tb, &QWidget::setVisible);
    connect(showStatusBar, &QAction::toggled, statusBar(), &QWidget::setVisible);
    // Toggling only repaints; the canvas reads the state through axesOn and maskOn while it
    // paints.
    connect(axes, &QAction::toggled, canvas_, qOverload<>(&QWidget::update));
    connect(mask, &QAction::toggled, canvas_, qOverload<>(&QWidget::update));

    auto* window = menuBar()->addMenu(QString::fromUtf8("ウィンドウ(&W)"));
    window->setObjectName("mnuWindow");
    connect(action(this, window, "mnuMaskColour", "マスクの色(&M)..."), &QAction::triggered, this, [this] {
        if (auto c = s_.dialogs.colour(this, maskColour())) {
            // The mask colour is stored in the settings as a BGR integer and converted back by
            // maskColour.
            s_.settings.labelEditorColour = toBgr(*c);
            canvas_->update();
        }
    });
    connect(action(this, window, "mnuResetView", "中央の位置に、倍率を 100% に戻す(&R)"), &QAction::triggered, this,
            [this] { canvas_->setZoom(100); });

    // Each toolbar button mirrors a menu action. Triggering the button triggers the action, a
    // checkable button follows the action's toggled state, and the '&' mnemonic marks are stripped
    // from the text.
    auto tool = [tb](const char* name, QAction* like, const char* icon) {
        auto* a = tb->addAction(QIcon::fromTheme(QString::fromLatin1(icon)), like->text().remove('&'));
        a->setObjectName(name);
        a->setCheckable(like->isCheckable());
        QObject::connect(a, &QAction::triggered, like, &QAction::trigger);
        if (like->isCheckable()) QObject::connect(like, &QAction::toggled, a, &QAction::setChecked);
        a->setChecked(like->isChecked());
        return a;
    };
    tool("btbNew", newLabel, "document-new");
    tool("btbOpen", open, "document-open");
    tool("btbSave", save, "document-save");
    tb->addSeparator();
    tool("btbSelectImage", select, "insert-image");
    tool("btbImageFitX", fitX, "zoom-fit-width");
    tool("btbImageFitY", fitY, "zoom-fit-height");
    tb->addSeparator();
    tool("btbAxes", axes, "list-add");
    tool("btbMask", mask, "media-optical");

    statusText_ = named<QLabel>("lblStatus");
    zoomText_ = named<QLabel>("lblZoom", qs(formatMessage("倍率: %1", {"100%"})));
    statusBar()->addWidget(statusText_, 1);
    statusBar()->addPermanentWidget(zoomText_);
}

bool DiscFaceEditor::maskOn() const {
    auto* a = findChild<QAction*>("mnuMask");
    // With no mnuMask action the mask counts as on and, below, the axes count as off, matching the
    // initial checks set in buildMenus.
    return !a || a->isChecked();
}

bool DiscFaceEditor::axesOn() const {
    auto* a = findChild<QAction*>("mnuAxes");
    return a && a->isChecked();
}

QColor DiscFaceEditor::maskColour() const { return fromBgr(s_.settings.labelEditorColour); }

// Parsed from the settings string on each call, so a change made through the print position dialog
// applies at the next paint.
app::PrintPosition DiscFaceEditor::position() const { return app::parsePrintPosition(s_.settings.labelEditorLayout); }

app::TextMeasure DiscFaceEditor::textMeasure() const {
    // Measured at 1440 dots per inch, where a pixel is a twip.
    const app::LabelFont lf = app::parseLabelFont(doc_.label().textBlock().font).value_or(app::LabelFont{});
    QFont font(QString::fromStdString(lf.name));
    // Because a pixel stands for a twip here, the pixel size is set to the size in twips. A
    // 240-twip font therefore measures 240 px.
    font.setPixelSize(std::max(1, lf.sizeTwips));
    // A stored weight of 0 is read as 400 before clamping.
    font.setWeight(QFont::Weight(std::clamp(lf.weight == 0 ? 400 : lf.weight, 100, 900)));
    font.setItalic(lf.italic);
    // Shared ownership keeps the metrics alive in the returned measuring function after this call
    // returns.
    auto fm = std::make_shared<QFontMetricsF>(font);
    return {[fm](std::string_view line) {
                // An empty line is measured as a single space, so it still has a width.
                return fm->horizontalAdvance(line.empty() ? QStringLiteral(" ") : qs(line));
            },
            fm->height()};
}

void DiscFaceEditor::showStatus(const QString& text) { statusText_->setText(text); }

void DiscFaceEditor::objectMenu(app::LabelPart part, const QPoint& globalPos) {
    QMenu* menu = part == app::LabelPart::Picture ? pictureMenu_ : textMenu_;
    // Only Picture selects the picture menu; any other part gets the text menu.
    if (menu) menu->popup(globalPos);
}

void DiscFaceEditor::edited() {
    refresh();
    canvas_->update();
}

void DiscFaceEditor::refresh() {
    refreshing_ = true;
    setWindowTitle(qs(doc_.caption()));
    const app::DiscFaceRecord& label = doc_.label();
    const app::LabelObject& pic = label.picture();
    const bool hasPicture = pic.state == app::kObjectPicture;
    // Without a picture the position and zoom controls are disabled, but they are still set from
    // the document below.
    for (QWidget* w : std::initializer_list<QWidget*>{x_, y_, xBar_, yBar_, zoom_, zoomSlider_}) w->setEnabled(hasPicture);
    x_->setValue(int(pic.x));
    y_->setValue(int(pic.y));
    xBar_->setValue(int(pic.x));
    yBar_->setValue(int(pic.y));
    // The zoom is rounded to the nearest whole percent: 149.6 shows as 150.
    zoom_->setValue(int(pic.zoom + 0.5f));
    zoomSlider_->setValue(int(pic.zoom + 0.5f));
    if (hasPicture) {
        const auto file = doc_.inputPath(pic.imagePath);
        const QFileInfo info(file ? QString::fromStdString(file->string()) : QString());
        fileSize_->setText(qs(formatMessage("ファイルサイズ: %1", {QLocale(QLocale::Japanese).toString(info.size()).toStdString()})));
        // The stored image size is divided by 15 for display, so 3000 by 1500 shows as 200 x 150.
        imageSize_->setText(QString("%1 x %2").arg(int(pic.imageWidth / 15)).arg(int(pic.imageHeight / 15)));
    } else {
        fileSize_->clear();
        imageSize_->clear();
    }
    swatch(colourSwatch_, fromBgr(label.backgroundColor));
    if (images_.background.isNull())
        bitmapPreview_->clear();
    else
        bitmapPreview_->setPixmap(QPixmap::fromImage(images_.background.scaled(40, 40, Qt::KeepAspectRatio)));
    const app::LabelObject& txt = label.textBlock();
    QString shown = QString::fromStdString(txt.state == app::kObjectText ? txt.text : std::string());
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // The comparison matters because this runs after every keystroke: resetting unchanged text
    // would move the caret to the start and clear the undo history while typing.
    if (text_->toPlainText() != shown) text_->setPlainText(shown);
    // Alignment is clamped to the three combo items, 0 to 2. With no text block the combo shows
    // item 0.
    align_->setCurrentIndex(txt.state == app::kObjectText ? std::clamp(txt.align, 0, 2) : 0);
    refreshRecent();
    // The guard is lowered only after every control is set, so none of their change signals
    // reaches the document.
    refreshing_ = false;
}

void DiscFaceEditor::refreshRecent() {
    for (int n = 1; n <= 8; ++n) {
        auto* a = findChild<QAction*>(QString("mnuRecent%1").arg(n));
        if (!a) continue;
        const std::string& path = s_.settings.labelFiles[size_t(n - 1)];
        a->setVisible(!path.empty());
        // The leading &n makes the slot number the menu mnemonic.
        a->setText(QString("&%1  %2").arg(n).arg(QString::fromStdString(path)));
    }
}

void DiscFaceEditor::loadImages(bool tell) {
    // Both images are cleared first, so a part the label no longer uses cannot keep a stale image.
    images_ = {};
    const app::DiscFaceRecord& label = doc_.label();
    auto load = [&](const std::string& stored) -> QImage {
        auto file = doc_.inputPath(stored);
        QImage image = file ? QImage(QString::fromStdString(file->string())) : QImage();
        if (image.isNull() && tell)
            s_.prompter.tell(formatMessage(app::kMsgLabelPictureMissing, {stored}), app::MessageIcon::Error);
        return image;
    };
    if (!label.backgroundBitmap.empty()) images_.background = load(label.backgroundBitmap);
    if (label.picture().state == app::kObjectPicture) {
        images_.picture = load(label.picture().imagePath);
        // A picture whose file cannot be loaded is dropped from the document, so the label no
        // longer counts as having a picture.
        if (images_.picture.isNull()) doc_.dropPicture();
    }
}

bool DiscFaceEditor::openFile(const std::filesystem::path& file) {
    app::LabelFileError err;
    // On failure the error is shown, and the images and file history are left as they were.
    if (!doc_.open(file, &err)) {
        s_.prompter.tell(err.message, app::MessageIcon::Error);
        return false;
    }
    // Images are loaded with reporting on, so each missing file produces its own error message.
    loadImages(true);
    app::addToHistory(s_.settings.labelFiles, file.string());
    // After the history changes, the scope is told so that other file lists can update. edited()
    // then refreshes this window's recent entries.
    s_.labelListsChanged();
    edited();
    return true;
}

void DiscFaceEditor::newLabel() {
    doc_.newLabel();
    images_ = {};
    edited();
}

bool DiscFaceEditor::writeTo(const std::filesystem::path& file) {
    app::LabelFileError err;
    if (!doc_.saveAs(file, &err)) {
        s_.prompter.tell(err.message, app::MessageIcon::Error);
        return false;
    }
    app::addToHistory(s_.settings.labelFiles, file.string());
    s_.labelListsChanged();
    edited();
    return true;
}

bool DiscFaceEditor::save() {
    // A label that has never been saved has an empty path and goes through the Save As dialog.
    if (doc_.path().empty()) return saveAs();
    return writeTo(doc_.path());
}

bool DiscFaceEditor::saveAs() {
    QString f = s_.dialogs.labelFile(this, true, QString::fromStdString(doc_.path().string()));
    if (f.isEmpty()) return false;
    // A name with no suffix gets .qof added: "disc1" becomes "disc1.qof", while "disc1.txt" is
    // kept as it is.
    if (QFileInfo(f).suffix().isEmpty()) f += ".qof";
    return writeTo(f.toStdString());
}

// Returns true when the label may be discarded: it is unchanged, it was saved, or the user chose
// No. A Cancel answer or a failed save returns false.
bool DiscFaceEditor::settleChanges() {
    if (!doc_.changed()) return true;
    switch (s_.prompter.ask(formatMessage(app::kMsgLabelChanged, {doc_.displayName()}), app::Buttons::YesNoCancel,
                            app::MessageIcon::Question, app::Answer::Yes)) {
        case app::Answer::Yes: return save();
        case app::Answer::No: return true;
        default: return false;
    }
}

void DiscFaceEditor::print() {
    // Printed from memory with the pictures as shown, fields as written.
    auto printer = s_.labelPrinter ? s_.labelPrinter() : nullptr;
    if (!printer) {
        s_.prompter.tell(kMsgPrinterAccess, app::MessageIcon::Error);
        return;
    }
    printLabel(s_.prompter, *printer, doc_.label(), images_, position(), nullptr);
}

void DiscFaceEditor::pickPicture() {
    const QString f = s_.dialogs.picture(this);
    if (f.isEmpty()) return;
    // The status text appears only during the load, because QImage reads the file before the next
    // line runs.
    showStatus(QString::fromUtf8("ロード中..."));
    QImage image(f);
    showStatus({});
    if (image.isNull()) {
        s_.prompter.tell(formatMessage(app::kMsgLabelPictureMissing, {f.toStdString()}), app::MessageIcon::Error);
        return;
    }
    // The image's width and height are passed so the document can size the picture from them.
    doc_.selectPicture(f.toStdString(), image.width(), image.height());
    images_.picture = image;
    edited();
}

void DiscFaceEditor::pickBitmap() {
    const QString f = s_.dialogs.picture(this);
    if (f.isEmpty()) return;
    QImage image(f);
    if (image.isNull()) {
        s_.prompter.tell(formatMessage(app::kMsgLabelPictureMissing, {f.toStdString()}), app::MessageIcon::Error);
        return;
    }
    doc_.setBackgroundBitmap(f.toStdString());
    images_.background = image;
    edited();
}

void DiscFaceEditor::pickBackgroundColour() {
    if (auto c = s_.dialogs.colour(this, fromBgr(doc_.label().backgroundColor))) {
        doc_.setBackgroundColor(toBgr(*c));
        edited();
    }
}

void DiscFaceEditor::pickFont() {
    const app::LabelObject& t = doc_.label().textBlock();
    // Font and colour can be chosen only when a text block exists.
    if (t.state != app::kObjectText) return;
    const app::LabelFont current = app::parseLabelFont(t.font).value_or(app::LabelFont{});
    if (auto chosen = s_.dialogs.font(this, current, t.color)) {
        doc_.setTextFont(chosen->first, chosen->second);
        edited();
    }
}

void DiscFaceEditor::insertField(std::string_view placeholder) {
    QTextCursor cursor = text_->textCursor();
    cursor.insertText(qs(placeholder));  // replaces a selection
    // The edited cursor is set back so the caret ends up after the inserted field. The text change
    // itself reaches the document through textChanged.
    text_->setTextCursor(cursor);
    text_->setFocus();
}

void DiscFaceEditor::closeEvent(QCloseEvent* event) {
    // Cancelling keeps the window open. Once the close is accepted, WA_DeleteOnClose destroys the
    // editor.
    if (settleChanges())
        event->accept();
    else
        event->ignore();
}

}  // namespace vardo::gui
