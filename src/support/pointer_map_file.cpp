/*
 * Writes and reads the pointer map file. The writer puts zeroed room for the header and then the
 * description first, appends encoded blocks while chaining the body checksum over their headers,
 * and at Commit seeks back to write the real header with its own checksum. The reader goes front
 * to back through a Source: it checks the header's sizes against the byte count, checks the header
 * checksum over the first 48 bytes and the description, parses the description, and tells
 * steps.start how many pointers to expect. It then gathers blocks into batches of about 16 MB of
 * payload, decodes each batch on every core, checks cells and values against the regions, hands
 * each block to steps.block, and checks in order that cells rise from block to block. MapBytes
 * serves the reads, either from an open file under a mutex or from memory.
 */
#include "support/pointer_map_file.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "core/byte_load.h"
#include "core/memory_reader.h"
#include "core/regions.h"
#include "platform/platform.h"
#include "support/cpu_threads.h"
#include "support/map_regions.h"
#include "support/pointer_map_blocks.h"

namespace {

constexpr char kMagic[8] = {'O', 'S', 'T', 'R', 'K', 'M', 'A', 'P'};
// The header checksum covers bytes 0 to 47, magic through body checksum. It leaves out the
// checksum field at 48 and the zero field at 56, so the checksum can be computed before it is
// stored.
constexpr size_t kChecksummedHeader = 48;
constexpr uint32_t kMaxDescription = 64u << 20;
constexpr uint32_t kMaxModules = 1u << 16;
constexpr uint32_t kMaxRegions = 1u << 24;
constexpr size_t kMaxModuleName = 1024;
// Region bases and sizes must both be multiples of this.
constexpr uint64_t kRegionAlignment = 0x1000;
// A build id is either empty or exactly this many characters of 0-9 and A-F.
constexpr size_t kBuildIdLength = 8;
// Cap on the sum of all region sizes, checked in ReadRegions.
constexpr uint64_t kMostReadable = uint64_t{1} << 38;
// Payload bytes read before the blocks read so far are decoded together.
constexpr size_t kBatchBytes = size_t{16} << 20;

// memcpy is skipped for zero bytes because the source may then be null (an empty vector's data()),
// and memcpy with null is undefined even for zero bytes.
void PutBytes(std::vector<uint8_t>& out, const void* data, size_t size) {
    const size_t at = out.size();
    out.resize(at + size);
    if (size != 0) std::memcpy(out.data() + at, data, size);
}
// Appends the raw bytes of a trivially copyable value; a uint32_t adds 4 bytes.
template <typename T>
void Put(std::vector<uint8_t>& out, T value) {
    PutBytes(out, &value, sizeof value);
}

// The 64-byte header in memory. The magic and the zero field at 56 are not kept here:
// StoreFileHeader writes them and ReadMap checks them.
struct FileHeader {
    uint32_t version = 0;
    uint32_t descriptionBytes = 0;
    uint64_t pointers = 0, blocks = 0, bodyBytes = 0, bodyChecksum = 0, headerChecksum = 0;
};

// `bytes` must have room for kMapHeaderSize bytes; the offsets match the layout that ReadMap loads
// field by field.
void StoreFileHeader(const FileHeader& h, uint8_t* bytes) {
    std::memcpy(bytes, kMagic, 8);
    std::memcpy(bytes + 8, &h.version, 4);
    std::memcpy(bytes + 12, &h.descriptionBytes, 4);
    std::memcpy(bytes + 16, &h.pointers, 8);
    std::memcpy(bytes + 24, &h.blocks, 8);
    std::memcpy(bytes + 32, &h.bodyBytes, 8);
    std::memcpy(bytes + 40, &h.bodyChecksum, 8);
    std::memcpy(bytes + 48, &h.headerChecksum, 8);
    std::memset(bytes + 56, 0, 8);
}

// The checksum of the header's first 48 bytes seeds the checksum of the description, so a change
// in either gives a different result.
uint64_t HeaderChecksum(const uint8_t* header, const std::vector<uint8_t>& description) {
    return MapChecksum(description.data(), description.size(), MapChecksum(header, kChecksummedHeader));
}

// The bytes of a map read front to back.
class Source {
public:
    explicit Source(MapBytes& from) : bytes(from) {}
    // The position moves only when the read succeeds.
    bool Read(void* to, size_t count) {
        if (!bytes.Read(at, to, count)) return false;
        at += count;
        return true;
    }
    uint64_t At() const { return at; }
    uint64_t Size() const { return bytes.Size(); }

private:
    MapBytes& bytes;
    uint64_t at = 0;
};

// The description's fields in order; every read past its end fails.
class Fields {
public:
    explicit Fields(const std::vector<uint8_t>& bytes) : data(bytes) {}
    template <typename T>
    bool Next(T& out) {
        // Compares the bytes left rather than at + sizeof(T), so nothing can overflow; `at` never
        // passes the size, so the subtraction cannot wrap.
        if (data.size() - at < sizeof(T)) return false;
        out = LoadAt<T>(data.data(), at);
        at += sizeof(T);
        return true;
    }
    bool Text(size_t length, std::string& out) {
        // Same remaining-bytes check as Next, for a length read from the data itself.
        if (data.size() - at < length) return false;
        out.assign(reinterpret_cast<const char*>(data.data()) + at, length);
        at += length;
        return true;
    }
    bool AtEnd() const { return at == data.size(); }

private:
    const std::vector<uint8_t>& data;
    size_t at = 0;
};

bool IsBuildId(const std::string& id) {
    // An empty id is accepted.
    if (id.empty()) return true;
    if (id.size() != kBuildIdLength) return false;
    for (const char c : id)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
    return true;
}

// Each module name must be 1 to kMaxModuleName bytes with no NUL. Each size must be nonzero and
// base + size must not wrap: base 0xFFFFFFFFFFFFF000 with size 0x2000 wraps and is rejected.
bool ReadModules(Fields& fields, std::vector<MapModule>& modules, std::string& error) {
    uint32_t count = 0;
    if (!fields.Next(count) || count > kMaxModules) return (error = "danh sach module hong", false);
    modules.resize(count);
    for (MapModule& module : modules) {
        uint16_t length = 0;
        if (!fields.Next(length) || length == 0 || length > kMaxModuleName || !fields.Text(length, module.name) ||
            module.name.find('\0') != std::string::npos || !fields.Next(module.base) || !fields.Next(module.size))
            return (error = "danh sach module hong", false);
        if (module.size == 0 || module.base + module.size < module.base)
            return (error = "module " + module.name + " co kich thuoc khong hop le", false);
    }
    return true;
}

// Regions must be page-aligned, ascending and non-overlapping; a base equal to the previous end,
// touching regions, is allowed. With a region 0x1000 of size 0x2000, which ends at 0x3000, a next
// base of 0x2000 is rejected and 0x3000 is accepted.
bool ReadRegions(Fields& fields, std::vector<MapRegion>& regions, std::string& error) {
    uint32_t count = 0;
    if (!fields.Next(count) || count > kMaxRegions) return (error = "danh sach vung nho hong", false);
    regions.resize(count);
    uint64_t previousEnd = 0, total = 0;
    for (MapRegion& region : regions) {
        if (!fields.Next(region.base) || !fields.Next(region.size)) return (error = "danh sach vung nho hong", false);
        if (region.size == 0 || region.base % kRegionAlignment != 0 || region.size % kRegionAlignment != 0 ||
            region.base + region.size < region.base || region.base < previousEnd)
            return (error = "danh sach vung nho khong tang dan hoac khong hop le", false);
        // A sweep reads no larger region, and no game has more memory than this.
        total += region.size;
        if (region.size > kMaxScanRegion || total > kMostReadable)
            return (error = "vung nho lon hon mot lan quet doc duoc", false);
        previousEnd = region.End();
    }
    return true;
}

// Reads fields in the order DescribeMap writes them. Leftover bytes are rejected, so
// descriptionBytes must match the fields exactly.
bool ParseDescription(const std::vector<uint8_t>& bytes, PointerMapInfo& info, std::string& error) {
    Fields fields(bytes);
    uint8_t idLength = 0;
    if (!fields.Next(idLength) || !fields.Text(idLength, info.buildId) || !IsBuildId(info.buildId))
        return (error = "build id khong hop le", false);
    if (!fields.Next(info.target) || !fields.Next(info.targetValue)) return (error = "mo ta bi cat ngan", false);
    if (!ReadModules(fields, info.modules, error) || !ReadRegions(fields, info.regions, error)) return false;
    if (!fields.AtEnd()) return (error = "mo ta co du lieu thua", false);
    return true;
}

// A block read but not yet decoded: its header, where its payload lies in the batch and in
// the file, and its first pointer's index in the map.
struct PendingBlock {
    MapBlockHeader header;
    size_t payloadAt = 0;
    uint64_t fileAt = 0;
    uint64_t firstPointer = 0;
    // Set only when the block decodes and passes the region checks; DecodeBatch compares it with
    // the next block's first cell.
    uint64_t lastCell = 0;  // once decoded
    std::string error;
};

// Whether every cell of the block lies whole in a region and every value in one; the
// region of each value goes to `valueRegions`.
bool InsideRegions(const RegionLookup& lookup, const std::vector<MapRegion>& regions, const uint64_t* cells,
                   const uint64_t* values, size_t count, uint32_t* valueRegions, std::string& error) {
    // Cells ascend, so the region found for one cell is reused until a cell reaches its end, and a
    // new lookup happens only then. Each cell also needs 8 bytes inside its region: with a region
    // ending at 0x2000, 0x1FF8 passes and 0x1FFC fails.
    size_t region = RegionLookup::kNone;
    for (size_t i = 0; i < count; ++i) {
        if (region == RegionLookup::kNone || cells[i] >= regions[region].End()) region = lookup.Find(cells[i]);
        if (region == RegionLookup::kNone || regions[region].End() - cells[i] < 8)
            return (error = "o nho ngoai cac vung doc duoc", false);
        // Values are not ordered, so each is looked up on its own; a value needs only to fall in a
        // region, with no 8-byte room.
        const size_t valueRegion = lookup.Find(values[i]);
        if (valueRegion == RegionLookup::kNone) return (error = "gia tri khong tro vao vung doc duoc", false);
        valueRegions[i] = static_cast<uint32_t>(valueRegion);
    }
    return true;
}

// What one decoding thread works in: room for the largest block of a batch.
struct DecodeSpace {
    // Sized from the largest count in the batch, so one space serves every block a thread takes.
    explicit DecodeSpace(uint32_t most) : cells(most), values(most), regions(most), stretches(MapStretches(most)) {}
    std::vector<uint64_t> cells, values;
    std::vector<uint32_t> regions;
    std::vector<MapStretchStart> stretches;
};

// Decodes the blocks of a batch on every core and hands each on, then checks that their cells
// go on rising; `lastCell` is the last cell of the blocks before.
bool DecodeBatch(const std::vector<uint8_t>& batch, std::vector<PendingBlock>& blocks, size_t blocksBefore,
                 const PointerMapInfo& info, const RegionLookup& lookup, const MapReadSteps& steps, bool checkSums,
                 bool& anyBefore, uint64_t& lastCell, std::string& error) {
    // Threads claim block indices from this shared counter until it passes the end. A failure is
    // stored in its block's error instead of stopping the other threads.
    std::atomic<size_t> next{0};
    uint32_t most = 0;
    for (const PendingBlock& block : blocks) most = std::max(most, block.header.count);
    RunOnCpuThreads(blocks.size(), [&] {
        // One space per thread, allocated once and reused for every block the thread claims.
        DecodeSpace space(most);
        for (size_t b; (b = next.fetch_add(1)) < blocks.size();) {
            PendingBlock& block = blocks[b];
            const uint32_t count = block.header.count;
            if (!DecodeMapBlock(block.header, batch.data() + block.payloadAt, checkSums, space.cells.data(),
                                space.values.data(), block.error, space.stretches.data()) ||
                !InsideRegions(lookup, info.regions, space.cells.data(), space.values.data(), count,
                               space.regions.data(), block.error))
                continue;
            // Order across blocks can only be checked in sequence, so the last cell is kept for
            // the pass after the threads end.
            block.lastCell = space.cells[count - 1];
            // The pointers refer to this thread's space, which the next block overwrites, so they
            // hold only during the steps.block call.
            const MapBlockRead read{blocksBefore + b,     block.firstPointer,    block.fileAt,
                                    &block.header,        space.cells.data(),    space.values.data(),
                                    space.regions.data(), space.stretches.data()};
            // A step that fails without a message still gets a non-empty error, so the pass below
            // sees the failure.
            if (!steps.block(read, block.error) && block.error.empty()) block.error = "?";
        }
    });
    // Runs in block order, so the error names the first failing block, numbered from 1 across
    // batches. Each block's first cell must be strictly above the last cell before it: after a
    // last cell of 0x5000, a first cell of 0x5000 is rejected.
    for (size_t b = 0; b < blocks.size(); ++b) {
        PendingBlock& block = blocks[b];
        if (block.error.empty() && anyBefore && lastCell >= block.header.firstCell)
            block.error = "o nho khong tang dan so voi khoi truoc";
        if (!block.error.empty()) {
            error = "khoi " + std::to_string(blocksBefore + b + 1) + ": " + block.error;
            return false;
        }
        // anyBefore marks that a last cell exists, so the map's first block has no lower bound
        // even when lastCell is 0.
        anyBefore = true;
        lastCell = block.lastCell;
    }
    return true;
}

// `room`: the pointers the reader was told of (the blocks' places are counted in it).
bool ReadBody(Source& source, const FileHeader& header, uint64_t room, const PointerMapInfo& info,
              const MapReadSteps& steps, bool checkSums, std::string& error) {
    const RegionLookup lookup(info.regions);
    std::vector<uint8_t> batch;
    std::vector<PendingBlock> pending;
    uint64_t bodyRead = 0, bodyChecksum = 0, pointers = 0, lastCell = 0;
    size_t decodedBlocks = 0;
    bool anyBefore = false;
    // Clears the batch and pending list even on failure. decodedBlocks keeps block numbers running
    // on from one batch to the next.
    const auto decode = [&] {
        const bool ok =
            DecodeBatch(batch, pending, decodedBlocks, info, lookup, steps, checkSums, anyBefore, lastCell, error);
        decodedBlocks += pending.size();
        pending.clear();
        batch.clear();
        return ok;
    };
    for (uint64_t b = 0; b < header.blocks; ++b) {
        uint8_t bytes[kMapBlockHeaderSize];
        PendingBlock block;
        // bodyRead only grows after a check that the bytes remain, so bodyBytes - bodyRead cannot
        // wrap.
        if (header.bodyBytes - bodyRead < kMapBlockHeaderSize || !source.Read(bytes, sizeof bytes))
            return (error = "file bi cat ngan giua cac khoi", false);
        // The body checksum chains only the 40-byte block headers; each header carries its
        // payload's checksum, which DecodeMapBlock checks when asked.
        bodyChecksum = MapChecksum(bytes, sizeof bytes, bodyChecksum);
        bodyRead += kMapBlockHeaderSize;
        if (!LoadBlockHeader(bytes, block.header, error))
            return (error = std::string("khoi ").append(std::to_string(b + 1)).append(": ").append(error), false);
        // pointers never exceeds room, so the subtraction cannot wrap; this keeps the blocks
        // inside what steps.start was told to expect.
        if (header.bodyBytes - bodyRead < block.header.payloadBytes || room - pointers < block.header.count)
            return (error = "khoi " + std::to_string(b + 1) + " vuot qua kich thuoc ghi trong header", false);
        block.payloadAt = batch.size();
        block.fileAt = source.At();
        block.firstPointer = pointers;
        // The zero padding after each payload lets the decoder read past its end.
        batch.resize(batch.size() + block.header.payloadBytes + kMapPayloadPadding);
        if (!source.Read(batch.data() + block.payloadAt, block.header.payloadBytes))
            return (error = "file bi cat ngan giua cac khoi", false);
        std::memset(batch.data() + block.payloadAt + block.header.payloadBytes, 0, kMapPayloadPadding);
        bodyRead += block.header.payloadBytes;
        pointers += block.header.count;
        pending.push_back(std::move(block));
        // A batch is decoded once its payload and padding reach kBatchBytes; a single block can
        // carry it past that.
        if (batch.size() >= kBatchBytes && !decode()) return false;
    }
    if (!pending.empty() && !decode()) return false;
    // The body checksum is known only after the last block, so steps.block has already seen every
    // block by the time a mismatch is found.
    if (checkSums && bodyChecksum != header.bodyChecksum) return (error = "checksum cua than file sai", false);
    // Totals must match exactly; a header that claims more body bytes than its blocks cover is
    // caught here.
    if (bodyRead != header.bodyBytes || pointers != header.pointers)
        return (error = "so khoi hoac so con tro khong khop header", false);
    return true;
}

bool ReadMap(Source& source, const MapReadSteps& steps, std::string& error, bool checkSums) {
    uint8_t bytes[kMapHeaderSize];
    if (source.Size() < kMapHeaderSize || !source.Read(bytes, sizeof bytes))
        return (error = "khong phai pointer map cua ostrake (" + std::to_string(source.Size()) +
                        " byte, ngan hon header " + std::to_string(kMapHeaderSize) + " byte)",
                false);
    if (std::memcmp(bytes, kMagic, sizeof kMagic) != 0) return (error = "khong phai pointer map cua ostrake", false);
    FileHeader header;
    header.version = LoadAt<uint32_t>(bytes, 8);
    header.descriptionBytes = LoadAt<uint32_t>(bytes, 12);
    header.pointers = LoadAt<uint64_t>(bytes, 16);
    header.blocks = LoadAt<uint64_t>(bytes, 24);
    header.bodyBytes = LoadAt<uint64_t>(bytes, 32);
    header.bodyChecksum = LoadAt<uint64_t>(bytes, 40);
    header.headerChecksum = LoadAt<uint64_t>(bytes, 48);
    // Versions newer than this reader and version 0 are both rejected.
    if (header.version > kPointerMapVersion)
        return (error = "phien ban " + std::to_string(header.version) + " moi hon ban tool nay doc duoc (" +
                        std::to_string(kPointerMapVersion) + ")",
                false);
    if (header.version == 0) return (error = "phien ban 0 khong ton tai", false);
    // The 8 bytes at offset 56 must be zero.
    if (header.descriptionBytes > kMaxDescription || LoadAt<uint64_t>(bytes, 56) != 0)
        return (error = "header hong", false);
    // bodyBytes is checked against the file size first, and the description is at most
    // kMaxDescription bytes, so this sum cannot overflow once those checks pass.
    const uint64_t expected = kMapHeaderSize + uint64_t{header.descriptionBytes} + header.bodyBytes;
    if (header.bodyBytes > source.Size() || source.Size() < expected)
        return (error = "file bi cat ngan (" + std::to_string(source.Size()) + " byte, header ghi " +
                        std::to_string(expected) + ")",
                false);
    // Trailing bytes are an error: the file's size must equal the header's sum exactly.
    if (source.Size() > expected) return (error = "file co du lieu thua sau cuoi map", false);
    // Each block needs at least its 40-byte header, so a body of 100 bytes allows at most 2
    // blocks.
    if (header.blocks > header.bodyBytes / kMapBlockHeaderSize) return (error = "so khoi lon hon than file", false);
    std::vector<uint8_t> description(header.descriptionBytes);
    if (!source.Read(description.data(), description.size())) return (error = "khong doc duoc phan mo ta", false);
    // Checked before parsing, so a corrupt description fails as a checksum error when sums are
    // checked.
    if (checkSums && HeaderChecksum(bytes, description) != header.headerChecksum)
        return (error = "checksum cua header sai (file hong)", false);
    PointerMapInfo info;
    if (!ParseDescription(description, info, error)) return false;
    // Every pointer after a block's first takes at least one bit: a header cannot make a reader
    // reserve more than the body could hold.
    const uint64_t room = std::min(header.pointers, header.bodyBytes * 8 + header.blocks);
    if (!steps.start(info, room, error)) return false;
    return ReadBody(source, header, room, info, steps, checkSums, error);
}

// Steps that keep the whole map.
MapReadSteps WholeMap(PointerMap& out) {
    // Replaces `out` and sizes both arrays to the reported pointer count. Each block is copied to
    // its own range starting at firstPointer, so blocks arriving on several threads at once write
    // disjoint parts.
    return {[&out](const PointerMapInfo& info, uint64_t pointers, std::string&) {
                out = PointerMap{};
                out.info = info;
                out.cells.resize(pointers);
                out.values.resize(pointers);
                return true;
            },
            [&out](const MapBlockRead& block, std::string&) {
                std::copy_n(block.cells, block.header->count, out.cells.data() + block.firstPointer);
                std::copy_n(block.values, block.header->count, out.values.data() + block.firstPointer);
                return true;
            }};
}

}  // namespace

