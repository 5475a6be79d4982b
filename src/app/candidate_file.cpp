#include "app/candidate_file.h"

#include "app/numbers.h"
#include "app/report_log.h"
#include "platform/platform.h"

bool ParseCandidateLine(const std::string& line, uint64_t& address) {
    if (line.size() < 4) return false;
    address = ParseHex(line);
    return true;
}

bool ForEachCandidateAddress(const std::string& utf8Path,
                             const std::function<void(uint64_t)>& onAddress) {
    std::FILE* file = platform::OpenFile(PathFromUtf8(utf8Path), "r");
    if (!file) return false;
    std::string line;
    char chunk[4096];
    // Lines of any length, read piecewise; a line ends at '\n' (text mode folds CR LF).
    while (std::fgets(chunk, sizeof chunk, file)) {
        line += chunk;
        if (line.back() != '\n' && !std::feof(file)) continue;
        if (line.back() == '\n') line.pop_back();
        uint64_t address = 0;
        if (ParseCandidateLine(line, address)) onAddress(address);
        line.clear();
    }
    std::fclose(file);
    return true;
}
