/*
 * Builds the nine-tab options dialog, copies a Settings value into its widgets and back, and
 * checks the free-text entries before anything is kept. The helpers check, check32 and choice each
 * create widgets and record a getter/setter pair or a field pointer. showSettings and take then
 * walk those lists instead of naming each field, and they handle widgets with special mappings by
 * hand after the loops. A password change goes only to edited_. Settings are written out in accept
 * once app::checkOptions passes. The shared OptionsRunState records the tab shown last and whether
 * the restriction password was given.
 */
#include "options/options_window.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <set>

#include "options/password_window.h"
#include "vardo/app/options_form.h"
#include "vardo/app/prompter.h"
#include "vardo/app/runner_decisions.h"

namespace vardo::gui {

using app::Settings;

namespace {

// Uses the view's explicit length, so the view need not be null-terminated.
QString q(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }
// toStdString yields UTF-8, matching what q expects on the way back.
std::string s8(const QString& s) { return s.toStdString(); }

// Items of cmbVerify in index order. The chosen index is stored directly as newJobVerify, which
// showSettings clamps to 0..4 to match these five entries.
constexpr const char* kVerifyTexts[] = {"毎回ベリファイ", "2枚ごとにベリファイ", "3枚ごとにベリファイ", "5枚ごとにベリファイ",
                                        "10枚ごとにベリファイ"};
// Entries of cmbLogMax, each also stored as the item data. showSettings finds logMaxEntries by
// value and falls back to index 2 (1000) when the stored count is not one of these.
constexpr int16_t kLogSizes[] = {100, 500, 1000, 10000};

// Every page and frame gets this layout, which lets check and choice add widgets through
// parent->layout() without knowing the parent's type.
QVBoxLayout* column(QWidget* w) {
    auto* l = new QVBoxLayout(w);
    l->setAlignment(Qt::AlignTop);
    return l;
}

// The group box receives its own column, so check and choice can add into it directly.
QGroupBox* frame(QWidget* parent, const char* name, const QString& caption) {
    auto* g = new QGroupBox(caption, parent);
    g->setObjectName(name);
    column(g);
    return g;
}

QLabel* note(QWidget* parent, const QString& text) {
    auto* l = new QLabel(text, parent);
    l->setWordWrap(true);
    return l;
}

// The width fits maxLength digits plus two; e.g. maxLength 7 leaves room for nine zeros in the
// box's font.
QLineEdit* numberBox(QWidget* parent, const char* name, int maxLength) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    e->setMaxLength(maxLength);
    e->setMaximumWidth(QFontMetrics(e->font()).horizontalAdvance(QString(maxLength + 2, '0')));
    return e;
}

}  // namespace

// Merges every drive's speed list into one list, largest first, dropping duplicates and
// non-positive values; e.g. {48,24,0} and {52,24} give {52,48,24}. Each frame flag is set if any
// drive reports the bit tested for it.
OptionsDrives optionsDrives(const OptionsDrivesSource& source) {
    OptionsDrives d;
    std::set<int32_t, std::greater<>> speeds;
    for (const auto& list : source.speeds)
        for (int32_t v : list)
            if (v > 0) speeds.insert(v);
    d.speeds.assign(speeds.begin(), speeds.end());
    for (int32_t p : source.underrunProtection) {
        d.burnProof = d.burnProof || (p & 8192);
        d.justLink = d.justLink || (p & 16384);
    }
    return d;
}

// edited_ starts from the incoming settings and only collects the restriction password change.
// Every other value is read back from the widgets in take.
OptionsWindow::OptionsWindow(Settings& settings, const OptionsDrives& drives, OptionsRunState& state,
                             app::Prompter& prompter, QWidget* parent)
    : QDialog(parent), settings_(settings), edited_(settings), drives_(drives), state_(state), prompter_(prompter) {
    setObjectName("frmOptions");
    setWindowTitle(QStringLiteral("オプション"));
    pickFolder_ = [this](const QString& title, const QString& start) {
        return QFileDialog::getExistingDirectory(this, title, start);
    };
    // The widgets must exist before showSettings fills them and before the starting tab is chosen.
    build();
    showSettings(settings_);
    // A stored tab outside the range, e.g. -1 or 12, is clamped to the first or last tab.
    int tab = std::clamp(state_.lastTab, 0, app::kOptionsTabCount - 1);
    // The locked tab is never opened without its password.
    if (tab == app::kTabRestrictions - 1 && app::hasRestrictionPassword(settings_) && !state_.passwordGiven) tab = 0;
    tabs_->setCurrentIndex(tab);
    shownTab_ = tab;
    // Connected after the initial setCurrentIndex, so opening on a tab does not pass through
    // tabChosen.
    connect(tabs_, &QTabWidget::currentChanged, this, &OptionsWindow::tabChosen);
}

