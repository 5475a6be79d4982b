/*
 * Gives the fuzz targets a private temporary folder per process, file helpers, a check that
 * aborts, a console catch, a 32-bit number reader and a small fake game. FreshToolDirectory
 * empties that folder and resets the fake machine before each input, and SmallGame::Build then
 * adds the game process to it. The game's memory is computed from each address by ByteAt, so any
 * check can recompute the expected word without reading the fake.
 */
#include "fuzz/fuzz_support.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <system_error>

#include "core/hex.h"

namespace {

// The process's own folder under the temporary directory, removed at exit.
struct OwnDirectory {
    std::filesystem::path path;
    OwnDirectory() {
        std::random_device random;
        // Two random numbers in the name keep fuzzing processes that run side by side from sharing
        // a folder.
        path = std::filesystem::temp_directory_path() /
               ("ostrake-fuzz-" + std::to_string(random()) + std::to_string(random()));
        std::filesystem::create_directories(path);
    }
    ~OwnDirectory() {
        std::error_code ignored;
        // The error_code overload keeps a failed removal from throwing out of a destructor at
        // exit.
        std::filesystem::remove_all(path, ignored);
    }
};

const std::filesystem::path& ToolDirectory() {
    // A function-local static is created on the first call and removed at program exit.
    static const OwnDirectory dir;
    return dir.path;
}

// The compiled-in signature of the in-game state load and where it leads.
constexpr uint8_t kStateLoad[] = {0x48, 0x8B, 0x05, 0xF9, 0x6F, 0x00, 0x00, 0x48, 0x8B, 0x40, 0x38,
                                  0x48, 0x8B, 0x88, 0x00, 0x01, 0x00, 0x00, 0x48, 0x85, 0xC9, 0x74};
constexpr uint64_t kStateLoadRva = 0x1000;  // its displacement leads to rva 0x8000

}  // namespace

void FuzzFailure(const std::string& what) {
    std::cerr.rdbuf(nullptr);
    // Writes through C's stderr, which is not redirected when a ConsoleCatch has taken over
    // std::cerr.
    std::fprintf(stderr, "fuzz check failed: %s\n", what.c_str());
    std::fflush(stderr);
    // Flushes before aborting so the message is not lost, and the abort is what the fuzzer records
    // as a crash.
    std::abort();
}

std::filesystem::path FreshToolDirectory() {
    const std::filesystem::path& dir = ToolDirectory();
    std::error_code ignored;
    // Only the entries are removed, so the folder itself stays for the next input.
    for (const auto& entry : std::filesystem::directory_iterator(dir, ignored))
        std::filesystem::remove_all(entry.path(), ignored);
    ResetFake(dir);
    return dir;
}

void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    Check(static_cast<bool>(file), "cannot write " + path.string());
}

std::string ReadFileBytes(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// Text mode, unlike ReadFileBytes, so CR LF reads as '\n' on Windows.
std::string ReadFileText(const std::filesystem::path& path) {
    std::ifstream file(path);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

std::string UpperHex(uint64_t value) { return HexU64(value); }

uint32_t StrToU32(const char* text, int base) {
    errno = 0;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text, &end, base);
    // Overflow of 64 bits is reported as UINT32_MAX.
    if (errno == ERANGE) return UINT32_MAX;
    const char* first = text;
    while (*first == ' ' || (*first >= '\t' && *first <= '\r')) ++first;
    // The end != text test means a lone "-" parses to 0 instead of counting as negative.
    const bool negative = *first == '-' && end != text;
    const unsigned long long magnitude = negative ? 0 - value : value;
    // Negative values wrap the way strtoul does. For example, "-1" gives magnitude 1 and returns
    // 0xFFFFFFFF, and "-100000000" in base 16 exceeds the range and returns UINT32_MAX.
    if (magnitude > UINT32_MAX) return UINT32_MAX;
    const auto low = static_cast<uint32_t>(magnitude);
    return negative ? 0u - low : low;
}

ConsoleCatch::ConsoleCatch() : oldOut(std::cout.rdbuf(out.rdbuf())), oldErr(std::cerr.rdbuf(err.rdbuf())) {}

ConsoleCatch::~ConsoleCatch() {
    std::cout.rdbuf(oldOut);
    std::cerr.rdbuf(oldErr);
}

uint8_t SmallGame::ByteAt(uint64_t address) {
    const uint64_t cell = address & ~uint64_t{7};
    // Within each 64 bytes, the 8-byte cell at offset 8 holds a heap pointer, aligned to 8, that
    // is derived from the cell's address. The value of address & 7 picks its byte, least
    // significant first.
    if ((cell & 0x3F) == 8) {  // one pointer into the first heap region every 64 bytes
        const uint64_t pointer = kHeapBase + ((cell * 0x9E3779B1u) % kHeapSize & ~uint64_t{7});
        return static_cast<uint8_t>(pointer >> (8 * (address & 7)));
    }
    // Other bytes are 0, except that each 4-aligned byte holds address / 4 % 7. For example, 0x1C
    // gives 0 and 0x20 gives 1.
    return address % 4 == 0 ? static_cast<uint8_t>(address / 4 % 7) : 0;
}

// Returns the fake process's Read result, so the call fails where memory is unreadable.
bool SmallGame::Word(uint64_t address, uint32_t& word) const { return process->Read(address, &word, sizeof word); }

namespace {
// The contents of a heap region, computed once per process.
const std::string& RegionBytes(uint64_t base, uint64_t size) {
    // The map is keyed by base alone, so once a region is built, a later call with the same base
    // ignores its size.
    static std::map<uint64_t, std::string> made;
    std::string& bytes = made[base];
    if (bytes.empty()) {
        bytes.resize(static_cast<size_t>(size));
        for (uint64_t i = 0; i < size; ++i)
            bytes[static_cast<size_t>(i)] = static_cast<char>(SmallGame::ByteAt(base + i));
    }
    return bytes;
}
}  // namespace

void SmallGame::Build() {
    FakeProcess& game = Fake().AddProcess(kPid, "PathOfExile.exe");
    // Word reads through this pointer, so it must be called only after Build.
    process = &game;
    game.AddRegion(kModuleBase, kModuleSize, kPageExecuteRead, kMemImage);
    game.AddModule("PathOfExile.exe", kModuleBase, kModuleSize);
    const std::string filler(static_cast<size_t>(kModuleSize), '\xCC');  // no zero words to list
    game.WriteBytes(kModuleBase, filler.data(), filler.size());
    game.WriteBytes(kModuleBase + kStateLoadRva, kStateLoad, sizeof kStateLoad);
    // Places at rva 0x8000, where the signature's displacement leads, a pointer into the first
    // heap region.
    game.Write<uint64_t>(kModuleBase + 0x8000, kHeapBase + 0x400);
    for (const auto& [base, size] : {std::pair{kHeapBase, kHeapSize}, std::pair{kSecondBase, kSecondSize}}) {
        game.AddRegion(base, size);
        // Fills each region with cached bytes that match ByteAt.
        game.WriteBytes(base, RegionBytes(base, size).data(), static_cast<size_t>(size));
    }
    game.MakeUnreadable(kUnreadableBase, kUnreadableSize);
}
