#include "support/candidate_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/files.h"
#include "core/hex.h"
#include "platform/platform.h"
#include "support/numbers.h"

namespace {

// Of a line or word only its first characters are kept: any entry, written by the tool or
// typed, is far shorter.
constexpr size_t kKeptLength = 4096;
// Of the first line bridge reads the first 255 characters: a 256-byte line buffer.
constexpr size_t kKeptFirstLineLength = 255;

// Lines end at '\n' only (text mode folds CR LF), so binary data can neither join two lines
// nor split one.
struct LineBreak {
    static const char* Find(const char* at, const char* end) {
        const void* found = std::memchr(at, '\n', static_cast<size_t>(end - at));
        return found ? static_cast<const char*>(found) : end;
    }
};

// Words end at any blank, as strtoull's leading white space is defined.
struct Blank {
    static const char* Find(const char* at, const char* end) {
        while (at < end && *at != ' ' && (*at < '\t' || *at > '\r')) ++at;
        return at;
    }
};

// Calls onRecord(text, length) for every record of `file` that `Separator` ends, in file
// order, each cut to its first `kept` characters; a record between two separators may be
// empty, an unended last one counts when it is not. onRecord returns false to stop. A
// record whole within a block is handed over where it lies.
template <typename Separator, typename OnRecord>
void ForEachRecord(std::FILE* file, size_t kept, OnRecord&& onRecord) {
    std::string carried;  // the kept part of a record that runs on into the next block
    char block[1 << 16];
    for (size_t got; (got = std::fread(block, 1, sizeof block, file)) > 0;) {
        const char* at = block;
        const char* const end = block + got;
        while (at < end) {
            const char* const stop = Separator::Find(at, end);
            const size_t length = static_cast<size_t>(stop - at);
            if (stop < end && carried.empty()) {
                if (!onRecord(at, std::min(length, kept))) return;
            } else {
                carried.append(at, std::min(length, kept - carried.size()));
                if (stop == end) break;
                if (!onRecord(carried.data(), carried.size())) return;
                carried.clear();
            }
            at = stop + 1;
        }
    }
    if (!carried.empty()) onRecord(carried.data(), carried.size());
}

// Runs `read` over the file opened in text mode; false when it cannot be opened or read (a
// directory opens on Linux but gives no bytes: false, as on Windows, where it cannot be opened).
template <typename Read>
bool WithTextFile(const std::filesystem::path& path, Read&& read) {
    std::FILE* file = platform::OpenFile(path, "r");
    if (!file) return false;
    read(file);
    const bool whole = std::ferror(file) == 0;
    std::fclose(file);
    return whole;
}

// A kept line given as bytes: the common form (4 to 16 hex digits and nothing else) directly,
// without building a string; anything else through ParseCandidateLine.
template <typename OnAddress>
void ParseLine(const char* text, size_t length, OnAddress&& onAddress) {
    if (length < 4) return;
    if (uint64_t value = 0; ReadHexDigits(std::string_view(text, length), value) == length) return onAddress(value);
    uint64_t address = 0;
    if (ParseCandidateLine(std::string(text, length), address)) onAddress(address);
}

}  // namespace

bool ForEachTextLine(const std::filesystem::path& path, size_t keptLength,
                     const std::function<void(std::string_view line)>& onLine) {
    return WithTextFile(path, [&](std::FILE* file) {
        ForEachRecord<LineBreak>(file, keptLength, [&](const char* text, size_t length) {
            onLine(std::string_view(text, length));
            return true;
        });
    });
}

bool ParseCandidateLine(const std::string& line, uint64_t& address) {
    if (line.size() < 4) return false;
    address = ParseHex(line);
    return true;
}

bool ForEachCandidateAddress(const std::string& utf8Path, const std::function<void(uint64_t)>& onAddress) {
    return ForEachTextLine(PathFromUtf8(utf8Path), kKeptLength,
                           [&](std::string_view line) { ParseLine(line.data(), line.size(), onAddress); });
}

bool ForEachAddressAndBits(const std::filesystem::path& path,
                           const std::function<void(uint64_t address, uint32_t bits)>& onEntry) {
    return WithTextFile(path, [&](std::FILE* file) {
        std::string address, bits;
        bool haveAddress = false;
        ForEachRecord<Blank>(file, kKeptLength, [&](const char* text, size_t length) {
            if (length == 0) return true;  // blanks in a row
            if (!haveAddress) {
                address.assign(text, length);
                haveAddress = true;
                return true;
            }
            bits.assign(text, length);
            haveAddress = false;
            onEntry(ParseHex(address), ParseHex32(bits));
            return true;
        });
    });
}

uint64_t FirstCandidateAddress(const std::filesystem::path& path) {
    uint64_t address = 0;
    WithTextFile(path, [&](std::FILE* file) {
        ForEachRecord<LineBreak>(file, kKeptFirstLineLength, [&](const char* text, size_t length) {
            address = ParseHex(std::string(text, length));
            return false;
        });
    });
    return address;
}