// The getter treats any non-zero value as checked. The setter writes only kOn or kOff, so any
// other stored value is normalized on save.
QCheckBox* OptionsWindow::check(QWidget* parent, const char* name, const char* caption, int16_t Settings::*field) {
    auto* c = new QCheckBox(QString::fromUtf8(caption), parent);
    c->setObjectName(name);
    parent->layout()->addWidget(c);
    checkGetters_.emplace_back(c, [field](const Settings& s) { return s.*field != 0; });
    checkSetters_.emplace_back(c, [field](Settings& s, bool on) { s.*field = on ? app::kOn : app::kOff; });
    return c;
}

// Shares checkGetters_ and checkSetters_ with check, so showSettings and take handle both kinds of
// field in the same loops.
QCheckBox* OptionsWindow::check32(QWidget* parent, const char* name, const char* caption, int32_t Settings::*field) {
    auto* c = new QCheckBox(QString::fromUtf8(caption), parent);
    c->setObjectName(name);
    parent->layout()->addWidget(c);
    checkGetters_.emplace_back(c, [field](const Settings& s) { return s.*field != 0; });
    // These fields count 1 as on (their defaults); a stored -1 stays as it was.
    checkSetters_.emplace_back(c, [field](Settings& s, bool on) { s.*field = on ? (s.*field != 0 ? s.*field : 1) : 0; });
    return c;
}

// Button ids and object-name suffixes follow caption order, and a button's position is the value
// stored in field. With a null field the buttons are returned but not registered, so the caller
// must read and write them itself.
std::vector<QRadioButton*> OptionsWindow::choice(QWidget* parent, const char* name,
                                                 std::initializer_list<const char*> captions, int32_t Settings::*field) {
    std::vector<QRadioButton*> buttons;
    auto* group = new QButtonGroup(parent);
    int i = 0;
    for (const char* caption : captions) {
        auto* b = new QRadioButton(QString::fromUtf8(caption), parent);
        b->setObjectName(QString::fromLatin1(name) + QString::number(i));
        group->addButton(b, i++);
        parent->layout()->addWidget(b);
        buttons.push_back(b);
    }
    if (field) choices_.emplace_back(buttons, field);
    return buttons;
}

// Tab order must match the indices the app layer uses: kTabRestrictions - 1 is taken as the
// restrictions tab, and checkOptions verdicts select tabs by v.tab - 1.
void OptionsWindow::build() {
    tabs_ = new QTabWidget(this);
    tabs_->setObjectName("tabOptions");
    // All nine tabs in sight: the window widens to them rather than scrolling the strip.
    tabs_->setUsesScrollButtons(false);
    tabs_->addTab(generalTab(), QStringLiteral("全般"));
    tabs_->addTab(viewTab(), QStringLiteral("表示"));
    tabs_->addTab(dataTab(), QStringLiteral("データディスク"));
    tabs_->addTab(audioTab(), QStringLiteral("オーディオCD"));
    tabs_->addTab(tempTab(), QStringLiteral("テンポラリイメージ"));
    tabs_->addTab(blankTab(), QStringLiteral("ブランクサイズ"));
    tabs_->addTab(roundsTab(), QStringLiteral("ジョブ/ラウンド"));
    tabs_->addTab(advancedTab(), QStringLiteral("詳細"));
    tabs_->addTab(restrictionsTab(), QStringLiteral("制限"));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName("btnOK");
    buttons->button(QDialogButtonBox::Cancel)->setObjectName("btnCancel");
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("キャンセル"));
    // OK goes to the overridden accept, which validates before closing. Cancel rejects without
    // writing any settings.
    connect(buttons, &QDialogButtonBox::accepted, this, &OptionsWindow::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs_);
    layout->addWidget(buttons);
}

