/*
 * Warns about lines of a chain list that do not read as chains, for whoever keeps the list. The
 * callback walk passes over good lines and logs the first bad ones with their number and a
 * printable preview, then reports how many remain from the caller's count.
 */
#include "support/bad_chain_lines.h"

#include "core/files.h"
#include "support/chain_list.h"
#include "support/report_log.h"

namespace {
constexpr size_t kShownLength = 60;
}

std::string ShownLine(std::string_view line) {
    std::string text;
    for (size_t i = 0; i < line.size() && i < kShownLength; ++i)
        text.push_back(line[i] >= ' ' && line[i] <= '~' ? line[i] : '?');
    // A 75-character line shows its first 60 characters plus "..."; a line of exactly 60 shows
    // whole.
    return line.size() > kShownLength ? text + "..." : text;
}

void NameBadChainLines(const std::filesystem::path& path, uint64_t count) {
    const std::string name = PathToUtf8(path.filename());
    uint64_t named = 0;
    ForEachChainFileLine(
        path, [](uint64_t, const ChainParts&) {},
        [&](uint64_t number, std::string_view line) {
            // The post-increment tests the count before this line, so exactly the first
            // kNamedBadChainLines bad lines are logged.
            if (named++ < kNamedBadChainLines)
                LogAndPrintError("[WARN] " + name + " dong " + std::to_string(number) +
                                 " khong phai chain: " + ShownLine(line));
        });
    // The remainder comes from the caller's count, not from this pass.
    if (count > kNamedBadChainLines)
        LogAndPrintError("[WARN] ... va " + std::to_string(count - kNamedBadChainLines) +
                         " dong khac khong phai chain");
}
