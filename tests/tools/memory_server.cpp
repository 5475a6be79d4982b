// Serves the memory of a game process to a test script, read only through Ostrake's own
// reader, module lookup and signature scan. Under Wine this is the Windows build, so
// every answer comes from ReadProcessMemory, VirtualQueryEx and the tool-help snapshot.
//
//   memory_server [pid]      (no pid: the first process named PathOfExile.exe)
//
// Prints "READY <pid>" once attached (or "FAIL attach <code>" and exits 1), then answers
// one request per stdin line with one flushed line, "OK ..." or "FAIL". Numbers are hex.
//   R <addr> <size>   the bytes as hex; a whole 4 KiB page of zeros (counted from addr)
//                     is written as "Z"; at most 64 MiB per request
//   M <name>          "<base> <size>" of the module (FindModule)
//   Q <addr>          "<base> <allocationBase> <size> <state> <protect> <type>"
//   W <addr>          the records of every region from addr upward, separated by ";"
//   S <pattern>       every ScanModule match in PathOfExile.exe, space-separated
// Earlier lines on stdout (the reader's own attach message) are not answers.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "core/byte_pattern.h"
#include "core/game_target.h"
#include "core/hex.h"
#include "core/memory_reader.h"
#include "core/modules.h"
#include "core/process_reader.h"
#include "core/regions.h"
#include "support/numbers.h"

namespace {

constexpr const char* kGameName = "PathOfExile.exe";
constexpr size_t kMaxRequest = 64u << 20;
constexpr size_t kPage = 4096;
constexpr size_t kMaxHits = 4096;

void Answer(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// The text after the command letter and its blank.
std::string Argument(const std::string& line) { return line.size() > 2 ? line.substr(2) : ""; }

std::string RegionText(const RegionInfo& r) {
    return HexU64(r.baseAddress) + " " + HexU64(r.allocationBase) + " " + HexU64(r.regionSize) + " " + HexU64(r.state) +
           " " + HexU64(r.protect) + " " + HexU64(r.type);
}

void AppendHex(std::string& out, const uint8_t* data, size_t size) {
    static const char digits[] = "0123456789ABCDEF";
    const size_t start = out.size();
    out.resize(start + 2 * size);
    char* text = out.data() + start;
    for (size_t i = 0; i < size; ++i) {
        *text++ = digits[data[i] >> 4];
        *text++ = digits[data[i] & 15];
    }
}

bool IsZeroPage(const uint8_t* data) {
    static const uint8_t zeros[kPage] = {};
    return std::memcmp(data, zeros, kPage) == 0;
}

struct Server {
    ReadProcessMemoryReader reader;
    std::vector<uint8_t> buffer;
    std::string out;

    void Read(const std::string& args) {
        const size_t blank = args.find(' ');
        const uint64_t address = ParseHex(args.substr(0, blank));
        const uint64_t size = blank == std::string::npos ? 0 : ParseHex(args.substr(blank + 1));
        if (size == 0 || size > kMaxRequest) return Answer("FAIL");
        buffer.resize(static_cast<size_t>(size));
        if (!reader.Read(address, buffer.data(), buffer.size())) return Answer("FAIL");
        out.assign("OK ");
        for (size_t at = 0; at < buffer.size(); at += kPage) {
            const size_t n = std::min(kPage, buffer.size() - at);
            if (n == kPage && IsZeroPage(buffer.data() + at))
                out.push_back('Z');
            else
                AppendHex(out, buffer.data() + at, n);
        }
        Answer(out);
    }

    void Module(const std::string& name) {
        ModuleInfo module;
        if (!AttachedGame(reader, reader.pid).modules.Find(name, module)) return Answer("FAIL");
        Answer("OK " + HexU64(module.base) + " " + HexU64(module.size));
    }

    void Query(const std::string& args) {
        RegionInfo region;
        if (!reader.QueryRegion(ParseHex(args), region)) return Answer("FAIL");
        Answer("OK " + RegionText(region));
    }

    void Walk(const std::string& args) {
        out.assign("OK");
        const char* separator = " ";
        ForEachRegionFrom(reader, ParseHex(args), [&](const RegionInfo& region) {
            out += separator;
            out += RegionText(region);
            separator = ";";
            return true;
        });
        Answer(out);
    }

    void Scan(const std::string& text) {
        const BytePattern pattern = ParsePattern(text);
        ModuleInfo module;
        if (!pattern.IsValid() || !AttachedGame(reader, reader.pid).modules.Find(kGameName, module))
            return Answer("FAIL");
        out.assign("OK");
        for (uint64_t hit : ScanModule(reader, module, pattern, kModuleScanChunk, kMaxHits)) {
            out += ' ';
            out += HexU64(hit);
        }
        Answer(out);
    }

    void Serve(const std::string& line) {
        const std::string args = Argument(line);
        switch (line.empty() ? '\0' : line[0]) {
            case 'R': return Read(args);
            case 'M': return Module(args);
            case 'Q': return Query(args);
            case 'W': return Walk(args);
            case 'S': return Scan(args);
            default: return Answer("FAIL");
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    // Large answers leave in few large writes.
    std::setvbuf(stdout, nullptr, _IOFBF, 1 << 20);
    const uint32_t pid = argc > 1 ? ParseDecimal(argv[1]) : FindProcessIdByName(kGameName);
    Server server;
    if (!server.reader.Attach(pid)) {
        Answer("FAIL attach " + std::to_string(server.reader.AttachError()));
        return 1;
    }
    Answer("READY " + std::to_string(pid));
    std::string line;
    while (std::getline(std::cin, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        server.Serve(line);
    }
    return 0;
}