QWidget* OptionsWindow::generalTab() {
    auto* page = new QWidget;
    column(page);
    auto* jobs = frame(page, "fraNewJob", QStringLiteral("新規ジョブ作成の初期設定"));
    remember_ = check(jobs, "chkRememberLast", "最後のCD作成時の設定を使用する(&J)", &Settings::rememberLastSettings);
    auto* lists = new QWidget(jobs);
    auto* grid = new QGridLayout(lists);
    grid->setContentsMargins(0, 0, 0, 0);
    speed_ = new QComboBox(lists);
    speed_->setObjectName("cmbSpeed");
    // Max carries kSpeedMax as data. showSettings maps a stored newJobSpeed of 0 to this item, and
    // take maps it back to 0.
    speed_->addItem(QStringLiteral("Max"), int(app::kSpeedMax));
    for (int32_t v : drives_.speeds) speed_->addItem(QString::number(v) + "x", v);
    action_ = new QComboBox(lists);
    action_->setObjectName("cmbAction");
    // Six actions, indices 0 to 5, matching the clamp in showSettings.
    for (int a = 0; a <= 5; ++a) action_->addItem(q(app::actionText(a)));
    verify_ = new QComboBox(lists);
    verify_->setObjectName("cmbVerify");
    for (const char* t : kVerifyTexts) verify_->addItem(QString::fromUtf8(t));
    auto* speedLabel = new QLabel(QStringLiteral("速度(&S):"), lists);
    speedLabel->setBuddy(speed_);
    grid->addWidget(speedLabel, 0, 0);
    grid->addWidget(speed_, 0, 1);
    grid->addWidget(action_, 0, 2);
    grid->addWidget(verify_, 0, 3);
    jobs->layout()->addWidget(lists);
    choice(jobs, "optNewJobDrives",
           {"起動時、ソースドライブとレコーダを選択しない(&N)", "最後に選択したソースドライブとレコーダを使用する(&R)",
            "常に同じレコーダと最後に選択したソースドライブを使用する(&M)"},
           &Settings::newJobDrives);
    page->layout()->addWidget(jobs);

    // The caption names whichever technologies the drives reported. With neither, the frame is
    // hidden below.
    QString caption = drives_.burnProof && drives_.justLink ? QStringLiteral("BURN-Proof/JustLink")
                      : drives_.justLink                    ? QStringLiteral("JustLink")
                                                            : QStringLiteral("BURN-Proof");
    burnFrame_ = frame(page, "fraBurnProof", caption);
    burnProof_ = choice(burnFrame_, "optBurnProof", {"無効(&D)", "有効(&E)", "使用ドライブが一台の時有効(&S)"},
                        &Settings::burnProofMode);
    burnFrame_->setVisible(drives_.burnProof || drives_.justLink);
    page->layout()->addWidget(burnFrame_);
    testRead_ = check32(page, "chkTestReadSpeed", "ディスクバックアップを実行する前に読み込み速度をテストする(&T)",
                        &Settings::testReadSpeed);
    check32(page, "chkPlaySounds", "効果音の再生(&P)", &Settings::playSounds);
    check32(page, "chkAutorunShield",
            "オートランシールドを有効にする(アプリケーション起動中、オーディオCDとCD-ROMの自動起動を無効にする)(&A)",
            &Settings::autorunShield);
    check(page, "chkShowStarter", "起動時にスタータを表示する(&W)", &Settings::showStarter);

    connect(remember_, &QCheckBox::toggled, this, &OptionsWindow::updateEnabling);
    // Choosing any burn-proof mode but the first disables and clears the read-speed test. clicked
    // fires only on user action, not on setChecked, so the state at opening comes from
    // showSettings.
    for (int i = 0; i < 3; ++i) {
        connect(burnProof_[size_t(i)], &QRadioButton::clicked, this, [this, i] {
            testRead_->setEnabled(i == 0);
            if (i != 0) testRead_->setChecked(false);
        });
    }
    return page;
}

QWidget* OptionsWindow::viewTab() {
    auto* page = new QWidget;
    column(page);
    check(page, "chkMaximizeFirstJob", "最初に開くジョブを最大化(&X)", &Settings::maximizeFirstJob);
    check(page, "chkShowConfirmation", "ジョブを開始する前に確認ダイアログを表示する(&S)", &Settings::showConfirmation);
    check(page, "chkShowResult", "ジョブ終了時にメッセージを表示する(&R)", &Settings::showResult);
    // Built by hand because it maps to toolbarStyle 1 or 0 rather than to a kOn/kOff field.
    flatToolbar_ = new QCheckBox(QStringLiteral("フラットツールバー(&T)"), page);
    flatToolbar_->setObjectName("chkFlatToolbar");
    page->layout()->addWidget(flatToolbar_);
    check(page, "chkGridLines", "レイアウトのグリッドラインの表示(&G)", &Settings::gridLines);
    check(page, "chkShowLogo", "作業中ジョブがない場合にロゴを表示する(&L)", &Settings::showLogo);
    check(page, "chkSizesInSectors", "ディスクのサイズをセクタ換算で表示する(&E)", &Settings::sizesInSectors);
    auto* log = frame(page, "fraLog", QStringLiteral("アクティビティログ"));
    auto* row = new QWidget(log);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    logMax_ = new QComboBox(row);
    logMax_->setObjectName("cmbLogMax");
    for (int16_t n : kLogSizes) logMax_->addItem(QString::number(n), int(n));
    auto* label = new QLabel(QStringLiteral("右のイベント数までログに保存(&M):"), row);
    label->setBuddy(logMax_);
    h->addWidget(label);
    h->addWidget(logMax_);
    h->addStretch();
    log->layout()->addWidget(row);
    page->layout()->addWidget(log);
    return page;
}

