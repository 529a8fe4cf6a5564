// frmJobData: the data job's window. The common frame around the data job editor, whose
// buttons go into tbEdit; the Edit menu's commands and their states reach the editor, and the
// program lends it the engine (name check, file compare), the drives and the status bar.
#pragma once
#include "jobs/job_window.h"

class QMenu;

namespace vardo::gui {

class DataJobEditor;

class DataJobWindow : public JobWindow {
    Q_OBJECT
public:
    DataJobWindow(int slot, app::Program& program, QWidget* parent = nullptr);
    ~DataJobWindow() override;

    DataJobEditor& editor() const { return *editor_; }

    void refreshFromDrives() override;
    void storeFields() override;
    void enableEditing(bool on) override;
    bool readyToClose() override;
    bool commandEnabled(EditCommand command) const override;
    void Command_Paste() override;
    void Command_AddFolder() override;
    void Command_Add() override;
    void Command_Delete() override;
    void Command_DeleteAll() override;
    void Command_Modify() override;
    void Command_Properties() override;
    void Command_Options() override;
    void Command_Refresh() override;
    void Command_FileVerify() override;
    void Command_CheckNames() override;

private:
    void showStatusBarText(const QString& text);
    void showEditMenu(const QPoint& at);
    DataJobEditor* editor_ = nullptr;
    bool closing_ = false;
};

}  // namespace vardo::gui
