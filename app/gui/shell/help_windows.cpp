/*
 * Builds the tip-of-the-day and About dialogs. TipWindow takes its texts from the app layer's tip
 * list, folds the starting index into range, moves on cyclically with Next, and blinks a drawn
 * bulb from a 700 ms timer. Callers read tip() and showAtStart() once it closes. AboutWindow lays
 * out the title, build text, company and logo from the product configuration. It adds the notices
 * and an OK button only when asked, and then fixes its size to that of its layout.
 */
#include "shell/help_windows.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "shell/tool_icons.h"
#include "vardo/app/product_config.h"
#include "vardo/app/shell_texts.h"
#include "vardo/base/format_message.h"

namespace vardo::gui {

namespace {

// The division is integer division, so twip sizes round down to whole pixels.
constexpr int kTwipsPerPixel = 15;

// Passing the length explicitly means the view does not need to be null-terminated.
QString qs(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

// Draws a 32 × 32 bulb: a yellow circle when lit, a pale grey one when not, above a grey base.
QPixmap bulb(bool lit) {
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(90, 80, 40), 1));
    p.setBrush(lit ? QColor(255, 230, 80) : QColor(220, 220, 210));
    p.drawEllipse(QRectF(6, 2, 20, 20));
    p.setBrush(QColor(150, 150, 150));
    p.drawRect(QRectF(11, 21, 10, 8));
    return pm;
}

QPushButton* button(const char* name, const char* text) {
    // Created without a parent; the layout it is added to gives it the window as parent.
    auto* b = new QPushButton(QString::fromUtf8(text));
    b->setObjectName(name);
    return b;
}

}  // namespace

TipWindow::TipWindow(QWidget* owner, int firstTip, bool showAtStart)
    : QDialog(owner), text_(new QLabel), bulb_(new QLabel), showAtStart_(new QCheckBox("起動時にヒントを表示する(&S)")) {
    setObjectName("frmTip");
    setWindowTitle("今日のヒント");
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    const int count = int(app::tipsOfTheDay().size());
    // The double modulo folds any integer, negative ones included, into 0..count-1. With 26 tips,
    // -1 gives ((-1 % 26) + 26) % 26 = 25, and 30 gives 4. This needs a non-empty tip list.
    tip_ = ((firstTip % count) + count) % count;
    text_->setObjectName("lblTipText");
    text_->setWordWrap(true);
    text_->setMinimumSize(340, 90);
    text_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    text_->setText(qs(app::tipsOfTheDay()[size_t(tip_)]));
    bulb_->setObjectName("imgBulb");
    bulb_->setPixmap(bulb(false));
    showAtStart_->setObjectName("chkLoadTipsAtStartup");
    showAtStart_->setChecked(showAtStart);
    auto* nextButton = button("cmdNextTip", "次へ(&N)");
    auto* ok = button("cmdOK", "OK");
    ok->setDefault(true);
    connect(nextButton, &QPushButton::clicked, this, &TipWindow::next);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    // The timer has the window as parent, so it stops and is destroyed along with the window.
    auto* timer = new QTimer(this);
    timer->setObjectName("tmrBulb");
    // Each tick flips the lit state and redraws the bulb, so it blinks with a 1.4 second period.
    connect(timer, &QTimer::timeout, this, [this] {
        bulbOn_ = !bulbOn_;
        bulb_->setPixmap(bulb(bulbOn_));
    });
    timer->start(700);

    auto* top = new QHBoxLayout;
    top->addWidget(bulb_, 0, Qt::AlignTop);
    top->addWidget(text_, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(showAtStart_);
    buttons->addStretch(1);
    buttons->addWidget(nextButton);
    buttons->addWidget(ok);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(buttons);
}

bool TipWindow::showAtStart() const { return showAtStart_->isChecked(); }

void TipWindow::next() {
    // This wraps around: with 26 tips, tip 25 is followed by tip 0.
    tip_ = (tip_ + 1) % int(app::tipsOfTheDay().size());
    text_->setText(qs(app::tipsOfTheDay()[size_t(tip_)]));
}

QString AboutWindow::buildText() {
    const auto& p = app::productConfiguration();
    char revision[8];
    // %03d pads the revision to three digits. Version 2.1 with revision 7 gives "Build 2.1.007
    // (Japanese)". The 8-byte buffer holds up to seven characters, and snprintf truncates anything
    // longer.
    std::snprintf(revision, sizeof revision, "%03d", p.versionRevision);
    return qs(formatMessage("Build %1.%2.%3", {std::to_string(p.versionMajor), std::to_string(p.versionMinor), revision})) +
           " (Japanese)";
}

AboutWindow::AboutWindow(QWidget* owner, bool withNotices) : QDialog(owner) {
    const auto& product = app::productConfiguration();
    setObjectName("frmAbout");
    setWindowTitle(qs(product.title));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    auto* icon = new QLabel;
    icon->setObjectName("imgIcon");
    // The window's icon is the data-job toolbar icon, drawn at 32 × 32.
    icon->setPixmap(toolIcon("btbDataJob").pixmap(32, 32));
    auto* title = new QLabel(qs(product.title));
    title->setObjectName("lblTitle");
    QFont big = title->font();
    // The title uses the label's own font, 1.4 times as large and bold.
    big.setPointSizeF(big.pointSizeF() * 1.4);
    big.setBold(true);
    title->setFont(big);
    auto* build = new QLabel(buildText());
    build->setObjectName("lblVersion");
    auto* company = new QLabel(qs(product.company));
    company->setObjectName("lblCompany");
    auto* logo = new QLabel;
    logo->setObjectName("imgLogo");
    // 4440 × 2940 twips gives a 296 × 196 pixel logo.
    logo->setPixmap(logoPixmap(4440 / kTwipsPerPixel, 2940 / kTwipsPerPixel));

    auto* head = new QGridLayout;
    head->addWidget(icon, 0, 0, 3, 1, Qt::AlignTop);
    head->addWidget(title, 0, 1);
    head->addWidget(build, 1, 1);
    head->addWidget(company, 2, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(head);
    layout->addWidget(logo, 0, Qt::AlignHCenter);
    // Only the variant with notices gets an OK button; the start-up variant has no button of its
    // own.
    if (withNotices) {
        auto* legal = new QLabel(
            "警告: このプログラムは著作権法および国際条約により保護されています。このプログラムの全部または一部を無断で"
            "複製したり、無断で複製物を頒布すると、著作権の侵害となりますのでご注意ください。");
        legal->setObjectName("lblDisclaimer");
        auto* audio = new QLabel(
            "WMA ファイルのデコードには FFmpeg (LGPL) を使用しています。\n"
            "MP3 のデコードには libmpg123 (LGPL)、エンコードには LAME (LGPL) を使用しています。");
        audio->setObjectName("lblAudioNotices");
        for (QLabel* l : {legal, audio}) {
            l->setWordWrap(true);
            // The notices wrap at the logo's width plus 40, that is 336 pixels.
            l->setMaximumWidth(4440 / kTwipsPerPixel + 40);
            layout->addWidget(l);
        }
        auto* ok = button("cmdOK", "OK");
        ok->setDefault(true);
        connect(ok, &QPushButton::clicked, this, &QDialog::accept);
        layout->addWidget(ok, 0, Qt::AlignRight);
    }
    // SetFixedSize makes the window exactly its layout's size hint and stops the user from
    // resizing it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

}  // namespace vardo::gui