QWidget* OptionsWindow::dataTab() {
    auto* page = new QWidget;
    column(page);
    // Checked means newJobSessionLink is -1; unchecked writes 0.
    noSessionLink_ = new QCheckBox(QStringLiteral("前セッションとリンクを行わない設定をデフォルトで使用(&N)"), page);
    noSessionLink_->setObjectName("chkNoSessionLink");
    page->layout()->addWidget(noSessionLink_);
    auto* adding = frame(page, "fraAddMode", QStringLiteral("フォルダとファイルの追加時の設定"));
    adding->layout()->addWidget(note(adding, QStringLiteral("フォルダやファイルをデータジョブに追加するとき、ディスク内のどこに書き込むかを選択します。")));
    adding->layout()->addWidget(note(adding, QStringLiteral("例: /home/user/MyDocs フォルダを追加した場合")));
    choice(adding, "optAddMode",
           {"選択したパス（ディスクには\\MyDocs\\*.*が書き込まれる)(&P)",
            "フルパス(ディスクには\\windows\\ﾃﾞｽｸﾄｯﾌﾟ\\MyDocs\\*.*が書き込まれる)(&F)",
            "追加時に確認する(追加時に「書き込み先の変更」ダイアログを表示する)(&A)"},
           &Settings::addMode);
    page->layout()->addWidget(adding);
    check(page, "chkCheckReadable", "書き込み時にファイルが読み取り可能かどうか確認する(推奨)(&C)", &Settings::checkReadable);
    check(page, "chkStopOnUnreadable", "書き込み中に読み取り不能なファイルがあったときジョブを停止する(&S)",
          &Settings::stopOnUnreadable);
    check(page, "chkCheckDvdVideo", "VIDEO_TSとAUDIO_TSフォルダがDVDのフォーマットに適合しているか判別する(&R)",
          &Settings::checkDvdVideo);
    return page;
}

QWidget* OptionsWindow::audioTab() {
    auto* page = new QWidget;
    column(page);
    auto* pregaps = frame(page, "fraPregaps", QStringLiteral("プリギャップ"));
    check(pregaps, "chkShowPregaps", "ディスクエクスプローラにプリギャップを表示する(&P)", &Settings::showPregaps);
    check(pregaps, "chkCopyPregaps", "ディスクバックアップまたはグローバルイメージの作成時に、プリギャップを自動的に付加(&C)",
          &Settings::copyPregaps);
    page->layout()->addWidget(pregaps);
    auto* upc = frame(page, "fraUpcIsrc", QStringLiteral("UPC/ISRC"));
    check(upc, "chkShowUpcIsrc", "ディスクエクスプローラにUPCとISRCを表示する(&U)", &Settings::showUpcIsrc);
    check(upc, "chkCopyUpcIsrc", "ディスクバックアップまたはグローバルイメージの作成時に、UPCとISRCを書き込む(&W)",
          &Settings::copyUpcIsrc);
    page->layout()->addWidget(upc);
    return page;
}

QWidget* OptionsWindow::tempTab() {
    auto* page = new QWidget;
    column(page);
    auto* temp = frame(page, "fraTempFolder", QStringLiteral("TEMPフォルダ"));
    auto* row = new QWidget(temp);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    tempFolder_ = new QLineEdit(row);
    tempFolder_->setObjectName("txtTempFolder");
    auto* browse = new QToolButton(row);
    browse->setObjectName("btnBrowseTemp");
    browse->setText(QStringLiteral("..."));
    browse->setToolTip(QStringLiteral("参照..."));
    auto* reset = new QPushButton(QStringLiteral("初期設定(&D)"), row);
    reset->setObjectName("btnDefaultTemp");
    h->addWidget(tempFolder_, 1);
    h->addWidget(browse);
    h->addWidget(reset);
    temp->layout()->addWidget(row);
    freeSpace_ = new QLabel(temp);
    freeSpace_->setObjectName("lblFreeSpace");
    temp->layout()->addWidget(freeSpace_);
    page->layout()->addWidget(temp);
    // The free-space line follows each edit of the folder text, trimmed first.
    connect(tempFolder_, &QLineEdit::textChanged, this,
            [this](const QString& t) { freeSpace_->setText(q(app::freeSpaceLine(s8(t.trimmed())))); });
    connect(browse, &QToolButton::clicked, this, [this] {
        const QString picked = pickFolder_(QStringLiteral("TEMPフォルダ"), tempFolder_->text());
        // A cancelled dialog returns an empty string, which leaves the current text.
        if (!picked.isEmpty()) tempFolder_->setText(picked);
    });
    connect(reset, &QPushButton::clicked, this, [this] { tempFolder_->setText(q(app::defaultTempFolderText())); });
    return page;
}

