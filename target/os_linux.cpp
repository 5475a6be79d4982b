/*
 * Implements the page and module services on Linux: anonymous private mmap pages, and the
 * program's own extent read from /proc/self/maps. own_module takes the first mapping whose path is
 * the executable as the base. It extends the end through the executable's following mappings, plus
 * at most one anonymous mapping that starts exactly where they end.
 */
#include "os.h"

#include <sys/mman.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

void* allocate_pages(std::size_t bytes) {
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}

void release_pages(void* pages, std::size_t bytes) { munmap(pages, bytes); }

namespace {

struct MapLine {
  std::uintptr_t start = 0, end = 0;
  std::string path;
};

// A maps line has range, perms, offset, device and inode, then an optional path that may contain
// spaces; skipping the padding and reading the rest of the line keeps such paths whole, and
// anonymous mappings get an empty path.
bool parse_map_line(const std::string& line, MapLine& out) {
  std::istringstream in(line);
  std::string range, perms, offset, dev, inode;
  if (!(in >> range >> perms >> offset >> dev >> inode)) return false;
  auto dash = range.find('-');
  if (dash == std::string::npos) return false;
  out.start = std::stoull(range.substr(0, dash), nullptr, 16);
  out.end = std::stoull(range.substr(dash + 1), nullptr, 16);
  std::getline(in >> std::ws, out.path);
  return true;
}

}  // namespace

// Same rule a reader applies to an ELF: every mapping of the file, plus the
// anonymous mapping directly after them, which is where a large bss lives.
ModuleInfo own_module() {
  ModuleInfo info;
  info.path = std::filesystem::read_symlink("/proc/self/exe").string();
  std::ifstream maps("/proc/self/maps");
  std::uintptr_t end = 0;
  for (std::string text; std::getline(maps, text);) {
    MapLine line;
    if (!parse_map_line(text, line)) continue;
    if (line.path == info.path) {
      if (info.base == 0) info.base = line.start;
      end = line.end;
    } else if (info.base != 0) {
      // The first mapping after the file's own that is not the file ends the scan, whether or not
      // it is the adjacent anonymous one.
      if (line.path.empty() && line.start == end) end = line.end;
      break;
    }
  }
  info.size = end - info.base;
  return info;
}

std::uint64_t own_pid() { return static_cast<std::uint64_t>(getpid()); }