// Mirrors ParseDescription field for field: the build id length as u8, module name lengths as u16,
// and module and region counts as u32.
std::vector<uint8_t> DescribeMap(const PointerMapInfo& info) {
    std::vector<uint8_t> out;
    Put<uint8_t>(out, static_cast<uint8_t>(info.buildId.size()));
    PutBytes(out, info.buildId.data(), info.buildId.size());
    Put(out, info.target);
    Put(out, info.targetValue);
    Put(out, static_cast<uint32_t>(info.modules.size()));
    for (const MapModule& module : info.modules) {
        Put(out, static_cast<uint16_t>(module.name.size()));
        PutBytes(out, module.name.data(), module.name.size());
        Put(out, module.base);
        Put(out, module.size);
    }
    Put(out, static_cast<uint32_t>(info.regions.size()));
    for (const MapRegion& region : info.regions) {
        Put(out, region.base);
        Put(out, region.size);
    }
    return out;
}

// Keeps the first failure's system error; later failures do not overwrite it.
bool PointerMapWriter::Fail() {
    if (!failed) error = platform::LastError();
    failed = true;
    return false;
}

// After any failure every write returns false at once, so a chain of writes stops at the first one
// that fails.
bool PointerMapWriter::Write(const void* data, size_t size) {
    if (failed) return false;
    if (std::fwrite(data, 1, size, file.Stream()) != size) return Fail();
    return true;
}

