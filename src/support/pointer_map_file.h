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
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "support/pointer_map.h"
#include "support/pointer_map_blocks.h"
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

// The bytes of a map file, read at any place (a file kept open, or bytes in memory that
// outlive this); reads from several threads take turns.
class MapBytes {
public:
    MapBytes(const MapBytes&) = delete;
    MapBytes& operator=(const MapBytes&) = delete;
    ~MapBytes();

    // Opens the file at `path`; null with `error` saying why (one line, without the name).
    static std::unique_ptr<MapBytes> Open(const std::filesystem::path& path, std::string& error);
    static std::unique_ptr<MapBytes> InMemory(const uint8_t* bytes, size_t size);

    uint64_t Size() const { return size; }
    // `count` bytes from `at`; false when they are not all there.
    bool Read(uint64_t at, void* to, size_t count);

private:
    MapBytes() = default;
    std::mutex turn;
    std::FILE* file = nullptr;
    const uint8_t* memory = nullptr;
    uint64_t size = 0;
};

// A block as the reader hands it on: decoded, its cells rising from the block before and lying
// whole in a region, its values inside regions.
struct MapBlockRead {
    size_t block = 0;           // its number, from 0
    uint64_t firstPointer = 0;  // the index of its first pointer in the map
    uint64_t payloadAt = 0;     // where its payload starts among the file's bytes
    const MapBlockHeader* header = nullptr;
    const uint64_t* cells = nullptr;
    const uint64_t* values = nullptr;
    const uint32_t* valueRegions = nullptr;      // the region of each value
    const MapStretchStart* stretches = nullptr;  // MapStretches(header->count) of them
};

// What a reader of a whole map does with it.
struct MapReadSteps {
    // Once the description is read, before any block: the map's pointers as its header counts
    // them (at most what its body can hold). False ends the read with `error` set.
    std::function<bool(const PointerMapInfo& info, uint64_t pointers, std::string& error)> start;
    // Every block, on every core, several at once. False ends the read with `error` set.
    std::function<bool(const MapBlockRead& block, std::string& error)> block;
};

// Reads a map front to back, decoding its blocks on every core; false with `error` saying
// what is wrong with it (one line, without the file's name). `checkSums` false lets a fuzzer
// reach the checks that follow them.
bool ReadMapBlocks(MapBytes& bytes, const MapReadSteps& steps, std::string& error, bool checkSums = true);

// Reads the map at `path` whole; false with `error` saying what is wrong with the file (one
// line, without the file's name). Blocks decode on every core.
bool ReadPointerMap(const std::filesystem::path& path, PointerMap& out, std::string& error);
// The same from bytes in memory; `checkSums` false lets a fuzzer reach the checks that follow
// them.
bool ParsePointerMap(const uint8_t* bytes, size_t size, PointerMap& out, std::string& error, bool checkSums = true);
