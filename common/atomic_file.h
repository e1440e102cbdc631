// Writing files that hold the user's data so that a crash or a full disk never leaves them
// half-written: the bytes go to a temporary file beside the target, which then replaces it.
#pragma once

#include <cstddef>
#include <string>

namespace pp {

// Writes `size` bytes to `path` through "<path>.tmp" and a replace. Returns false (and leaves
// any existing file at `path` as it was) when any step fails.
bool WriteFileAtomically(const std::string& path, const void* data, std::size_t size);

// Replaces `target` with `source` in one step (the target may exist). Platform-specific.
bool MoveFileOver(const std::string& source, const std::string& target);

// Deletes `path`; a missing file counts as success.
bool DeleteFileIfPresent(const std::string& path);

// Reads at most `max` bytes from the start of `path` into `out`. False when it cannot be opened.
bool ReadFilePrefix(const std::string& path, std::size_t max, std::string& out);

}  // namespace pp