// Zeros stand in for the header until Commit, when the counts and checksums are known.
bool PointerMapWriter::Start(const PointerMapInfo& info) {
    if (!file.Open()) return Fail();
    platform::WriteLinesAsBytes(file.Stream());  // binary data: no line-end translation
    description = DescribeMap(info);
    const uint8_t placeholder[kMapHeaderSize] = {};
    return Write(placeholder, sizeof placeholder) && Write(description.data(), description.size());
}

// The pointer count comes from the block's own header. Only the 40-byte header enters the body
// checksum, matching what ReadBody chains.
bool PointerMapWriter::AddBlock(const uint8_t* block, size_t size) {
    MapBlockHeader header;
    std::string ignored;
    LoadBlockHeader(block, header, ignored);
    pointers += header.count;
    ++blocks;
    bodyBytes += size;
    bodyChecksum = MapChecksum(block, kMapBlockHeaderSize, bodyChecksum);
    return Write(block, size);
}

// The header is stored twice: first so its 48 checksummed bytes exist, then again with the
// checksum filled in.
bool PointerMapWriter::Commit() {
    if (failed) return false;
    FileHeader header;
    header.version = kPointerMapVersion;
    header.descriptionBytes = static_cast<uint32_t>(description.size());
    header.pointers = pointers;
    header.blocks = blocks;
    header.bodyBytes = bodyBytes;
    header.bodyChecksum = bodyChecksum;
    uint8_t bytes[kMapHeaderSize];
    StoreFileHeader(header, bytes);
    header.headerChecksum = HeaderChecksum(bytes, description);
    StoreFileHeader(header, bytes);
    // Seeks to the start to overwrite the zeros written by Start.
    if (std::fseek(file.Stream(), 0, SEEK_SET) != 0 || !Write(bytes, sizeof bytes)) return Fail();
    // A failed file.Commit goes through Fail so that Error() reports it.
    return file.Commit() || Fail();
}