QWidget* OptionsWindow::blankTab() {
    auto* page = new QWidget;
    column(page);
    page->layout()->addWidget(new QLabel(QStringLiteral("書き込み時に使用するディスクのブランクサイズ:"), page));
    auto* modes = new QWidget(page);
    auto* grid = new QGridLayout(modes);
    grid->setContentsMargins(0, 0, 0, 0);
    auto* holder = new QWidget(modes);
    // The radio buttons sit in a zero-margin holder that spans the three grid columns above the
    // number rows.
    column(holder)->setContentsMargins(0, 0, 0, 0);
    blankMode_ = choice(holder, "optBlankSize",
                        {"メディアから取得したブランクサイズを使用(&U)", "オーバーバーンの値を指定(&O)", "ブランクCDサイズを指定(&A)"},
                        &Settings::blankSizeMode);
    overburn_ = numberBox(modes, "txtOverburn", 7);
    blankSectors_ = numberBox(modes, "txtBlankSectors", 7);
    overburnSize_ = new QLabel(modes);
    overburnSize_->setObjectName("lblOverburnSize");
    blankSize_ = new QLabel(modes);
    blankSize_->setObjectName("lblBlankSize");
    auto* overburnLabel = new QLabel(QStringLiteral("オーバーバーン(セクタ表記)(&V):"), modes);
    overburnLabel->setBuddy(overburn_);
    auto* blankLabel = new QLabel(QStringLiteral("ブランクCDのサイズ(セクタ表記)(&D):"), modes);
    blankLabel->setBuddy(blankSectors_);
    grid->addWidget(holder, 0, 0, 1, 3);
    grid->addWidget(overburnLabel, 1, 0);
    grid->addWidget(overburn_, 1, 1);
    grid->addWidget(overburnSize_, 1, 2);
    grid->addWidget(blankLabel, 2, 0);
    grid->addWidget(blankSectors_, 2, 1);
    grid->addWidget(blankSize_, 2, 2);
    page->layout()->addWidget(modes);
    auto* notes = frame(page, "fraBlankNotes", QStringLiteral("注意事項"));
    notes->layout()->addWidget(note(notes, QStringLiteral(
        "オーバーバーンは、ディスクの公称容量を越えて書き込む機能です。レコーダとディスクが対応していない場合、書き込みに失敗することがあります。")));
    page->layout()->addWidget(notes);
    // toggled fires for both the button turned on and the one turned off. The enable state
    // therefore follows every change, including those made by showSettings.
    for (auto* b : blankMode_) connect(b, &QRadioButton::toggled, this, &OptionsWindow::updateEnabling);
    connect(overburn_, &QLineEdit::textChanged, this, &OptionsWindow::updateSizeLines);
    connect(blankSectors_, &QLineEdit::textChanged, this, &OptionsWindow::updateSizeLines);
    return page;
}

QWidget* OptionsWindow::roundsTab() {
    auto* page = new QWidget;
    column(page);
    check(page, "chkCountOnlyGood", "複数枚作成時、成功したディスクのみ作成済みの枚数にカウント(&C)", &Settings::countOnlyGood);
    auto* start = frame(page, "fraRoundStart", QStringLiteral("ラウンド開始時のトレイ"));
    auto tray = choice(start, "optTrayClose",
                       {"トレイクローズはユーザーが行う(&M)", "以下の指定時間(秒)後にトレイを自動的にクローズする(&A):"}, nullptr);
    trayManual_ = tray[0];
    trayAuto_ = tray[1];
    traySeconds_ = numberBox(start, "txtTraySeconds", 2);
    start->layout()->addWidget(traySeconds_);
    start->layout()->addWidget(note(start, QStringLiteral("(最初のラウンド開始時、トレイがオープンされます)")));
    page->layout()->addWidget(start);
    auto* end = frame(page, "fraRoundEnd", QStringLiteral("ラウンド終了時のトレイ"));
    roundEndPause_ = check32(end, "chkRoundEndPause", "各ラウンドの最後で一時停止する(&P)", &Settings::roundEndPause);
    roundEndTrays_ = choice(end, "optRoundEndTrays",
                            {"トレイをオープンしない(&N)", "CD作成の成功、失敗にかかわらず全てのトレイをオープンする(&O)",
                             "CD作成が成功した場合のみトレイをオープンする(&D)"},
                            &Settings::roundEndTrays);
    page->layout()->addWidget(end);
    auto* notes = frame(page, "fraRoundNotes", QStringLiteral("注意事項"));
    notes->layout()->addWidget(note(notes, QStringLiteral(
        "ラウンド開始および終了時のトレイオプションは、手動でロードしたレコーダのみ適用され、オートローダーには適用されません。")));
    page->layout()->addWidget(notes);
    connect(trayAuto_, &QRadioButton::toggled, this, &OptionsWindow::updateEnabling);
    // Choosing index 0 (trays not opened) forces the round-end pause on and locks it. The other
    // choices unlock it but keep its checked state.
    for (size_t i = 0; i < roundEndTrays_.size(); ++i) {
        connect(roundEndTrays_[i], &QRadioButton::clicked, this, [this, i] {
            if (i == 0) roundEndPause_->setChecked(true);
            roundEndPause_->setEnabled(i != 0);
        });
    }
    return page;
}

