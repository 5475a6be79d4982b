/*
 * Rewrites a chain list through a ReplacingFile by streaming the old text through
 * ForEachChainFileLine into a LineBlock. Chains whose index is in `kept` are written again with
 * AppendChain, other chains are dropped, and unparsed lines are copied as read. The new text is
 * flushed and committed only when the read succeeded, every kept index was met and no unparsed
 * line came cut at kLongestChainLine.
 */
#include "support/chain_file_rewrite.h"

#include <cstring>

#include "platform/platform.h"
#include "support/chain_list.h"
#include "support/line_block.h"
#include "support/replacing_file.h"

bool RewriteChainFile(const std::filesystem::path& path, const std::vector<uint64_t>& kept, std::string& error) {
    ReplacingFile file(path);
    if (!file.Open()) {
        error = "loi " + std::to_string(platform::LastError());
        return false;
    }
    LineBlock lines(file.Stream());
    size_t next = 0;
    std::string text;
    uint64_t tooLong = 0;
    bool written = false;  // a line has been written
    const auto write = [&](std::string_view line) {
        // A first line that starts with what reads as a byte-order mark gets one before it,
        // so that it reads again as it was.
        if (!written && WithoutByteOrderMark(line).size() != line.size()) {
            std::memcpy(lines.Room(3), line.data(), 3);
            lines.Wrote(3);
        }
        written = true;
        lines.Add(line);
    };
    const bool read = ForEachChainFileLine(
        path,
        [&](uint64_t index, const ChainParts& chain) {
            // `kept` must be ascending, because `next` only moves on a match; a repeated or
            // out-of-order index is never reached and fails the check below. For example, kept {0,
            // 2} writes chain 0, skips chain 1 and writes chain 2, leaving next at 2.
            if (next == kept.size() || kept[next] != index) return;
            ++next;
            text.clear();
            AppendChain(text, chain.module, chain.rva, chain.offsets, chain.offsetCount);
            write(text);
        },
        [&](uint64_t number, std::string_view line) {
            // Only the first over-long line is recorded, because such a line arrives cut to
            // kLongestChainLine + 1 characters and writing it would shorten it.
            if (line.size() > kLongestChainLine && tooLong == 0) tooLong = number;
            write(line);
        });
    // Returning here, before Commit, happens when the read failed or `kept` names chains beyond
    // the file's last one.
    if (!read || next != kept.size()) {
        error = "file da doi trong khi chay";
        return false;
    }
    if (tooLong != 0) {
        error = "dong " + std::to_string(tooLong) + " dai hon " + std::to_string(kLongestChainLine) +
                " ky tu, khong ghi lai nguyen ven duoc";
        return false;
    }
    // The buffered lines must reach the stream before Commit.
    lines.Flush();
    if (file.Commit()) return true;
    error = "loi " + std::to_string(platform::LastError());
    return false;
}
