#pragma once
// Helpers shared by the Linux implementation files.

#include <cerrno>
#include <cstdint>
#include <string>

namespace platform::linux_impl {

// Remembers the error of a failed call for platform::LastError().
void SetLastError(uint32_t code);
inline void SetLastErrorFromErrno() { SetLastError(static_cast<uint32_t>(errno)); }

// The whole content of a /proc file (they report size 0, so read until the end).
bool ReadWholeFile(const std::string& path, std::string& out);

}  // namespace platform::linux_impl
