// frmDriveSupport: the engine's drive support table, read only, with search and copies to
// the clipboard.
#pragma once
#include <QDialog>
#include <vector>

#include "vardo/app/drive_tools.h"

class QLineEdit;
class QStatusBar;
class QTreeWidget;
class QAction;

namespace vardo::gui {

class DriveSupportWindow : public QDialog {
    Q_OBJECT
public:
    DriveSupportWindow(const app::QoBindings& qo, bool gridLines, QWidget* parent = nullptr);
    // Fills the list (the 50 ms timer does it once).
    void fill();
    void find();
    int rowCount() const;
    const std::vector<app::SupportRow>& rows() const { return rows_; }

private:
    void describe(int row);
    const app::QoBindings& qo_;
    std::vector<app::SupportRow> rows_;
    QTreeWidget* list_;
    QLineEdit* search_;
    QAction* findAction_;
    QStatusBar* status_;
    int searchFrom_ = 0;
    bool clickedRow_ = false;
};

}  // namespace vardo::gui
