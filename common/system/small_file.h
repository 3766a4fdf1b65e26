// Reading a small file whole (a table, a sidecar) without trusting what lies
// at its name: a FIFO is never waited on, a directory or device is refused,
// and a file larger than the caller allows is refused before it fills the
// memory.
#pragma once
#include <cstddef>
#include <optional>
#include <string>

#include "outcome.h"

namespace seedbank {

// The whole of the regular file `path`, or nothing when there is no file by
// that name (or a part of its directory is missing).  Fails with
// failure::kind::other, the file and the reason: the system's reason when
// it cannot be opened, "is not a regular file", "cannot read: REASON", or
// `too_large` when it holds more than `largest` bytes.
outcome<std::optional<std::string>> read_small_file_if_there(const std::string &path, std::size_t largest,
                                                            const std::string &too_large);

// The same for a file that must be there: a missing one fails with the
// system's reason ("No such file or directory").
outcome<std::string> read_small_file(const std::string &path, std::size_t largest, const std::string &too_large);

}  // namespace seedbank
