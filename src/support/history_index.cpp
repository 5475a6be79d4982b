/*
 * Converts the history index between its text form and a HistoryIndex. The text is a header line,
 * a "next" line with the next free number, then one line per version with six tab-separated
 * fields: number, time, size, stored name, file key and command line. Size and stored name are
 * both "-" for an absent version. Parsing passes over lines it cannot read, keeps the first line
 * of each number, and sorts versions by number.
 */
#include "support/history_index.h"

#include <algorithm>
#include <charconv>
#include <unordered_set>

namespace {

constexpr std::string_view kHeader = "ostrake-history 1";
constexpr std::string_view kNext = "next\t";
constexpr std::string_view kAbsent = "-";

// Tabs, line ends and backslashes inside a field are written as \t, \n, \r and \\.
std::string Escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\\': out += "\\\\"; break;
            default: out += c;
        }
    }
    return out;
}

// Reverses Escaped. A backslash at the very end, or before any other letter, makes the field
// unreadable.
bool Unescaped(std::string_view text, std::string& out) {
    out.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        if (++i == text.size()) return false;
        switch (text[i]) {
            case 't': out += '\t'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case '\\': out += '\\'; break;
            default: return false;
        }
    }
    return true;
}

template <typename T>
bool WholeNumber(std::string_view text, T& out) {
    if (text.empty()) return false;
    // from_chars takes no leading blanks or '+', and the end check refuses trailing text: "12"
    // reads, but "12x" and " 12" do not.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
    return error == std::errc() && end == text.data() + text.size();
}

// The stored name is one plain file name of the folder: nothing that leads out of it.
bool PlainFileName(std::string_view name) {
    // Keeps StoredPath inside the folder: "..", "a/b" and "c:x" are refused.
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\:") == std::string_view::npos;
}

bool ParseLine(std::string_view line, HistoryEntry& entry) {
    std::string_view fields[6];
    for (size_t i = 0; i < 6; ++i) {
        const size_t tab = line.find('\t');
        // A line needs exactly six fields: a tab must follow each of the first five and none may
        // follow the sixth, so lines with five or seven fields fail.
        if ((tab == std::string_view::npos) != (i == 5)) return false;
        fields[i] = line.substr(0, tab);
        if (tab != std::string_view::npos) line.remove_prefix(tab + 1);
    }
    if (!WholeNumber(fields[0], entry.number) || !WholeNumber(fields[1], entry.time)) return false;
    // A version is absent only when both fields are "-". A lone "-" in the size field then fails
    // as a number below.
    entry.absent = fields[2] == kAbsent && fields[3] == kAbsent;
    if (entry.absent) {
        entry.size = 0;
        entry.stored.clear();
    } else if (!WholeNumber(fields[2], entry.size) || !Unescaped(fields[3], entry.stored) ||
               !PlainFileName(entry.stored)) {
        return false;
    }
    return Unescaped(fields[4], entry.file) && !entry.file.empty() && Unescaped(fields[5], entry.commandLine);
}

}  // namespace

std::string FormatHistoryIndex(const HistoryIndex& index) {
    std::string text(kHeader);
    text += '\n';
    text += std::string(kNext) + std::to_string(index.nextNumber) + '\n';
    for (const HistoryEntry& e : index.entries) {
        text += std::to_string(e.number) + '\t' + std::to_string(e.time) + '\t';
        if (e.absent)
            text += std::string(kAbsent) + '\t' + std::string(kAbsent);
        else
            text += std::to_string(e.size) + '\t' + Escaped(e.stored);
        text += '\t' + Escaped(e.file) + '\t' + Escaped(e.commandLine) + '\n';
    }
    return text;
}

HistoryIndex ParseHistoryIndex(std::string_view text) {
    HistoryIndex index;
    HistoryEntries& entries = index.entries;
    std::unordered_set<uint64_t> numbers;
    bool header = true;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        // A trailing '\r' is dropped, so an index with CRLF line ends reads the same.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (header) {
            // A missing or different first line gives an empty index, and nothing after it is
            // read.
            if (line != kHeader) return {};
            header = false;
            continue;
        }
        // When there are several next lines, the largest number wins. A malformed one falls
        // through to ParseLine and is passed over.
        if (uint64_t next = 0; line.starts_with(kNext) && WholeNumber(line.substr(kNext.size()), next)) {
            index.nextNumber = std::max(index.nextNumber, next);
            continue;
        }
        HistoryEntry entry;
        // A number given twice keeps its first line: numbers name versions.
        if (ParseLine(line, entry) && numbers.insert(entry.number).second) entries.push_back(std::move(entry));
    }
    // Sorting puts entries in number order, which Prune's oldest-first search relies on.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const HistoryEntry& a, const HistoryEntry& b) { return a.number < b.number; });
    if (!entries.empty() && entries.back().number >= index.nextNumber) {
        // A number past every other cannot be followed: such lines are no version of ours.
        if (entries.back().number == UINT64_MAX) entries.pop_back();
        // With next 5 and versions 3 and 9, next becomes 10. A UINT64_MAX version is dropped
        // first, because adding 1 to it would wrap to 0.
        if (!entries.empty()) index.nextNumber = std::max(index.nextNumber, entries.back().number + 1);
    }
    return index;
}
