/*
 * Builds two audio dialogs: the pregap and ISRC of one track, and the options of an audio job.
 * Each accept() first checks its boxes with app validators. On a bad entry it warns, puts the
 * focus back in that box and selects its text, leaving the dialog open, so QDialog::accept is
 * reached only with valid input. AudioTrackDialog keeps the parsed values for its caller, while
 * AudioOptionsDialog writes its controls into a JobRecord through store.
 */
#include "jobs/audio_dialogs.h"

#include <QCheckBox>
#include <QPushButton>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QVBoxLayout>

#include <algorithm>

#include "vardo/app/track_list.h"

namespace vardo::gui {

namespace {

QString q(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

QDialogButtonBox* okCancel(QDialog* d) {
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, d);
    // The buttons get fixed object names, so they can be found by name.
    buttons->button(QDialogButtonBox::Ok)->setObjectName("btnOK");
    buttons->button(QDialogButtonBox::Cancel)->setObjectName("btnCancel");
    buttons->button(QDialogButtonBox::Cancel)->setText("キャンセル");
    QObject::connect(buttons, &QDialogButtonBox::accepted, d, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, d, &QDialog::reject);
    return buttons;
}

void refuse(QWidget* parent, QLineEdit* box, const char* message) {
    // The warning carries the dialog's own title.
    QMessageBox::warning(parent, parent->windowTitle(), QString::fromUtf8(message));
    box->setFocus();
    box->selectAll();
}

}  // namespace

AudioTrackDialog::AudioTrackDialog(int32_t pregap, const std::string& isrc, QWidget* parent) : QDialog(parent) {
    setObjectName("frmAudioOptionTrack");
    setWindowTitle("オーディオトラックのプリギャップ");
    auto* layout = new QVBoxLayout(this);
    auto* note = new QLabel("ここでの設定はディスクアットワンス(DAO)書き込み時のみ有効です。トラックアットワンス(TAO)では、プリギャップは常に150セクタ(2秒)に設定されています。", this);
    note->setObjectName("lblNote");
    note->setWordWrap(true);
    layout->addWidget(note);
    auto* form = new QFormLayout;
    pregapBox_ = new QLineEdit(QString::number(pregap), this);
    pregapBox_->setObjectName("txtPregap");
    isrcBox_ = new QLineEdit(QString::fromStdString(isrc), this);
    isrcBox_->setObjectName("txtISRC");
    // Twelve characters, the ISRC length the refusal message asks for.
    isrcBox_->setMaxLength(12);
    form->addRow("セクター内のプリギャップ(75 ｾｸﾀｰ/秒)(&P):", pregapBox_);
    form->addRow("&ISRC:", isrcBox_);
    layout->addLayout(form);
    layout->addWidget(okCancel(this));
}

void AudioTrackDialog::accept() {
    // An empty result means a rejected pregap; the message asks for 0 to 4500.
    const auto pregap = app::parsePregap(pregapBox_->text().toStdString());
    if (!pregap) return refuse(this, pregapBox_, "0 から 4500 までのプリギャップ値を入力してください。");
    // The normalized form, not the typed text, is what gets kept.
    const auto isrc = app::normalizeIsrc(isrcBox_->text().toStdString());
    if (!isrc)
        return refuse(this, isrcBox_,
                      "有効な ISRC を入力してください。トラックに ISRC がない場合は空欄のままにしてください。 ISRC は AAAAANNNNNNN の形式で、12文字のうち最初の5文字はアルファベット、後は7桁の数字でなければなりません。");
    // Both values are stored only after both have passed.
    pregap_ = *pregap;
    isrc_ = *isrc;
    QDialog::accept();
}

AudioOptionsDialog::AudioOptionsDialog(const app::JobRecord& job, QWidget* parent) : QDialog(parent) {
    setObjectName("frmAudioOptions");
    setWindowTitle("オーディオジョブオプション");
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    method_ = new QComboBox(this);
    method_->setObjectName("cmbWriteMethod");
    for (auto text : app::kCdWriteMethodTexts) method_->addItem(q(text));
    // cdWriteMethod counts from 1. The clamp keeps the index in 0..3, so 0 shows the first entry
    // and 7 the last.
    method_->setCurrentIndex(std::clamp(job.cdWriteMethod - 1, 0, 3));
    upc_ = new QLineEdit(QString::fromStdString(job.upc), this);
    upc_->setObjectName("txtUPC");
    upc_->setMaxLength(13);
    form->addRow("書き込み方式(&R):", method_);
    form->addRow("&UPC:", upc_);
    layout->addLayout(form);
    preEmphasis_ = new QCheckBox("&Pre-Emphasis", this);
    preEmphasis_->setObjectName("chkPreEmphasis");
    // Any nonzero flag shows as checked.
    preEmphasis_->setChecked(job.preEmphasis != 0);
    postGap_ = new QCheckBox("Mixed modeの場合のみポストギャップを確認し、150ブロックを追加(&P)", this);
    postGap_->setObjectName("chkPostGap");
    postGap_->setChecked(job.checkPostGap != 0);
    layout->addWidget(preEmphasis_);
    layout->addWidget(postGap_);
    layout->addWidget(okCancel(this));
}

void AudioOptionsDialog::accept() {
    if (!app::validUpc(upc_->text().toStdString()))
        return refuse(this, upc_,
                      "有効な UPC を入力してください。ディスクに UPC がない場合は空欄のままにしてください。 UPC は13桁の数字でなければなりません。");
    QDialog::accept();
}

void AudioOptionsDialog::store(app::JobRecord& job) const {
    // Back from the 0-based index to the 1-based method.
    job.cdWriteMethod = method_->currentIndex() + 1;
    job.upc = upc_->text().toStdString();
    // A checked box is stored as -1, an unchecked one as 0.
    job.preEmphasis = preEmphasis_->isChecked() ? -1 : 0;
    job.checkPostGap = postGap_->isChecked() ? -1 : 0;
}

}  // namespace vardo::gui
