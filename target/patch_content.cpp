// What the patched build adds: a table of new content in .data and the code that reads it,
// so that its sections are larger than the first build's and its layout hash differs.

#include <cstddef>
#include <cstdint>

namespace {

// Initialised, so it lands in .data and in the file.
volatile std::uint32_t g_patch_table[0xC00] = {0x0D15EA5E, 0x2A68};

}  // namespace

// Called by no one: the patch's code only has to be there. External linkage keeps it.
std::uint32_t patch_table_sum() {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < sizeof g_patch_table / sizeof g_patch_table[0]; ++i) sum += g_patch_table[i];
  return sum;
}
