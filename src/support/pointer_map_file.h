#pragma once
// The pointer map file, `ptrmap_<n>.ptrmap` beside the executable (version 1, little-endian):
//
//   64-byte header   "OSTRKMAP", u32 version, u32 description bytes, u64 pointers,
//                    u64 blocks, u64 body bytes, u64 body checksum, u64 header checksum
//                    (of the header's first 48 bytes and the description), u64 zero
//   description      u8 length and the build id; u64 target; u32 value at the target;
//                    u32 modules, each u16 name length, name, u64 base, u64 size;
//                    u32 regions, each u64 base, u64 size
//   body             the blocks (pointer_map_blocks.h), cells ascending across them; the body
//                    checksum is chained over the blocks' headers, each of which holds its
//                    payload's checksum
//
// A map comes from outside (a file a user copies around, a file cut short by a full disk):
// the reader takes nothing on trust and answers every fault with one line saying what it is.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/pointer_map.h"
#include "support/replacing_file.h"

inline constexpr uint32_t kPointerMapVersion = 1;
inline constexpr size_t kMapHeaderSize = 64;

// Writes a map under a temporary name beside its target and puts it in place at Commit (the
// file replaced goes to the history). Memory stays that of one block, whatever the map holds.
class PointerMapWriter {
public:
    explicit PointerMapWriter(const std::filesystem::path& target) : file(target) {}

    // Opens the file and writes the description; false with Error() set.
    bool Start(const PointerMapInfo& info);
    // One block as EncodeMapBlock made it; its cells must lie above those of the block before.
    bool AddBlock(const uint8_t* block, size_t size);
    // The header in its place and the file over the target.
    bool Commit();

    uint64_t Pointers() const { return pointers; }
    uint64_t Bytes() const { return kMapHeaderSize + description.size() + bodyBytes; }
    // The operating system's code of the failure.
    uint32_t Error() const { return error; }

private:
    bool Write(const void* data, size_t size);
    bool Fail();

    ReplacingFile file;
    std::vector<uint8_t> description;
    uint64_t pointers = 0, blocks = 0, bodyBytes = 0, bodyChecksum = 0;
    bool failed = false;
    uint32_t error = 0;
};

// The bytes of the description of `info` (the section after the header).
std::vector<uint8_t> DescribeMap(const PointerMapInfo& info);

// Reads the map at `path` whole; false with `error` saying what is wrong with the file (one
// line, without the file's name). Blocks decode on every core.
bool ReadPointerMap(const std::filesystem::path& path, PointerMap& out, std::string& error);
// The same from bytes in memory; `checkSums` false lets a fuzzer reach the checks that follow
// them.
bool ParsePointerMap(const uint8_t* bytes, size_t size, PointerMap& out, std::string& error, bool checkSums = true);
