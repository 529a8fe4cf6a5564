/*
 * A modal wait dialog that keeps asking a DiscWait whether the wanted disc is in the drive. A
 * repeating timer calls ping, which flashes the message and accepts the dialog once the wait
 * reports success. The Cancel button rejects it, and ask folds construction and exec into one
 * blocking call.
 */
#include "jobs/disc_prompt.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "vardo/app/drive_manager.h"

namespace vardo::gui {

namespace {
// The explicit length means the view need not end in a null character.
QString qs(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }
constexpr int kBlinkMs = 500;
}  // namespace

DiscPrompt::DiscPrompt(QWidget* owner, app::DriveEngine& engine, int32_t ctx, const app::DriveRecord& drive,
                       std::string_view prompt, app::DiscWanted wanted)
    : QDialog(owner), wait_(engine, ctx, drive, wanted) {
    setObjectName("frmMyMsgBox");
    setWindowTitle(qs("待機中です..."));
    setModal(true);
    auto* top = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    auto* icon = new QLabel(this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_DriveCDIcon).pixmap(48, 48));
    row->addWidget(icon, 0, Qt::AlignTop);
    // CRLF pairs become single newlines so that each line break appears once in the label.
    text_ = new QLabel(qs(prompt).replace("\r\n", "\n"), this);
    text_->setObjectName("lblText");
    text_->setWordWrap(true);
    // The label must fill its background, or the highlight colour set in ping would not show.
    text_->setAutoFillBackground(true);
    text_->setMinimumWidth(320);
    row->addWidget(text_, 1);
    top->addLayout(row);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* cancel = buttons->addButton(qs("キャンセル"), QDialogButtonBox::RejectRole);
    cancel->setObjectName("btnCancel");
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    top->addWidget(buttons);
    ping_.setObjectName("tmrPing");
    ping_.setInterval(app::kDiscPingMs);
    connect(&ping_, &QTimer::timeout, this, &DiscPrompt::ping);
    ping_.start();
}

void DiscPrompt::ping() {
    // The prompt blinks in the highlight colour while the drive is tested.
    QPalette highlighted = text_->palette();
    highlighted.setColor(QPalette::Window, palette().color(QPalette::Highlight));
    highlighted.setColor(QPalette::WindowText, palette().color(QPalette::HighlightedText));
    text_->setPalette(highlighted);
    // After kBlinkMs the label takes the dialog's palette again. The timer's context is the label,
    // so it is dropped if the label is destroyed first.
    QTimer::singleShot(kBlinkMs, text_, [this] { text_->setPalette(palette()); });
    // The dialog accepts as soon as a ping sees the wanted disc, which ends exec in ask.
    if (wait_.ping()) accept();
}

bool DiscPrompt::ask(QWidget* owner, app::DriveEngine& engine, int32_t ctx, const app::DriveRecord& drive,
                     std::string_view prompt, int32_t wanted) {
    // The plain integer from the caller is converted to DiscWanted here.
    DiscPrompt dialog(owner, engine, ctx, drive, prompt, app::DiscWanted(wanted));
    return dialog.exec() == QDialog::Accepted;
}

}  // namespace vardo::gui
