// Blocking stream I/O with a deadline, shared by the client and the service.
#pragma once
#include <chrono>
#include <cstdint>
#include <span>

namespace qohelper::io {

using Deadline = std::chrono::steady_clock::time_point;
enum class IoResult { Ok, Closed, TimedOut, Error };

// A negative timeout waits without end.
Deadline deadlineIn(int timeoutMs);
IoResult sendAll(int fd, std::span<const uint8_t> bytes, Deadline deadline);
IoResult recvAll(int fd, std::span<uint8_t> bytes, Deadline deadline);

}  // namespace qohelper::io
