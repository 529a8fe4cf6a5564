/*
 * Wires the main window's label menu actions to one LabelCommands object that lives until the main
 * window is destroyed. That object keeps at most one label editor through a guarded pointer and
 * builds dialogs on demand. It reads the label printer from the settings each time one is needed.
 * connectJobLabelPrinting hands the running program a print callback and a status callback, and
 * the status callback drives a single floating window.
 */
#include "labels/label_commands.h"

#include <QAction>
#include <QFileDialog>
#include <QPointer>
#include <QPrinter>
#include <filesystem>

#include "labels/disc_face_editor.h"
#include "labels/label_printer.h"
#include "labels/print_job_window.h"
#include "labels/print_only_dialog.h"
#include "labels/print_position_dialog.h"
#include "shell/menu_builder.h"
#include "vardo/app/program.h"
#include "vardo/base/format_message.h"

namespace vardo::gui {

namespace {

struct LabelCommands {
    QWidget& window;
    LabelCommandScope s;
    // QPointer becomes null once the editor is destroyed, so openEditor then builds a new one
    // instead of using a dangling pointer.
    QPointer<DiscFaceEditor> editor;

    std::function<std::unique_ptr<QPrinter>()> printer() {
        // Returns a factory rather than a printer: each call reads the current settings, so a
        // later change of printer choice is seen.
        return [this] { return labelPrinter(s.settings); };
    }

    void openEditor() {
        if (editor) {
            editor->showNormal();
            editor->raise();
            editor->activateWindow();
            return;
        }
        LabelEditorScope scope{s.settings, s.prompter};
        scope.labelListsChanged = s.labelListsChanged;
        // Both callbacks make the editor the owner of their dialogs.
        scope.printPosition = [this] { printPosition(editor); };
        scope.printerSetup = [this] { chooseLabelPrinter(editor, s.settings); };
        scope.labelPrinter = printer();
        editor = new DiscFaceEditor(std::move(scope));
        editor->show();
    }

    void printPosition(QWidget* owner) {
        // Falls back to the main window when no owner is given.
        PrintPositionDialog dialog(s.settings, s.prompter, printer(), owner ? owner : &window);
        dialog.exec();
    }

    void selectFaceFile() {
        app::JobRecord* job = s.activeJob();
        // Nothing changes without an active job or when the picker is cancelled.
        if (!job) return;
        const QString f = QFileDialog::getOpenFileName(
            &window, QString(), QString::fromStdString(job->discFaceFile),
            QString::fromUtf8("ディスクフェース(*.qof);;印刷イメージ(*.prn);;すべてのファイル(*)"));
        if (f.isEmpty()) return;
        job->discFaceFile = f.toStdString();
        app::addToHistory(s.settings.labelFiles, job->discFaceFile);
        s.labelListsChanged();
    }

    void printOnly() {
        PrintOnlyScope scope{s.settings, s.prompter, s.robot(), s.drives(), s.robotSets()};
        PrintOnlyDialog dialog(std::move(scope), &window);
        dialog.exec();
    }
};

}  // namespace

LabelCommandHandles connectLabelCommands(QWidget& window, LabelCommandScope scope) {
    auto* commands = new LabelCommands{window, std::move(scope), {}};
    // commands lives on the heap and is freed with the main window, taking any open editor with
    // it.
    QObject::connect(&window, &QObject::destroyed, [commands] {
        if (commands->editor) delete commands->editor;
        delete commands;
    });
    auto on = [&window](const char* name, auto slot) {
        // An action that cannot be found is skipped without error.
        if (QAction* a = findAction(&window, name)) QObject::connect(a, &QAction::triggered, &window, slot);
    };
    on("mnuFaceEditor", [commands] { commands->openEditor(); });
    on("mnuPrintPosition", [commands] { commands->printPosition(nullptr); });
    on("mnuPrintSettings", [commands] { chooseLabelPrinter(&commands->window, commands->s.settings); });
    on("mnuPrintFace", [commands] { commands->printOnly(); });
    on("mnuSelectFaceFile", [commands] { commands->selectFaceFile(); });
    // mayClose is true when no editor is open or when the editor agrees to close.
    return {[commands] { return !commands->editor || commands->editor->close(); },
            [commands](const std::filesystem::path& file) {
                commands->openEditor();
                // The editor's unsaved changes are settled first, and a cancel leaves the current
                // label open.
                if (commands->editor->settleChanges()) commands->editor->openFile(file);
            }};
}

void connectJobLabelPrinting(app::Program& program, app::Prompter& prompter) {
    // The status callback captures this shared pointer, which keeps the window alive for as long
    // as the program holds the callback.
    auto window = std::make_shared<PrintJobWindow>();
    program.setLabelPrinting(
        [&program, &prompter](const std::string& labelFile, int32_t creation, int32_t round) {
            return printLabelFile(program.settings(), prompter, labelFile, creation, round);
        },
        [&program, window](int32_t slot, std::string_view status) {
            const app::JobRecord& rec = program.jobs().record(slot);
            // The job line is "ジョブ<slot>", plus the job file's name when the run has one. An empty
            // status hides the window.
            std::string job = formatMessage("ジョブ%1", {std::to_string(slot)});
            const std::string& jobFile = program.jobs().run(slot).jobFile;
            if (!jobFile.empty()) job += " " + std::filesystem::path(jobFile).filename().string();
            window->showStatus(job, rec.discFaceFile, status);
        });
}

}  // namespace vardo::gui
