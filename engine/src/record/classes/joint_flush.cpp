/*
 * A counting barrier lets the class 1700 writers of one operation meet before a flush without the
 * immediate bit. Each JointFlushRecorder joins when it is built and leaves once: on a failed step,
 * after its last or stopped track, or when it is destroyed. Its wrapped Port catches that flush
 * and calls arriveAndWait before passing it to the drive. A round counter, raised at each release,
 * tells the waiters that their round is over.
 */
#include "record/classes/joint_flush.h"

#include <chrono>

namespace qo::record {

void JointFlush::join() {
    std::lock_guard l(mutex_);
    ++members_;
}

void JointFlush::leave() {
    std::lock_guard l(mutex_);
    --members_;
    // A writer leaving can be the one the others were waiting for, so leaving may release the
    // round.
    releaseIfAllArrived();
}

void JointFlush::releaseIfAllArrived() {
    // With nobody waiting, leaving does not start a new round; with members 2 and arrived 1, the
    // other writer leaving makes members 1 and so releases the round.
    if (arrived_ == 0 || arrived_ < members_) return;
    arrived_ = 0;
    ++round_;
    changed_.notify_all();
}

void JointFlush::arriveAndWait(const CommandPort& port) {
    std::unique_lock l(mutex_);
    // The wait ends when round_ moves past this value, not when arrived_ changes.
    const uint64_t round = round_;
    ++arrived_;
    releaseIfAllArrived();
    while (round_ == round && !port.aborted()) changed_.wait_for(l, std::chrono::milliseconds(100));
    if (round_ == round) --arrived_;  // aborted: no longer waiting
}

JointFlushRecorder::JointFlushRecorder(CommandPort& port, int32_t drive, RecorderTraits traits,
                                       std::shared_ptr<JointFlush> joint)
    : joint_(std::move(joint)), port_(port, *joint_), mmc_(port_, drive, traits) {
    joint_->join();
}

JointFlushRecorder::~JointFlushRecorder() { leaveOnce(); }

void JointFlushRecorder::leaveOnce() {
    if (!left_) joint_->leave();
    left_ = true;
}

int32_t JointFlushRecorder::check(int32_t result) {
    // Any result but 1 counts as a failure, and the writer stops counting so nobody waits for it.
    if (result != 1) leaveOnce();
    return result;
}

int32_t JointFlushRecorder::endTrack(const Layout& layout, size_t index, bool stopped, bool last) {
    const int32_t r = mmc_.endTrack(layout, index, stopped, last);
    if (last || stopped) leaveOnce();
    return check(r);
}

Reply JointFlushRecorder::Port::send(const Command& command, std::span<uint8_t> data) {
    // The standard path sends the flush without the immediate bit only after the drive
    // refused the immediate one.
    if (command.opcode() == 0x35 && !(command.cdb[1] & 0x02)) joint_.arriveAndWait(inner_);
    return inner_.send(command, data);
}

}  // namespace qo::record
