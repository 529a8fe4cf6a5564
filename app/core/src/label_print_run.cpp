/*
 * Runs label printing with an optional disc robot. runPrintOnly prints a number of copies: each
 * disc is moved into the printer, printed, and moved out again, all between job begin and end
 * events. runPrintJob prints inside a job already running, moving each printed disc out and the
 * next one in. Both report through the hooks' status, wait on the hooks' clock, and check
 * stopRequested between steps.
 */
#include "vardo/app/label_print_run.h"

#include "vardo/app/robot.h"
#include "vardo/base/format_message.h"

namespace vardo::app {

namespace {

constexpr int32_t kMovePollMs = 250;
// The print windows' moves: 1000 a disc to the printer, 700 the printed disc out of it,
// 600 the next disc of the round into it.
constexpr int32_t kMoveToPrinter = QOROBO_PRINT_WINDOW_TO_PRINTER;
constexpr int32_t kMoveOutOfPrinter = 700;
constexpr int32_t kMoveNextToPrinter = 600;
// Printer state is polled this often while waiting.
constexpr int32_t kPrintPollMs = 2000;
// The printer driver takes this long to hand the page over before the robot is asked.
constexpr int32_t kPrintOnlySettleMs = 2000;
// Settle time inside a job.
constexpr int32_t kPrintJobSettleMs = 10000;

std::string num(int32_t n) { return std::to_string(n); }

// A robot move polled to its end: false when refused or failed.
bool moveDisc(const PrinterRobot& r, int32_t code, RobotMoveMode mode, LabelPrintHooks& h) {
    // The post must return 1. After that, any state other than running or failed counts as a
    // finished move.
    if (r.robot->postMoveDisc(r.drive, code, r.set, mode) != 1) return false;
    for (;;) {
        const int32_t state = r.robot->checkMoveDisc(r.drive);
        if (state == QOROBO_MOVE_FAILED) return false;
        if (state != QOROBO_MOVE_RUNNING) return true;
        h.clock.pause(kMovePollMs);
    }
}

// Always waits settleMs first, then polls while checkPrinting returns 2 or more. The status dots
// grow from one to nine and start again. A stop request ends the wait early, and nothing is
// returned.
void waitForPrinter(const PrinterRobot& r, int32_t settleMs, LabelPrintHooks& h) {
    h.clock.pause(settleMs);
    std::string dots;
    while (r.robot->checkPrinting(r.drive) >= 2 && !h.stopRequested()) {
        dots = dots.size() >= 9 ? "." : dots + ".";
        h.status(std::string(kMsgWaitForPrinter) + dots);
        h.clock.pause(kPrintPollMs);
    }
}

std::string printingText(int32_t n, int32_t of) { return std::string(kMsgPrinting) + " " + num(n) + " / " + num(of); }

}  // namespace

PrintRunResult runPrintOnly(int32_t copies, bool pauseEachCopy, const PrinterRobot& r, LabelPrintHooks& h) {
    // Values below 1 print a single copy.
    if (copies < 1) copies = 1;
    const int32_t drives[] = {r.drive};
    // If the robot refuses the begin event, the run returns before printing and sends no end
    // event.
    if (r.robot && r.robot->jobBeginsOrEnds(drives, RobotJobEvent::Begins) != 1) return PrintRunResult::RobotRefused;
    PrintRunResult result = PrintRunResult::Done;
    for (int32_t n = 1; n <= copies && result == PrintRunResult::Done; ++n) {
        if (h.stopRequested()) {
            result = PrintRunResult::Stopped;
            break;
        }
        if (r.robot) {
            h.status(formatMessage(kMsgLoadToPrinter, {num(n)}));
            if (!moveDisc(r, kMoveToPrinter, RobotMoveMode::Manual, h)) {
                result = PrintRunResult::RobotFailed;
                break;
            }
        }
        if (pauseEachCopy && h.prompter.ask(formatMessage(kMsgPrepareCopy, {num(n)}), Buttons::OkCancel,
                                            MessageIcon::Information, Answer::Ok) != Answer::Ok) {
            result = PrintRunResult::Stopped;
            break;
        }
        h.status(printingText(n, copies));
        const bool printed = h.print(n, 1);
        // The disc is unloaded only after print reports success.
        if (r.robot && printed) {
            waitForPrinter(r, kPrintOnlySettleMs, h);
            h.status(formatMessage(kMsgUnloadFromPrinter, {num(n)}));
            // A failure here ends the loop through its condition.
            if (!moveDisc(r, kMoveOutOfPrinter, RobotMoveMode::Manual, h)) result = PrintRunResult::RobotFailed;
        }
    }
    // A stop requested during the last copy still reports Stopped.
    if (result == PrintRunResult::Done && h.stopRequested()) result = PrintRunResult::Stopped;
    if (result == PrintRunResult::Stopped) h.status(kMsgPrintStopped);
    if (result == PrintRunResult::Done) h.status(kMsgPrintDone);
    // Once the job has begun, an end event is always sent; it is Ends only for Done.
    if (r.robot)
        r.robot->jobBeginsOrEnds(drives, result == PrintRunResult::Done ? RobotJobEvent::Ends : RobotJobEvent::EndsAfterStop);
    return result;
}

// printCount persists across calls and each print advances it by one; it is passed to print with
// printId. No job begin or end event is sent here.
PrintRunResult runPrintJob(int32_t count, int32_t& printCount, int32_t printId, const PrinterRobot& r,
                           LabelPrintHooks& h) {
    for (int32_t n = 1; n <= count; ++n) {
        h.status(printingText(n, count));
        ++printCount;
        const bool printed = h.print(printCount, printId);
        if (r.robot) {
            if (printed) waitForPrinter(r, kPrintJobSettleMs, h);
            // The disc is moved out even when printing failed.
            if (!moveDisc(r, kMoveOutOfPrinter, RobotMoveMode::InJob, h)) return PrintRunResult::RobotFailed;
        }
        if (h.stopRequested()) return PrintRunResult::Stopped;
        // The next disc is loaded only between copies, never after the last.
        if (n < count && r.robot && !moveDisc(r, kMoveNextToPrinter, RobotMoveMode::InJob, h))
            return PrintRunResult::RobotFailed;
    }
    return PrintRunResult::Done;
}

}  // namespace vardo::app
