/*
 * Dumps up to 4096 bytes of game memory into the report log. DumpMemory caps the count, reads the
 * block in one call and hands the buffer to HexDump, which formats it in rows. ReadReadWords
 * supplies the address and the count from the command words.
 */
#include "commands/read.h"

#include <vector>

#include "core/hex.h"
#include "support/console.h"
#include "support/numbers.h"
#include "support/report_log.h"

namespace {
constexpr size_t kRowBytes = 16;
}  // namespace

std::string HexDump(uint64_t address, const uint8_t* data, size_t length) {
    std::string dump;
    for (size_t offset = 0; offset < length; offset += kRowBytes) {
        const std::string rowAddress = HexU64(address + offset);
        dump += rowAddress.size() < 12 ? HexPadded(address + offset, 12) : rowAddress;
        dump += "  ";
        for (size_t column = 0; column < kRowBytes; ++column) {
            if (offset + column < length) {
                const uint8_t byte = data[offset + column];
                dump += kUpperHexDigits[byte >> 4];
                dump += kUpperHexDigits[byte & 0xF];
                dump += ' ';
            } else {
                // Past the end of a short last row, three spaces keep the character column in line
                // with full rows.
                dump += "   ";
            }
            if (column == 7) dump += ' ';
        }
        dump += " |";
        for (size_t column = 0; column < kRowBytes && offset + column < length; ++column) {
            const uint8_t byte = data[offset + column];
            dump += byte >= 32 && byte <= 126 ? static_cast<char>(byte) : '.';
        }
        dump += "|\n";
    }
    return dump;
}

void DumpMemory(IMemoryReader& reader, uint64_t address, uint64_t byteCount) {
    // A count widened from a negative word is huge and is cut here too: -1 becomes UINT64_MAX,
    // then 4096.
    const uint64_t count = byteCount > kMaxDumpBytes ? kMaxDumpBytes : byteCount;
    AppendReport("=== READ " + HexText(address) + " (" + std::to_string(count) + " bytes) ===");
    std::vector<uint8_t> buffer(static_cast<size_t>(count), 0);
    // One read covers the whole block, so any unreadable byte fails the dump and only the error is
    // logged.
    if (!reader.Read(address, buffer.data(), buffer.size())) {
        AppendReport("  [FAIL] Khong doc duoc (dia chi khong hop le / khong commit)");
        PrintLine("[FAIL] Khong doc duoc dia chi " + HexText(address));
        return;
    }
    AppendReport(HexDump(address, buffer.data(), buffer.size()));
}

ReadOptions ReadReadWords(const Arguments& args) {
    return {ParseHex(args[2]), static_cast<uint64_t>(static_cast<int64_t>(ParseInt(args[3])))};
}