QWidget* OptionsWindow::advancedTab() {
    auto* page = new QWidget;
    column(page);
    auto* memory = frame(page, "fraBuffer", QStringLiteral("ジョブ書き込み時のメモリキャッシュ"));
    buffer_ = new QComboBox(memory);
    buffer_->setObjectName("cmbBuffer");
    // Item data is the unit count. showSettings falls back to the 512 entry when bufferUnits is
    // not listed.
    for (int32_t units : app::kBufferUnits) buffer_->addItem(q(app::bufferItemText(units)), units);
    auto* bufferLabel = new QLabel(QStringLiteral("バッファサイズ(単位あたり16x2352バイト)(&B):"), memory);
    bufferLabel->setBuddy(buffer_);
    memory->layout()->addWidget(bufferLabel);
    memory->layout()->addWidget(buffer_);
    page->layout()->addWidget(memory);
    auto* errors = frame(page, "fraErrorReport", QStringLiteral("ドライブエラーレポート"));
    // Stored as fullErrorReport kOn/kOff rather than as an index, hence no field.
    errorReport_ = choice(errors, "optErrorReport",
                          {"一部のセンス及びASC/ASCQコードの表示(&O)", "全てのコマンド(12バイト)とセンス(14バイト)の表示(&C)"}, nullptr);
    page->layout()->addWidget(errors);
    auto* mix = frame(page, "fraDriveMix", QStringLiteral("同時書き込みに使用するドライブ"));
    choice(mix, "optDriveMix",
           {"異なるモデルのドライブを混在して使用(&A)", "同じモデルのドライブのみを使用(&M)",
            "モデル及びファームウェアが一致するドライブのみ使用(推奨)(&F)"},
           &Settings::driveMix);
    page->layout()->addWidget(mix);
    auto* read = frame(page, "fraReadErrors", QStringLiteral("データの書き込み/変換時のセクタのリードエラー"));
    choice(read, "optReadError", {"エラーメッセージを表示(&E)", "不良セクタをブランクに置き換え、そのまま続行(&S)"},
           &Settings::readErrorMode);
    page->layout()->addWidget(read);
    return page;
}

QWidget* OptionsWindow::restrictionsTab() {
    auto* page = new QWidget;
    column(page);
    auto* password = frame(page, "fraPassword", QStringLiteral("このオプションタブを保護するためのパスワード"));
    auto* row = new QWidget(password);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    passwordState_ = new QLabel(row);
    passwordState_->setObjectName("lblPasswordState");
    auto* set = new QPushButton(QStringLiteral("設定/変更(&S)..."), row);
    set->setObjectName("btnSetPassword");
    removePassword_ = new QPushButton(QStringLiteral("削除(&R)"), row);
    removePassword_->setObjectName("btnRemovePassword");
    h->addWidget(passwordState_, 1);
    h->addWidget(set);
    h->addWidget(removePassword_);
    password->layout()->addWidget(row);
    page->layout()->addWidget(password);
    check(page, "chkRestrictCopy", "ディスクバックアップの使用を禁止する(&D)", &Settings::restrictCopy);
    check(page, "chkRestrictExtract", "グローバルイメージとトラックイメージの作成を禁止する(&G)", &Settings::restrictExtract);
    check(page, "chkRestrictCompilation", "オーディオ変換書き込みを禁止する(&C)", &Settings::restrictCompilation);
    auto* osj = frame(page, "fraOsj", QStringLiteral("OSJコードを使用するブランドディスクの制約"));
    auto* osjRow = new QWidget(osj);
    auto* oh = new QHBoxLayout(osjRow);
    oh->setContentsMargins(0, 0, 0, 0);
    auto* osjNote = note(osjRow, QStringLiteral(
        "右記のOSJコードを使用したブランクディスクのみ使用できます。1行に１つMMSSFF(972701のような)フォーマットで1行に１つコードを入力します。(&A)"));
    osj_ = new QPlainTextEdit(osjRow);
    osj_->setObjectName("txtOsj");
    // Wide enough for ten digits in the box's font.
    osj_->setMaximumWidth(QFontMetrics(osj_->font()).horizontalAdvance("9999999999"));
    oh->addWidget(osjNote, 1);
    oh->addWidget(osj_);
    osj->layout()->addWidget(osjRow);
    page->layout()->addWidget(osj);
    connect(set, &QPushButton::clicked, this, [this] {
        PasswordWindow w(PasswordWindow::Mode::Set, {}, this);
        if (w.exec() != QDialog::Accepted) return;
        // The new password is upper-cased and stored in edited_. take copies it into the settings
        // only on OK.
        app::setRestrictionPassword(edited_, s8(w.password().toUpper()));
        state_.passwordGiven = true;  // the one who set it has given it
        updatePasswordState();
    });
    connect(removePassword_, &QPushButton::clicked, this, [this] {
        // Writes an empty password to edited_; it takes effect only on OK.
        app::setRestrictionPassword(edited_, "");
        updatePasswordState();
    });
    return page;
}

