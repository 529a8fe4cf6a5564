/*
 * A dialog that edits a data job record in place through a reference. The constructor loads each
 * control from the record, mapping stored numbers onto combo indices and clamping out-of-range
 * values so that every combo gets a valid index. accept writes the controls back with the inverse
 * mappings, then closes the dialog. The DDCD and DVD groups are always built but are shown only
 * when their flags are set, and the fixed-size layout shrinks the dialog when they are hidden.
 */
#include "jobs/data_options_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "vardo/app/data_layout.h"

namespace vardo::gui {

namespace {

// Six entries whose positions equal the stored file-system values 0 to 5. The DVD combo uses only
// the last two.
constexpr const char* kFileSystems[] = {
    "ISO レベル1 - ファイル名は [8.3形式]、文字種は'A-Z'、'0-9'、'_'に制限",
    "ISO レベル 2 - ファイル名は[8.3形式]に制限、任意のDOS(OEM)文字を使用可",
    "ISO レベル2 ロング - 任意のDOS(OEM)文字で最大212文字まで使用可",
    "Microsoft Joliet - 文字種制限無しで最大106文字まで使用可、ISOレベル1互換",
    "UDF - 文字種制限無しで最大128文字まで使用可、ISOレベル1互換",
    "Joliet互換UDF - 文字種制限無し、最大106文字、Joliet/ISOレベル1互換",
};
// Stored write methods are 1-based: combo index 0 is stored as 1.
constexpr const char* kCdMethods[] = {"トラックアットワンス(追記不可)", "トラックアットワンス(追記可)", "ディスクアットワンス",
                                      "セッションアットワンス"};
// Character limit set on each volume identifier field.
constexpr int kMaxIdentifier = 128;

QComboBox* list(QWidget* parent, const char* name, std::initializer_list<QString> items) {
    auto* c = new QComboBox(parent);
    c->setObjectName(name);
    for (const auto& t : items) c->addItem(t);
    return c;
}

// With from = 4 the combo holds two items, so its index 0 stands for stored value 4.
QComboBox* fileSystems(QWidget* parent, const char* name, int from = 0) {
    auto* c = new QComboBox(parent);
    c->setObjectName(name);
    for (int i = from; i < 6; ++i) c->addItem(QString::fromUtf8(kFileSystems[i]));
    return c;
}

QLineEdit* identifier(QWidget* parent, const char* name, const std::string& text) {
    auto* e = new QLineEdit(QString::fromStdString(text), parent);
    e->setObjectName(name);
    // QLineEdit truncates preset text longer than the limit, so a longer stored identifier comes
    // back shortened after OK.
    e->setMaxLength(kMaxIdentifier);
    return e;
}

}  // namespace

DataOptionsWindow::DataOptionsWindow(app::JobRecord& job, bool ddcdRecorders, bool dvdRecorders, QWidget* parent)
    : QDialog(parent), job_(job) {
    setObjectName("frmDataOptions");
    setWindowTitle(QStringLiteral("データジョブオプション"));
    auto* layout = new QVBoxLayout(this);
    auto* general = new QFormLayout;
    fileCache_ = new QComboBox(this);
    fileCache_->setObjectName("cmbFileCache");
    for (const auto& t : app::fileCacheItems()) fileCache_->addItem(QString::fromStdString(t));
    // fileCacheIndex maps the stored value to a list position, and accept maps it back with
    // fileCacheValue.
    fileCache_->setCurrentIndex(app::fileCacheIndex(job.fileCache));
    fileDates_ = list(this, "cmbFileDates", {QStringLiteral("元のファイルの日時"), QStringLiteral("マスタリング日時")});
    // Any stored value other than 1 shows the first item, so OK rewrites it as 0.
    fileDates_->setCurrentIndex(job.fileDates == 1 ? 1 : 0);
    general->addRow(QStringLiteral("ファイルキャッシュ設定(&C):"), fileCache_);
    general->addRow(QStringLiteral("ファイルの日時(&D):"), fileDates_);
    layout->addLayout(general);
    replaceNewer_ = new QCheckBox(
        QStringLiteral("トラックロード中に既存のファイルが見つかった場合、日付が新しいファイルのみ置き換える(&W)"), this);
    replaceNewer_->setObjectName("chkReplaceNewer");
    replaceNewer_->setChecked(job.replaceOnlyNewer != 0);
    layout->addWidget(replaceNewer_);

    auto* cd = new QGroupBox(QStringLiteral("CD"), this);
    cd->setObjectName("fraCD");
    auto* cdForm = new QFormLayout(cd);
    cdMethod_ = new QComboBox(cd);
    cdMethod_->setObjectName("cmbCdWriteMethod");
    for (const char* t : kCdMethods) cdMethod_->addItem(QString::fromUtf8(t));
    // A stored 0 gives clamp(-1) = index 0, saved back as 1. A stored 7 gives index 3, saved back
    // as 4.
    cdMethod_->setCurrentIndex(std::clamp(job.cdWriteMethod - 1, 0, 3));
    cdMode_ = list(cd, "cmbCdMode", {QStringLiteral("Mode1"), QStringLiteral("Mode2 XA")});
    // Only a stored 2 selects Mode2 XA. Anything else, including 0, shows Mode1 and is saved as 1.
    cdMode_->setCurrentIndex(job.cdMode == 2 ? 1 : 0);
    cdFileSystem_ = fileSystems(cd, "cmbFileSystemCD");
    // Values above 5 show the last file system. The comparison is unsigned.
    cdFileSystem_->setCurrentIndex(int(std::min<uint32_t>(job.fileSystemCD, 5)));
    cdForm->addRow(QStringLiteral("書き込み方式:"), cdMethod_);
    cdForm->addRow(QStringLiteral("Mode:"), cdMode_);
    cdForm->addRow(QStringLiteral("ファイルシステムの種類(&T):"), cdFileSystem_);
    layout->addWidget(cd);

    auto* ddcd = new QGroupBox(QStringLiteral("DDCD"), this);
    ddcd->setObjectName("fraDDCD");
    auto* ddcdForm = new QFormLayout(ddcd);
    ddcdMethod_ = new QComboBox(ddcd);
    ddcdMethod_->setObjectName("cmbDdcdWriteMethod");
    ddcdMethod_->addItem(QString::fromUtf8(kCdMethods[0]));
    ddcdMethod_->addItem(QString::fromUtf8(kCdMethods[1]));
    // max runs first, so 0 or a negative value maps to index 0. A stored 5 maps to index 1 and is
    // saved as 2.
    ddcdMethod_->setCurrentIndex(std::clamp(std::max(job.ddcdWriteMethod, 1) - 1, 0, 1));
    // A single disabled entry for display only; accept does not read it.
    auto* ddcdMode = list(ddcd, "cmbDdcdMode", {QStringLiteral("Mode2 XA")});
    ddcdMode->setEnabled(false);
    ddcdFileSystem_ = fileSystems(ddcd, "cmbFileSystemDDCD");
    ddcdFileSystem_->setCurrentIndex(int(std::min<uint32_t>(job.fileSystemDDCD, 5)));
    ddcdForm->addRow(QStringLiteral("書き込み方式:"), ddcdMethod_);
    ddcdForm->addRow(QStringLiteral("Mode:"), ddcdMode);
    ddcdForm->addRow(QStringLiteral("ファイルシステムの種類(&T):"), ddcdFileSystem_);
    // The group is still built when hidden, so accept can read its combos and rewrites its values
    // too.
    ddcd->setVisible(ddcdRecorders);
    layout->addWidget(ddcd);

    auto* dvd = new QGroupBox(QStringLiteral("DVD"), this);
    dvd->setObjectName("fraDVD");
    auto* dvdForm = new QFormLayout(dvd);
    // A fixed, disabled method for display; nothing from it is stored.
    auto* dvdMethod = list(dvd, "cmbDvdWriteMethod", {QString::fromUtf8(kCdMethods[2])});
    dvdMethod->setEnabled(false);
    dvdFileSystem_ = fileSystems(dvd, "cmbFileSystemDVD", 4);
    // A stored 2 clamps to 4, which is index 0 and is saved back as 4. A stored 9 becomes 5, which
    // is index 1.
    dvdFileSystem_->setCurrentIndex(std::clamp(job.fileSystemDVD, 4, 5) - 4);
    dvdForm->addRow(QStringLiteral("書き込み方式:"), dvdMethod);
    dvdForm->addRow(QStringLiteral("ファイルシステムの種類(&T):"), dvdFileSystem_);
    dvd->setVisible(dvdRecorders);
    layout->addWidget(dvd);

    auto* volume = new QGroupBox(QStringLiteral("基本ボリューム記述フィールド(ISO/Joliet)"), this);
    volume->setObjectName("fraVolume");
    auto* volumeForm = new QFormLayout(volume);
    publisher_ = identifier(volume, "txtPublisher", job.publisherId);
    preparer_ = identifier(volume, "txtPreparer", job.dataPreparerId);
    application_ = identifier(volume, "txtApplication", job.applicationId);
    volumeForm->addRow(QStringLiteral("パブリッシャID(&P):"), publisher_);
    volumeForm->addRow(QStringLiteral("データの作成者(&A):"), preparer_);
    volumeForm->addRow(QStringLiteral("アプリケーションID(&C):"), application_);
    layout->addWidget(volume);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName("btnOK");
    buttons->button(QDialogButtonBox::Cancel)->setObjectName("btnCancel");
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("キャンセル"));
    connect(buttons, &QDialogButtonBox::accepted, this, &DataOptionsWindow::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    // Hidden frames leave no gap: the layout closes up and the height follows.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void DataOptionsWindow::accept() {
    // Every field is written, including those of hidden groups, so values clamped on load are
    // stored in their clamped form.
    job_.fileCache = app::fileCacheValue(fileCache_->currentIndex());
    job_.fileDates = uint32_t(fileDates_->currentIndex());
    job_.replaceOnlyNewer = replaceNewer_->isChecked() ? 1 : 0;
    job_.cdWriteMethod = cdMethod_->currentIndex() + 1;
    job_.cdMode = cdMode_->currentIndex() + 1;
    job_.fileSystemCD = uint32_t(cdFileSystem_->currentIndex());
    job_.ddcdWriteMethod = ddcdMethod_->currentIndex() + 1;
    job_.fileSystemDDCD = uint32_t(ddcdFileSystem_->currentIndex());
    job_.fileSystemDVD = dvdFileSystem_->currentIndex() + 4;
    job_.publisherId = publisher_->text().toStdString();
    job_.dataPreparerId = preparer_->text().toStdString();
    job_.applicationId = application_->text().toStdString();
    // The dialog closes with Accepted only after the record has been updated.
    QDialog::accept();
}

}  // namespace vardo::gui