// Only a MapBytes made by Open has a file to close.
MapBytes::~MapBytes() {
    if (file) std::fclose(file);
}

// The size is taken before opening; if it cannot be read, no open is attempted. The error then
// tells a directory apart from any other failure.
std::unique_ptr<MapBytes> MapBytes::Open(const std::filesystem::path& path, std::string& error) {
    std::error_code code;
    const uint64_t size = std::filesystem::file_size(path, code);
    std::FILE* file = code ? nullptr : platform::OpenFile(path, "rb");
    if (!file) {
        error = std::filesystem::is_directory(path, code) ? "la mot thu muc" : "khong mo duoc file";
        return nullptr;
    }
    std::unique_ptr<MapBytes> bytes(new MapBytes());
    bytes->file = file;
    bytes->size = size;
    return bytes;
}

// Keeps the pointer without copying, so the bytes must outlive the MapBytes.
std::unique_ptr<MapBytes> MapBytes::InMemory(const uint8_t* data, size_t size) {
    std::unique_ptr<MapBytes> bytes(new MapBytes());
    bytes->memory = data;
    bytes->size = size;
    return bytes;
}

// The range check avoids computing at + count, which could overflow. Memory reads need no lock;
// file reads take turns under the mutex because the seek and the read share one FILE position.
bool MapBytes::Read(uint64_t at, void* to, size_t count) {
    if (at > size || size - at < count) return false;
    if (count == 0) return true;
    if (memory) {
        std::memcpy(to, memory + at, count);
        return true;
    }
    const std::lock_guard<std::mutex> lock(turn);
    return platform::SeekFile(file, at) && std::fread(to, 1, count, file) == count;
}

// Each call starts from offset 0 with a fresh Source.
bool ReadMapBlocks(MapBytes& bytes, const MapReadSteps& steps, std::string& error, bool checkSums) {
    Source source(bytes);
    return ReadMap(source, steps, error, checkSums);
}

// Sums are always checked when reading a file from disk.
bool ReadPointerMap(const std::filesystem::path& path, PointerMap& out, std::string& error) {
    const std::unique_ptr<MapBytes> bytes = MapBytes::Open(path, error);
    if (!bytes) return false;
    return ReadMapBlocks(*bytes, WholeMap(out), error, true);
}

bool ParsePointerMap(const uint8_t* bytes, size_t size, PointerMap& out, std::string& error, bool checkSums) {
    const std::unique_ptr<MapBytes> source = MapBytes::InMemory(bytes, size);
    return ReadMapBlocks(*source, WholeMap(out), error, checkSums);
}
