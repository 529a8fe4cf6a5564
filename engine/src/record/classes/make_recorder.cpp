/*
 * Picks one drive's recorder by testing its class in a fixed order, and the first match wins. Only
 * classes 1302 and 3500 spend a GET CONFIGURATION on learning the medium. Every class 1700
 * recorder from the same maker shares the maker's one JointFlush.
 */
#include "record/classes/make_recorder.h"

#include <vector>

#include "commands/builders.h"
#include "record/classes/class_2300.h"
#include "record/classes/ddcd.h"
#include "record/classes/dvd_plus_rw.h"
#include "record/classes/dvd_recorder.h"
#include "record/classes/vendor_2100_family.h"

namespace qo::record {

int currentProfile(CommandPort& port) {
    std::vector<uint8_t> answer(8);
    Reply r = port.send(getConfiguration(1, 0, static_cast<uint16_t>(answer.size())), answer);
    // Bytes 6 and 7 of the feature header hold the current profile, big-endian. A failed command
    // gives 0, which is neither a DVD profile nor the DVD+RW one.
    return r.ok() ? answer[6] << 8 | answer[7] : 0;
}

std::unique_ptr<Recorder> RecorderMaker::make(CommandPort& port, int32_t drive, const RecorderTraits& given,
                                              bool formattedNow) {
    RecorderTraits traits = given;
    // The maker's speed replaces whatever speed the given traits carried.
    traits.speed = speed_;
    const int32_t c = traits.driveClass;
    if (c == 2300) return std::make_unique<Class2300Recorder>(port, drive, speed_);
    // The DDCD class is a 2100 vendor recorder wrapped in the DDCD user-data writer.
    if (c == kDdcdWritingClass)
        return std::make_unique<DdcdUserDataWriter>(std::make_unique<Vendor2100Recorder>(port, drive, traits));
    if (Vendor2100Recorder::handles(c)) return std::make_unique<Vendor2100Recorder>(port, drive, traits);
    if (c == 1700) return std::make_unique<JointFlushRecorder>(port, drive, traits, joint_);
    const int profile = c == 1302 || c == 3500 ? currentProfile(port) : 0;
    // Profiles 0x10 to 0x3F count as a DVD medium; a class other than 1302 or 3500 has profile 0
    // here.
    if (DvdRecorder::handles(c, profile >= 0x10 && profile < 0x40)) return std::make_unique<DvdRecorder>(port, drive, traits, speed_);
    if (c == 3500 && profile == DvdPlusRwRecorder::kProfile) return std::make_unique<DvdPlusRwRecorder>(port, drive, formattedNow);
    // Every class not matched above takes the standard path, and that includes classes the traits
    // table does not name.
    return std::make_unique<MmcRecorder>(port, drive, traits);
}

}  // namespace qo::record
