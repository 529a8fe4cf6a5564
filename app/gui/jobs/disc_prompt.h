// The disc prompt of a job (AskForDisc): the message window captioned "待機中です..." with
// only "キャンセル", whose 3 s ping tests the drive and blinks the prompt until the wanted
// disc is in.
#pragma once
#include <QDialog>
#include <QTimer>
#include <memory>
#include <string_view>

#include "vardo/app/disc_wait.h"

class QLabel;

namespace vardo::app {
class DriveEngine;
struct DriveRecord;
}  // namespace vardo::app

namespace vardo::gui {

class DiscPrompt : public QDialog {
    Q_OBJECT
public:
    DiscPrompt(QWidget* owner, app::DriveEngine& engine, int32_t ctx, const app::DriveRecord& drive,
               std::string_view prompt, app::DiscWanted wanted);
    // True once the wanted disc is in, false when the operator cancelled.
    static bool ask(QWidget* owner, app::DriveEngine& engine, int32_t ctx, const app::DriveRecord& drive,
                    std::string_view prompt, int32_t wanted);
    // One ping of tmrPing, for tests that do not wait 3 s.
    void ping();

private:
    app::DiscWait wait_;
    QLabel* text_;
    QTimer ping_;
};

}  // namespace vardo::gui
