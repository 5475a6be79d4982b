#pragma once
// The few operating-system services the practice target needs. One source
// file per OS implements them (os_linux.cpp, os_windows.cpp).

#include <cstddef>
#include <cstdint>
#include <string>

struct ModuleInfo {
  std::uintptr_t base = 0;
  std::size_t size = 0;  // as a reader sees it: SizeOfImage, or the ELF mappings plus the bss after them
  std::string path;
  // The identity a reader fingerprints a PE build by; an ELF has none ("" and 0).
  std::string build_id;           // the COFF TimeDateStamp, 8 upper-case hex digits
  std::uint64_t layout_hash = 0;  // FNV-1a over the section table, see os_windows.cpp
};

// Fresh read-write pages straight from the OS (not the C++ heap), so that
// releasing them really unmaps them. Returns nullptr on failure.
void* allocate_pages(std::size_t bytes);
void release_pages(void* pages, std::size_t bytes);

ModuleInfo own_module();
std::uint64_t own_pid();
