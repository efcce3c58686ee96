#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// What every harness needs around its reader: the readers take files, not memory, so each input is
// written into a scratch folder of the process's own first.
namespace fuzz {

// A folder made at the first call (under /dev/shm when there is one, so inputs stay in memory),
// named tunelark-fuzz-PID-XXXXXX and removed when the process exits normally. The path has no
// trailing separator.
const std::string &scratchDir();

// Writes the bytes to path, replacing the file; aborts when it cannot, since the run would test
// nothing.
void writeFile(const std::string &path, const uint8_t *data, size_t size);

// Removes path and everything below it; links are removed, never followed.
void removeTree(const std::string &path);

// From now on no file of this process can grow past bytes: a write beyond fails with EFBIG
// instead of raising SIGXFSZ.
void limitFileSize(uint64_t bytes);

} // namespace fuzz
