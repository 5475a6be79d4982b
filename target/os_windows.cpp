#include "os.h"

#include <windows.h>

// Top-down, as a 64-bit game's heap sits far above 4 GiB: under Wine the
// default low addresses would make ordinary 32-bit constants in the image
// look like pointers into the game objects.
void* allocate_pages(std::size_t bytes) {
  return VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT | MEM_TOP_DOWN, PAGE_READWRITE);
}

void release_pages(void* pages, std::size_t) { VirtualFree(pages, 0, MEM_RELEASE); }

ModuleInfo own_module() {
  ModuleInfo info;
  auto* base = reinterpret_cast<const unsigned char*>(GetModuleHandleW(nullptr));
  auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
  info.base = reinterpret_cast<std::uintptr_t>(base);
  info.size = nt->OptionalHeader.SizeOfImage;

  wchar_t wide[MAX_PATH * 4];
  DWORD n = GetModuleFileNameW(nullptr, wide, static_cast<DWORD>(std::size(wide)));
  int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
  info.path.resize(static_cast<std::size_t>(bytes));
  WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(n), info.path.data(), bytes, nullptr, nullptr);
  return info;
}

std::uint64_t own_pid() { return GetCurrentProcessId(); }