void OptionsWindow::showSettings(const Settings& s) {
    // Registered checkboxes and choices are filled first. A choice value outside 0..count-1 leaves
    // that group's buttons as they were.
    for (auto& [box, get] : checkGetters_) box->setChecked(get(s));
    for (auto& [buttons, field] : choices_) {
        const int32_t v = s.*field;
        if (v >= 0 && v < int32_t(buttons.size())) buttons[size_t(v)]->setChecked(true);
    }
    // newJobSpeed 0 means Max. An unlisted speed makes findData return -1, so max(0, ...) falls
    // back to the first item, Max.
    const int speedIndex = speed_->findData(s.newJobSpeed == 0 ? int(app::kSpeedMax) : s.newJobSpeed);
    speed_->setCurrentIndex(std::max(0, speedIndex));
    action_->setCurrentIndex(std::clamp(s.newJobAction, 0, 5));
    verify_->setCurrentIndex(std::clamp(s.newJobVerify, 0, 4));
    flatToolbar_->setChecked(s.toolbarStyle == 1);
    const int logIndex = logMax_->findData(int(s.logMaxEntries));
    logMax_->setCurrentIndex(logIndex >= 0 ? logIndex : 2);
    noSessionLink_->setChecked(s.newJobSessionLink == -1);
    tempFolder_->setText(q(s.tempFolder));
    freeSpace_->setText(q(app::freeSpaceLine(s.tempFolder)));
    overburn_->setText(QString::number(s.overburnSectors));
    blankSectors_->setText(QString::number(s.blankSectors));
    (s.trayCloseSeconds == 0 ? trayManual_ : trayAuto_)->setChecked(true);
    traySeconds_->setText(QString::number(app::traySecondsShown(s.trayCloseSeconds)));
    const int bufferIndex = buffer_->findData(s.bufferUnits);
    buffer_->setCurrentIndex(bufferIndex >= 0 ? bufferIndex : buffer_->findData(512));
    errorReport_[s.fullErrorReport ? 1 : 0]->setChecked(true);
    std::string osj = s.allowedOsj;
    // Stored lines may end in CRLF; they are shown with LF only. Each replace shortens the string,
    // and the search resumes at the same offset; e.g. "a\r\nb" becomes "a\nb".
    for (size_t at = 0; (at = osj.find("\r\n", at)) != std::string::npos;) osj.replace(at, 2, "\n");
    osj_->setPlainText(q(osj));
    if (s.burnProofMode == 1) {
        testRead_->setChecked(false);
        testRead_->setEnabled(false);
    }
    roundEndPause_->setEnabled(s.roundEndTrays != 0);
    updatePasswordState();
    // The enable states and size labels depend on the values just set, so these run last.
    updateEnabling();
    updateSizeLines();
}

// Fields that checkOptions validates (temp folder, tray seconds, blank sectors, OSJ) are left to
// accept. overburnSectors is read directly, so non-numeric text becomes 0 through toInt.
void OptionsWindow::take(Settings& s) const {
    for (auto& [box, set] : checkSetters_) set(s, box->isChecked());
    for (auto& [buttons, field] : choices_)
        for (size_t i = 0; i < buttons.size(); ++i)
            if (buttons[i]->isChecked()) s.*field = int32_t(i);
    const int32_t speed = speed_->currentData().toInt();
    s.newJobSpeed = speed == int32_t(app::kSpeedMax) ? 0 : speed;
    s.newJobAction = action_->currentIndex();
    s.newJobVerify = verify_->currentIndex();
    s.toolbarStyle = flatToolbar_->isChecked() ? 1 : 0;
    s.logMaxEntries = int16_t(logMax_->currentData().toInt());
    s.newJobSessionLink = noSessionLink_->isChecked() ? -1 : 0;
    s.overburnSectors = overburn_->text().trimmed().toInt();
    s.bufferUnits = buffer_->currentData().toInt();
    s.fullErrorReport = errorReport_[1]->isChecked() ? app::kOn : app::kOff;
    // The password comes from edited_, where the set and remove buttons put it.
    s.restrictionPassword = edited_.restrictionPassword;
}

