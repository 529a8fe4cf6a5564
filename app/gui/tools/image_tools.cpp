/*
 * Wires three Tools menu commands to handlers. Each handler opens its own engine context through
 * ToolEngine, which releases it when the handler returns. The file finder lists global images,
 * with the engine describing them when it can be opened and empty descriptions otherwise. Image
 * info asks for a .gi file and shows the engine's description of it. Post gap asks for an image
 * and its options, then runs fixPostGap with the chosen block size.
 */
#include "tools/image_tools.h"

#include <QAction>
#include <QFileDialog>
#include <memory>

#include "shell/menu_builder.h"
#include "tools/file_finder_dialog.h"
#include "tools/image_options_dialog.h"
#include "vardo/app/drive_engine.h"
#include "vardo/app/drive_manager.h"
#include "vardo/app/file_finder.h"
#include "vardo/app/image_files.h"
#include "vardo/app/job_model.h"
#include "vardo/app/prompter.h"
#include "vardo/app/qo_bindings.h"
#include "vardo/base/format_message.h"

namespace vardo::gui {

namespace {


// The engine the program brought up, reached through bindings of the tools' own and a
// context made for one command and given back after it.
class ToolEngine {
public:
    // Loads the bindings only when Qo_NewContext is not yet bound, and treats a context number of
    // 0 or less as failure. engine() may only be used after open() returned true.
    bool open() {
        if (!qo_.Qo_NewContext && !qo_.load({})) return false;
        ctx_ = qo_.Qo_NewContext ? qo_.Qo_NewContext() : -1;
        if (ctx_ <= 0) return false;
        engine_ = app::makeQoDriveEngine(qo_);
        return true;
    }
    ~ToolEngine() {
        // Only a context that open() obtained is freed.
        if (ctx_ > 0 && qo_.Qo_FreeContext) qo_.Qo_FreeContext(ctx_);
    }
    app::QoBindings& qo() { return qo_; }
    app::DriveEngine& engine() { return *engine_; }
    int32_t context() const { return ctx_; }

private:
    app::QoBindings qo_;
    std::unique_ptr<app::DriveEngine> engine_;
    int32_t ctx_ = 0;
};

void fileFinder(QWidget& window, app::Prompter& prompter) {
    // tool lives until the finder closes, so the describer's context stays valid for as long as
    // the dialog uses it.
    ToolEngine tool;
    app::FinderDescriber describe;
    if (tool.open()) {
        describe = app::qoFinderDescriber(tool.qo(), tool.engine(), tool.context());
    } else {
        // Without the engine a global image is listed without its description.
        describe = app::standardDescriber([](const std::string&) { return std::optional<std::string>(""); }, {});
    }
    FileFinderDialog finder(app::PickMode::Browse, app::FinderKind::Images, describe, prompter, &window);
    finder.exec();
}

void imageInfo(QWidget& window, app::Prompter& prompter) {
    const QString path =
        QFileDialog::getOpenFileName(&window, commandCaption(&window, "mnuImageInfo"), {}, "グローバルイメージ (*.gi);;すべてのファイル (*)");
    if (path.isEmpty()) return;
    ToolEngine tool;
    if (!tool.open()) {
        prompter.tell(app::kMsgNotAnImage, app::MessageIcon::Error);
        return;
    }
    const auto d = app::describeImage(tool.engine(), tool.context(), path.toStdString(), {true, false});
    // A result of 1 shows the text as information; any other result shows it as an error.
    prompter.tell(path.toStdString() + "\n\n" + d.text, d.result == 1 ? app::MessageIcon::Information : app::MessageIcon::Error);
}

void postGap(QWidget& window, app::Prompter& prompter) {
    const QString path = QFileDialog::getOpenFileName(&window, commandCaption(&window, "mnuPostgap"), {},
                                                      "その他のイメージ (*.iso *.ima *.img *.udi *.image);;すべてのファイル (*)");
    if (path.isEmpty()) return;
    // The block size of the image is the operator's to say, as in the image job's options.
    app::JobRecord job;
    job.checkPostGap = -1;
    ImageOptionsDialog options(job, &window);
    // Cancel, or a store that reports the dialog not accepted, ends the command without touching
    // the file.
    if (options.exec() != QDialog::Accepted || !options.store(job)) return;
    const std::string file = path.toStdString();
    // Only Failed reports an error; every other outcome gets the success message.
    switch (app::fixPostGap(file, job.blockSize)) {
        case app::PostGapFix::Failed:
            prompter.tell(formatMessage(app::kMsgWriteError, {file}), app::MessageIcon::Error);
            break;
        default:
            prompter.tell("正常に終了しました。", app::MessageIcon::Information);
            break;
    }
}

}  // namespace

void connectImageTools(QWidget& window, app::Prompter& prompter) {
    // Actions missing from the window are skipped. Found actions are enabled and connected with
    // window as context, so the connection ends with the window. prompter is captured by reference
    // and must outlive the window.
    auto on = [&window](const char* name, auto slot) {
        if (QAction* a = findAction(&window, name)) {
            a->setEnabled(true);
            QObject::connect(a, &QAction::triggered, &window, slot);
        }
    };
    on("mnuFileFinder", [&window, &prompter] { fileFinder(window, prompter); });
    on("mnuImageInfo", [&window, &prompter] { imageInfo(window, prompter); });
    on("mnuPostgap", [&window, &prompter] { postGap(window, prompter); });
}

}  // namespace vardo::gui
