#include "os.h"

#include <windows.h>

#include <cstdio>

// Top-down, as a 64-bit game's heap sits far above 4 GiB: under Wine the
// default low addresses would make ordinary 32-bit constants in the image
// look like pointers into the game objects.
void* allocate_pages(std::size_t bytes) {
  return VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT | MEM_TOP_DOWN, PAGE_READWRITE);
}

void release_pages(void* pages, std::size_t) { VirtualFree(pages, 0, MEM_RELEASE); }

namespace {

// FNV-1a over the section count, SizeOfImage and each section's name (up to its first
// NUL, as the header holds it), VirtualAddress, VirtualSize, SizeOfRawData and
// Characteristics, numbers little-endian: the section-layout hash a reader keeps
// beside the build id.
std::uint64_t section_layout_hash(const IMAGE_NT_HEADERS64* nt) {
  std::uint64_t hash = 0xCBF29CE484222325ull;
  auto feed = [&hash](std::uint64_t value, std::size_t bytes) {
    for (std::size_t i = 0; i < bytes; ++i) {
      hash ^= static_cast<std::uint8_t>(value >> (8 * i));
      hash *= 0x100000001B3ull;
    }
  };
  feed(nt->FileHeader.NumberOfSections, 2);
  feed(nt->OptionalHeader.SizeOfImage, 4);
  const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
  for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section) {
    for (std::size_t c = 0; c < IMAGE_SIZEOF_SHORT_NAME && section->Name[c] != 0; ++c) feed(section->Name[c], 1);
    feed(section->VirtualAddress, 4);
    feed(section->Misc.VirtualSize, 4);
    feed(section->SizeOfRawData, 4);
    feed(section->Characteristics, 4);
  }
  return hash;
}

}  // namespace

ModuleInfo own_module() {
  ModuleInfo info;
  auto* base = reinterpret_cast<const unsigned char*>(GetModuleHandleW(nullptr));
  auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
  info.base = reinterpret_cast<std::uintptr_t>(base);
  info.size = nt->OptionalHeader.SizeOfImage;
  char stamp[9];
  std::snprintf(stamp, sizeof stamp, "%08lX", static_cast<unsigned long>(nt->FileHeader.TimeDateStamp));
  info.build_id = stamp;
  info.layout_hash = section_layout_hash(nt);

  wchar_t wide[MAX_PATH * 4];
  DWORD n = GetModuleFileNameW(nullptr, wide, static_cast<DWORD>(std::size(wide)));
  int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
  info.path.resize(static_cast<std::size_t>(bytes));
  WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(n), info.path.data(), bytes, nullptr, nullptr);
  return info;
}

std::uint64_t own_pid() { return GetCurrentProcessId(); }
