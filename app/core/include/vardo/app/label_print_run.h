// Printing labels disc by disc: alone (the print dialog, with or without the robot feeding
// the printer) and during a job (the discs the robot sent to the printer in a round). Both
// run as loops that pause through the clock, so that the windows stay responsive.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "vardo/app/prompter.h"
#include "vardo/app/run_support.h"

namespace vardo::app {

class RobotController;

inline constexpr std::string_view kMsgLoadToPrinter = "ディスク%1をプリンタにロードします";
inline constexpr std::string_view kMsgUnloadFromPrinter = "ディスク%1をプリンタからアンロードします";
inline constexpr std::string_view kMsgPrepareCopy = "コピー%1を印刷する準備をしてください。";
inline constexpr std::string_view kMsgPrinting = "印刷中";
inline constexpr std::string_view kMsgWaitForPrinter = "プリンタの終了を待機中です";
inline constexpr std::string_view kMsgPrintStopped = "ユーザによって操作が中断されました。";
inline constexpr std::string_view kMsgPrintDone = "正常に終了しました。";

struct LabelPrintHooks {
    RunClock& clock;
    Prompter& prompter;
    // PrintDiscFace with a creation and a round number: true when printed.
    std::function<bool(int32_t creation, int32_t round)> print;
    std::function<void(std::string_view)> status = [](std::string_view) {};
    std::function<bool()> stopRequested = [] { return false; };
};

// The robot's part in a printing: its drive with the printer position and the set.
struct PrinterRobot {
    RobotController* robot = nullptr;  // null: the operator feeds the printer
    int32_t drive = 0;
    int32_t set = 0;
};

enum class PrintRunResult { Done, Stopped, RobotRefused, RobotFailed };

// frmPrintOnly's run: `copies` labels, numbered from 1, round 1.
PrintRunResult runPrintOnly(int32_t copies, bool pauseEachCopy, const PrinterRobot& robot, LabelPrintHooks& hooks);

// frmPrintJob's run: `count` labels for the discs the robot sent to the printer, each with
// the job's print counter (increased first) as creation number and `printId` as round.
// A failed print moves on without waiting for the printer.
PrintRunResult runPrintJob(int32_t count, int32_t& printCount, int32_t printId, const PrinterRobot& robot,
                           LabelPrintHooks& hooks);

}  // namespace vardo::app
