/*
 * Edits a job's image write options with two combo boxes and a check box, starting from the values
 * imageOptionsOf(job) gives. The combos are filled from kImageWriteMethods and kImageModes, so the
 * stored values are positions in those lists. store() writes the three values back through
 * storeImageOptions only when the dialog was accepted, so it is meant to be called after exec().
 */
#include "tools/image_options_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "vardo/app/image_files.h"

namespace vardo::gui {

namespace {
QString text(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }
}  // namespace

ImageOptionsDialog::ImageOptionsDialog(const app::JobRecord& job, QWidget* parent) : QDialog(parent) {
    setObjectName("frmOtherImageOptions");
    setWindowTitle("ディスクイメージオプション");
    cmbWriteMethod_ = new QComboBox(this);
    cmbWriteMethod_->setObjectName("cmbWriteMethod");
    for (auto m : app::kImageWriteMethods) cmbWriteMethod_->addItem(text(m));
    cmbMode_ = new QComboBox(this);
    cmbMode_->setObjectName("cmbMode");
    for (auto m : app::kImageModes) cmbMode_->addItem(text(m));
    chkPostGap_ = new QCheckBox("ポストギャップを確認し、必要であれば150ブロックを追加する(&P)", this);
    chkPostGap_->setObjectName("chkPostGap");
    const auto choice = app::imageOptionsOf(job);
    // The lists are filled first so these indices refer to items that exist.
    cmbWriteMethod_->setCurrentIndex(choice.methodIndex);
    cmbMode_->setCurrentIndex(choice.modeIndex);
    chkPostGap_->setChecked(choice.checkPostGap);

    auto* methodLabel = new QLabel("書き込み方式(&R):", this);
    // setBuddy lets the label's & shortcut move focus to its combo box.
    methodLabel->setBuddy(cmbWriteMethod_);
    auto* modeLabel = new QLabel("モードとブロッキング(&M):", this);
    modeLabel->setBuddy(cmbMode_);
    auto* form = new QFormLayout;
    form->addRow(methodLabel, cmbWriteMethod_);
    form->addRow(modeLabel, cmbMode_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName("cmdOK");
    buttons->button(QDialogButtonBox::Ok)->setText("OK");
    buttons->button(QDialogButtonBox::Cancel)->setObjectName("cmdCancel");
    buttons->button(QDialogButtonBox::Cancel)->setText("キャンセル");
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(chkPostGap_);
    layout->addWidget(buttons);
}

bool ImageOptionsDialog::store(app::JobRecord& job) const {
    // A cancelled or still-open dialog leaves job untouched and returns false.
    if (result() != QDialog::Accepted) return false;
    app::storeImageOptions(job, {cmbWriteMethod_->currentIndex(), cmbMode_->currentIndex(), chkPostGap_->isChecked()});
    return true;
}

}  // namespace vardo::gui
