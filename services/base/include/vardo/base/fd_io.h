// Whole transfers on file descriptors: the loops around short reads, short writes and
// interrupted calls that every streaming writer and reader needs.
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>

namespace vardo {

// Opens a regular file for reading without waiting on what is not one (a FIFO would
// block the open until a writer came): -1 with errno (EINVAL: not a regular file).
int openRegularFile(const char* path);

// Writes all `size` bytes at the current position; false on an error or a write of 0.
bool writeAll(int fd, const void* data, size_t size);
// Writes all `size` bytes at `offset`; false on an error or a write of 0.
bool pwriteAll(int fd, const void* data, size_t size, off_t offset);
// Reads up to `size` bytes at `offset`, stopping early only at the end of the file; the
// count read, or nullopt on a read error.
std::optional<size_t> preadFull(int fd, void* data, size_t size, off_t offset);

}  // namespace vardo
