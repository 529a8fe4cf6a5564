// frmErase: erases the rewritable discs of the chosen recorders at once, showing each
// recorder's own state and progress under the estimated progress of the whole.
#pragma once
#include <QDialog>
#include <memory>
#include <span>
#include <vector>

#include "vardo/app/erase_session.h"

class QLabel;
class QProgressBar;
class QTimer;
class QTreeWidget;

namespace vardo::gui {

class EraseDialog : public QDialog {
    Q_OBJECT
public:
    // `recorders` are indices into `drives`; `mode` 1 quick, else full. `menuCaption` is the
    // Drive menu's caption the window's title is made from.
    EraseDialog(const app::QoBindings& qo, std::span<app::DriveRecord> drives, std::vector<int> recorders, int32_t mode,
                app::Prompter& prompter, QWidget* parent = nullptr, QString menuCaption = "RWメディアの消去(&A)");
    ~EraseDialog() override;
    // 1 when every recorder was erased without error, else 0.
    int32_t result() const { return result_; }
    // Runs the dialog to its end (it closes itself); its result.
    static int32_t run(const app::QoBindings& qo, std::span<app::DriveRecord> drives, std::vector<int> recorders, int32_t mode,
                       app::Prompter& prompter, QWidget* parent = nullptr);

private:
    void firstTick();
    void tick();
    void finish(int32_t result, const std::string& message);
    void showDrives(const std::vector<app::EraseDriveView>& drives);

    std::span<app::DriveRecord> drives_;
    app::Prompter& prompter_;
    app::EraseSession session_;
    int32_t result_ = 0;
    QLabel *target_, *speed_;
    QProgressBar* bar_;
    QTreeWidget* list_;
    QTimer* timer_;
};

}  // namespace vardo::gui
