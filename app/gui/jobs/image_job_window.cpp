/*
 * Editor of an image job on top of the base job window: the image file actions are added to the
 * edit toolbar, and the body gets an editable box holding the recent global images and the job's
 * own file, with a label for the file's kind. Every route into the box (typing, the picker, the
 * browse button, the finder) ends in setImageFile, which shows the kind and marks the job changed.
 * showImageFile passes the name to app::setImageFile with a describer and keeps whether the file
 * is a track image, which alone enables the options dialog. The loading flag keeps text set by the
 * code from counting as an edit.
 */
#include "jobs/image_job_window.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QToolBar>
#include <QVBoxLayout>

#include "qosub.h"
#include "tools/file_finder_dialog.h"
#include "tools/image_options_dialog.h"
#include "vardo/app/drive_manager.h"
#include "vardo/app/file_finder.h"
#include "vardo/app/image_files.h"
#include "vardo/app/settings.h"

namespace vardo::gui {

namespace {
QString qs(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }
}  // namespace

ImageJobWindow::ImageJobWindow(int slot, app::Program& program, QWidget* parent) : JobWindow(slot, program, parent) {
    QToolBar* bar = editToolbar();
    QAction* add = bar->addAction(style()->standardIcon(QStyle::SP_DialogOpenButton), qs("イメージファイルの選択"));
    add->setObjectName("btbAdd");
    connect(add, &QAction::triggered, this, [this] { Command_Add(); });
    QAction* finder = bar->addAction(style()->standardIcon(QStyle::SP_FileDialogContentsView), qs("ファイルファインダ"));
    finder->setObjectName("btbAddFinder");
    connect(finder, &QAction::triggered, this, [this] { Command_AddFinder(); });
    bar->addSeparator()->setObjectName("btbSepOptions");
    options_ = bar->addAction(style()->standardIcon(QStyle::SP_FileDialogDetailedView), qs("ディスクイメージオプション"));
    options_->setObjectName("btbOptions");
    connect(options_, &QAction::triggered, this, [this] { Command_Options(); });

    auto* row = new QHBoxLayout;
    auto* caption = new QLabel(qs("イメージファイル(&I):"), this);
    file_ = new QComboBox(this);
    file_->setObjectName("cmbImageFile");
    file_->setEditable(true);
    // Typed names are not added to the list of recent images.
    file_->setInsertPolicy(QComboBox::NoInsert);
    file_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    caption->setBuddy(file_);
    browse_ = new QPushButton("...", this);
    browse_->setObjectName("cmdBrowse");
    browse_->setFixedWidth(32);
    connect(browse_, &QPushButton::clicked, this, [this] { Command_Add(); });
    row->addWidget(caption);
    row->addWidget(file_, 1);
    row->addWidget(browse_);
    body()->addLayout(row);
    kind_ = new QLabel(this);
    kind_->setObjectName("lblImageKind");
    kind_->setWordWrap(true);
    kind_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    body()->addWidget(kind_);
    body()->addStretch();

    // The recent global images, then the job's own file.
    setLoading(true);
    for (const std::string& recent : program.settings().imageFiles)
        if (!recent.empty()) file_->addItem(qs(recent));
    file_->setEditText(qs(record().imageFile));
    setLoading(false);
    // Shown once here without markChanged, so opening the editor does not count as a change.
    showImageFile(qs(record().imageFile));
    // Connected only after the box is filled, so the initial text is not taken for an edit.
    connect(file_, &QComboBox::editTextChanged, this, [this](const QString& text) {
        if (!loading()) setImageFile(text);
    });
}

void ImageJobWindow::setImageFile(const QString& path) {
    // The text is set only when it differs, under loading, so editTextChanged does not re-enter
    // setImageFile.
    if (file_->currentText() != path) {
        setLoading(true);
        file_->setEditText(path);
        setLoading(false);
    }
    showImageFile(path);
    markChanged();
}

void ImageJobWindow::showImageFile(const QString& path) {
    app::DriveEngine* engine = program().engine();
    const int32_t ctx = run().engineContext;
    // The describer is called for names that need the engine to describe them.
    const app::ImageFileView view = app::setImageFile(record(), path.toStdString(), [engine, ctx](const std::string& file) {
        // Without the engine a global image cannot be read: say what the job needs.
        if (!engine || ctx <= 0) return std::string(app::kMsgNotAnImage);
        return app::describeImage(*engine, ctx, file, {}).text;
    });
    kind_->setText(qs(view.text));
    trackImage_ = view.options;
    // Options stay off unless the file is a track image and the job is Ready.
    options_->setEnabled(trackImage_ && toolbarState() == app::JobToolbar::Ready);
}

QString ImageJobWindow::kindText() const { return kind_->text(); }

void ImageJobWindow::storeFields() {
    JobWindow::storeFields();
    // The box's text is the job's file; its kind follows the name.
    const std::string name = file_->currentText().toStdString();
    // The record is rewritten only when the name differs, and with an empty describer.
    if (name != record().imageFile) app::setImageFile(record(), name, {});
}

void ImageJobWindow::enableEditing(bool on) {
    JobWindow::enableEditing(on);
    file_->setEnabled(on);
    browse_->setEnabled(on);
    // Options need both editing and a track image.
    options_->setEnabled(on && trackImage_);
}

// Only Add, AddFinder and Options are handled; every other command is off, so runCommand ignores
// it.
bool ImageJobWindow::commandEnabled(EditCommand command) const {
    const bool idle = toolbarState() == app::JobToolbar::Ready;
    switch (command) {
        case EditCommand::Add:
        case EditCommand::AddFinder: return idle;
        case EditCommand::Options: return idle && trackImage_;
        default: return false;
    }
}

void ImageJobWindow::Command_Add() {
    std::string buffer = file_->currentText().toStdString();
    // The picker writes a NUL-ended path into this buffer, so it is padded to
    // kQoSubPathListBuffer; the name is read back up to its first NUL.
    buffer.resize(size_t(kQoSubPathListBuffer), '\0');
    // Any result but 1 leaves the box as it was.
    if (GetFilenameForOpenOrSave(static_cast<QObject*>(this), 1, std::string(app::kImagePickerTitle).c_str(),
                                 std::string(app::kImagePickerFilter).c_str(), buffer.data()) != 1)
        return;
    setImageFile(QString::fromUtf8(buffer.c_str()));
}

void ImageJobWindow::Command_AddFinder() {
    app::DriveEngine* engine = program().engine();
    const app::QoBindings* qo = program().qoBindings();
    // With both the engine and the bindings the finder describes files through them; otherwise the
    // standard describer with a lookup that returns a value for every name.
    app::FinderDescriber describe =
        engine && qo ? app::qoFinderDescriber(*qo, *engine, run().engineContext)
                     : app::standardDescriber([](const std::string&) { return std::optional<std::string>(""); }, {});
    FileFinderDialog finder(app::PickMode::One, app::FinderKind::Images, describe, program().prompter(), this);
    finder.exec();
    // PickMode::One: only the first picked name is used, and nothing changes when none was picked.
    if (!finder.picked().isEmpty()) setImageFile(finder.picked().front());
}

void ImageJobWindow::Command_Options() {
    // Guarded here too, since the method is public and can be called without runCommand.
    if (!trackImage_) return;
    ImageOptionsDialog options(record(), this);
    // The job is marked changed only when the dialog is accepted and store reports a change.
    if (options.exec() == QDialog::Accepted && options.store(record())) markChanged();
}

}  // namespace vardo::gui
