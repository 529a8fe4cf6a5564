/*
 * Shows the scanner's error list as a two-column table of names and error texts, with a count
 * under it. The use decides the buttons. For a name check there is only OK. Before a build, a note
 * and a Cancel button are added, and Cancel is made the default with the focus, so Enter stops the
 * build rather than going on.
 */
#include "jobs/check_names_window.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "vardo/app/data_layout.h"

namespace vardo::gui {

CheckNamesWindow::CheckNamesWindow(const std::string& errorList, bool truncated, Use use, QWidget* parent)
    : QDialog(parent) {
    setObjectName("frmCheckNames");
    setWindowTitle(QStringLiteral("ジョブレイアウトの確認"));
    auto* layout = new QVBoxLayout(this);
    auto* explain = new QLabel(
        QStringLiteral("下記に表示されたファイル名は選択したシステムファイルでアクセスできないか、読み取りできません。"), this);
    explain->setObjectName("lblExplain");
    explain->setWordWrap(true);
    layout->addWidget(explain);
    auto* going = new QLabel(QStringLiteral("[OK] をクリックし続行すると、これらのファイルは書き込まれません。"), this);
    going->setObjectName("lblGoingOn");
    going->setVisible(use == Use::Building);
    layout->addWidget(going);
    list_ = new QTreeWidget(this);
    list_->setObjectName("lvwErrors");
    list_->setRootIsDecorated(false);
    list_->setHeaderLabels({QStringLiteral("ディスク内のファイル名またはソースのフォルダ/ファイル"), QStringLiteral("エラー")});
    list_->setSortingEnabled(true);
    // Column -1 sets no sort key, so rows stay in the parsed order until a header is clicked.
    list_->sortByColumn(-1, Qt::AscendingOrder);
    for (const auto& e : app::parseErrorList(errorList)) {
        auto* item = new QTreeWidgetItem(list_);
        item->setText(0, QString::fromStdString(e.name));
        // The error code's text is converted with its explicit size.
        item->setText(1, QString::fromUtf8(app::scanErrorText(e.code).data(), qsizetype(app::scanErrorText(e.code).size())));
    }
    list_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    // Without this, the last column would also stretch; the error column only fits its text while
    // the name column takes the rest.
    list_->header()->setStretchLastSection(false);
    list_->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    layout->addWidget(list_, 1);
    // The count is the rows actually listed. A truncated list from the scanner adds " ..." after
    // it.
    auto* status = new QLabel(QString::fromStdString(app::formatCount("%1オブジェクト", list_->topLevelItemCount())) +
                                  (truncated ? QStringLiteral(" ...") : QString()),
                              this);
    status->setObjectName("lblStatus");
    layout->addWidget(status);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName("btnOK");
    if (use == Use::Building) {
        auto* cancel = buttons->addButton(QStringLiteral("キャンセル"), QDialogButtonBox::RejectRole);
        cancel->setObjectName("btnCancel");
        // The Cancel default makes Enter stop the build.
        cancel->setDefault(true);
        cancel->setFocus();
    }
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(640, 360);
}

}  // namespace vardo::gui
