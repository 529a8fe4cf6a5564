// A bounded look at the header objects of an ASF (WMA) file.
#pragma once
#include "input_file.h"

namespace vardo::audio {

// True when the ASF header carries a content encryption object: such files cannot be
// decoded, and the probe tells them apart from damaged ones.
bool isEncryptedAsf(const ByteSource& bytes);

}  // namespace vardo::audio