void OptionsWindow::updateEnabling() {
    const bool own = !remember_->isChecked();
    speed_->setEnabled(own);
    action_->setEnabled(own);
    verify_->setEnabled(own);
    // Only the overburn mode (1) enables its box, and only the blank-size mode (2) enables the
    // sector box.
    overburn_->setEnabled(blankMode_[1]->isChecked());
    blankSectors_->setEnabled(blankMode_[2]->isChecked());
    traySeconds_->setEnabled(trayAuto_->isChecked());
}

void OptionsWindow::updateSizeLines() {
    // Empty or non-numeric text parses to 0 before it is formatted.
    overburnSize_->setText(q(app::blankSizeLine(overburn_->text().trimmed().toLongLong())));
    blankSize_->setText(q(app::blankSizeLine(blankSectors_->text().trimmed().toLongLong())));
}

void OptionsWindow::updatePasswordState() {
    const bool has = app::hasRestrictionPassword(edited_);
    passwordState_->setText(has ? QStringLiteral("(Password)") : QStringLiteral("(No password)"));
    removePassword_->setEnabled(has);
}

void OptionsWindow::tabChosen(int index) {
    // Asks only when settings_ holds a password and passwordGiven is still false. A password set
    // in this dialog also sets passwordGiven, so it is not asked for again.
    if (index == app::kTabRestrictions - 1 && app::hasRestrictionPassword(settings_) && !state_.passwordGiven) {
        PasswordWindow w(PasswordWindow::Mode::Ask,
                         [this](const QString& typed) { return app::restrictionPasswordMatches(settings_, s8(typed)); }, this);
        if (w.exec() != QDialog::Accepted) {
            // Signals are blocked so the switch back to tab 0 does not re-enter tabChosen.
            QSignalBlocker block(tabs_);
            tabs_->setCurrentIndex(0);
            shownTab_ = 0;
            state_.lastTab = 0;
            return;
        }
        state_.passwordGiven = true;
    }
    shownTab_ = index;
    state_.lastTab = index;
}

void OptionsWindow::keyPressEvent(QKeyEvent* event) {
    // Ctrl+Tab moves forward and Ctrl+Shift+Tab (often reported as Backtab) moves back, wrapping.
    // Adding n-1 instead of subtracting 1 keeps the modulo non-negative; e.g. with n=9 at tab 0,
    // going back gives 8.
    if ((event->modifiers() & Qt::ControlModifier) && (event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab)) {
        const bool back = event->key() == Qt::Key_Backtab || (event->modifiers() & Qt::ShiftModifier);
        const int n = tabs_->count();
        tabs_->setCurrentIndex((tabs_->currentIndex() + (back ? n - 1 : 1)) % n);
        return;
    }
    QDialog::keyPressEvent(event);
}

void OptionsWindow::accept() {
    app::OptionsEntry entry;
    entry.tempFolder = s8(tempFolder_->text());
    entry.traySeconds = s8(traySeconds_->text());
    // The mode is read from the radio buttons directly because take has not run yet.
    entry.blankSizeMode = blankMode_[2]->isChecked() ? 2 : blankMode_[1]->isChecked() ? 1 : 0;
    entry.blankSectors = s8(blankSectors_->text());
    entry.osj = s8(osj_->toPlainText());
    // Validation sees only the raw texts. On failure the tab holding the bad field is shown and
    // the dialog stays open.
    const app::OptionsVerdict v = app::checkOptions(entry);
    if (!v.ok()) {
        {
            // Blocked so this tab switch bypasses tabChosen, which leaves shownTab_ and
            // state_.lastTab unchanged.
            QSignalBlocker block(tabs_);
            tabs_->setCurrentIndex(v.tab - 1);
        }
        prompter_.tell(v.message, app::MessageIcon::Warning);
        return;
    }
    // Works on a copy, and settings_ is replaced in a single assignment once every field is
    // filled.
    Settings s = settings_;
    take(s);
    s.tempFolder = v.tempFolder;
    // Tray seconds count only when automatic close is chosen; manual close stores 0.
    s.trayCloseSeconds = trayAuto_->isChecked() ? v.traySeconds : 0;
    // A validated count of 0 or less keeps the previous blankSectors.
    s.blankSectors = v.blankSectors > 0 ? v.blankSectors : s.blankSectors;
    s.allowedOsj = v.osj;
    settings_ = s;
    QDialog::accept();
}

}  // namespace vardo::gui
