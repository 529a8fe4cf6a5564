/*
 * Builds the dialog that edits where the selected entries go on the disc and, when exactly one
 * source is given, that source's path; in adding mode it also shows the three add-mode radio
 * buttons. The three path buttons take their texts from app::destinationChoices over the first
 * source line, and fillChoices rebuilds them whenever the sources text changes. On OK, accept()
 * passes both texts to app::normaliseDestination. An error is reported through the prompter and
 * keeps the dialog open. Otherwise the result goes to answer_ and, if it changed and showResultMs_
 * is positive, is written back into the fields and held in view until a timer closes the dialog;
 * closing_ ignores OK during that pause.
 */
#include "jobs/modify_folder_window.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

#include "vardo/app/prompter.h"

namespace vardo::gui {

namespace {
// UTF-8 conversion from std::string to QString.
QString q(const std::string& s) { return QString::fromStdString(s); }
}  // namespace

ModifyFolderWindow::ModifyFolderWindow(const std::string& discPath, const std::vector<std::string>& sources,
                                       bool adding, int32_t addMode, app::Prompter& prompter, QWidget* parent)
    : QDialog(parent), prompter_(prompter) {
    setObjectName("frmModifyFolder");
    setWindowTitle(QStringLiteral("書き込み先の変更"));
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    destination_ = new QLineEdit(q(discPath), this);
    destination_->setObjectName("txtDestination");
    auto* destLabel = new QLabel(QStringLiteral("書き込み先(&D):"), this);
    destLabel->setBuddy(destination_);
    sources_ = new QPlainTextEdit(this);
    sources_->setObjectName("txtSources");
    QString text;
    // Joins the sources with newlines and adds none at the end, so {"a","b"} becomes "a\nb".
    for (const auto& s : sources) text += (text.isEmpty() ? "" : "\n") + q(s);
    sources_->setPlainText(text);
    // Only a single source can be edited; with zero or several entries the field is read-only.
    sources_->setReadOnly(sources.size() != 1);
    auto* sourceLabel = new QLabel(QStringLiteral("ソース(&S):"), this);
    sourceLabel->setBuddy(sources_);
    grid->addWidget(destLabel, 0, 0);
    grid->addWidget(destination_, 0, 1);
    grid->addWidget(sourceLabel, 1, 0, Qt::AlignTop);
    grid->addWidget(sources_, 1, 1);
    layout->addLayout(grid);
    auto* row = new QHBoxLayout;
    root_ = new QPushButton(QStringLiteral("ルートディレクトリ(&O)"), this);
    root_->setObjectName("btnRoot");
    selected_ = new QPushButton(QStringLiteral("選択したパス(&P)"), this);
    selected_->setObjectName("btnSelectedPath");
    full_ = new QPushButton(QStringLiteral("フルパス(&F)"), this);
    full_->setObjectName("btnFullPath");
    row->addWidget(root_);
    row->addWidget(selected_);
    row->addWidget(full_);
    layout->addLayout(row);
    auto* modes = new QGroupBox(this);
    modes->setObjectName("fraAddMode");
    auto* modesLayout = new QVBoxLayout(modes);
    addSelected_ = new QRadioButton(QStringLiteral("選択したパス(&S)"), modes);
    addSelected_->setObjectName("optAddSelected");
    addFull_ = new QRadioButton(QStringLiteral("フルパス(&A)"), modes);
    addFull_->setObjectName("optAddFull");
    addAsk_ = new QRadioButton(QStringLiteral("追加時に確認する(&K)"), modes);
    addAsk_->setObjectName("optAddAsk");
    for (auto* b : {addSelected_, addFull_, addAsk_}) modesLayout->addWidget(b);
    auto* note = new QLabel(QStringLiteral("この設定を変更するには、[ツール]-[オプション]-[データディスク]タブを選択します"), modes);
    note->setWordWrap(true);
    modesLayout->addWidget(note);
    (addMode == app::kAddSelectedPath ? addSelected_ : addMode == app::kAddFullPath ? addFull_ : addAsk_)->setChecked(true);
    // The radio buttons are set even when the group is hidden. addMode() therefore returns the
    // passed value outside adding mode, except that any value other than kAddSelectedPath or
    // kAddFullPath comes back as kAddAsk.
    modes->setEnabled(adding);
    modes->setVisible(adding);  // outside adding mode the window keeps its upper part only
    layout->addWidget(modes);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName("btnOK");
    buttons->button(QDialogButtonBox::Cancel)->setObjectName("btnCancel");
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("キャンセル"));
    connect(buttons, &QDialogButtonBox::accepted, this, &ModifyFolderWindow::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    // Connected before the first fillChoices call, so each later edit of the sources rebuilds the
    // button targets from the new first line.
    connect(sources_, &QPlainTextEdit::textChanged, this, &ModifyFolderWindow::fillChoices);
    fillChoices();
    // The shorter height suits the layout without the hidden add-mode group.
    resize(520, adding ? 360 : 240);
}

void ModifyFolderWindow::fillChoices() {
    // Only the first line, trimmed, feeds the choices; further source lines have no effect on the
    // buttons.
    const QString first = sources_->toPlainText().section('\n', 0, 0).trimmed();
    const app::DestinationChoices c = app::destinationChoices(first.toStdString());
    // Old handlers are removed first; otherwise each text change would add one more lambda per
    // button.
    disconnect(root_, nullptr, this, nullptr);
    disconnect(selected_, nullptr, this, nullptr);
    disconnect(full_, nullptr, this, nullptr);
    // The choice texts are captured by value, so a click uses the choices from the most recent
    // rebuild.
    connect(root_, &QPushButton::clicked, this, [this, t = q(c.root)] { destination_->setText(t); });
    connect(selected_, &QPushButton::clicked, this, [this, t = q(c.selected)] { destination_->setText(t); });
    connect(full_, &QPushButton::clicked, this, [this, t = q(c.full)] { destination_->setText(t); });
    // "Selected path" is offered only when it exists and differs from the full path.
    selected_->setEnabled(!c.selected.empty() && c.selected != c.full);
    // The full-path button is disabled when the full choice equals the string \*.*.
    full_->setEnabled(c.full != "\\*.*");
}

int32_t ModifyFolderWindow::addMode() const {
    // Reads the choice back from the radio buttons. They share one parent and are auto-exclusive,
    // so exactly one is checked after the constructor.
    return addSelected_->isChecked() ? app::kAddSelectedPath : addFull_->isChecked() ? app::kAddFullPath : app::kAddAsk;
}

void ModifyFolderWindow::accept() {
    // While the normalised result is on display, further OKs are ignored, so the timer is not
    // started twice and answer_ is not overwritten.
    if (closing_) return;
    // The sources go in as the whole newline-joined text, so normalisation sees every line, not
    // only the first.
    const app::Destination d = app::normaliseDestination(destination_->text().toStdString(), sources_->toPlainText().toStdString());
    if (!d.error.empty()) {
        // On error the dialog stays open, answer_ keeps its previous value, and focus moves to
        // whichever field the error concerns.
        prompter_.tell(d.error, app::MessageIcon::Warning);
        (d.errorOnSources ? static_cast<QWidget*>(sources_) : destination_)->setFocus();
        return;
    }
    answer_ = d;
    // An unchanged result or a delay of zero or less closes at once.
    if (!d.changed || showResultMs_ <= 0) {
        QDialog::accept();
        return;
    }
    // What the normalisation made of the text stays in view a moment.
    closing_ = true;
    destination_->setText(q(d.discPath));
    QString text;
    for (const auto& s : d.sources) text += (text.isEmpty() ? "" : "\n") + q(s);
    {
        // The blocker keeps textChanged from firing, so fillChoices does not run for this
        // programmatic text.
        QSignalBlocker block(sources_);
        sources_->setPlainText(text);
    }
    // The dialog is the timer's context object, so the close does not run if the dialog is
    // destroyed first.
    QTimer::singleShot(showResultMs_, this, [this] { QDialog::accept(); });
}

}  // namespace vardo::gui
