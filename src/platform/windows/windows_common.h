#pragma once
// Helpers shared by the Windows implementation files.

#include <windows.h>

#include <string>

namespace platform::windows_impl {

std::wstring Utf8ToWide(const std::string& text);
std::string WideToUtf8(const std::wstring& text);
void RememberLastError();  // keeps GetLastError() for platform::LastError()

}  // namespace platform::windows_impl
