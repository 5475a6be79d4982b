/*
 * Turns a lenient command's line into warning lines before the command runs. ArgumentWarnings
 * first parses the line with ParseCommand and then chooses the rules for the command's word. For
 * each position the command reads, it checks whether the word reads strictly as the kind that
 * position takes (hex, unsigned 32-bit decimal, signed 32-bit or float). When it does not, the
 * warning gives the value the lenient parser will make of it, and words the command passes over
 * are reported as ignored. A Warnings object collects the lines in order and adds the command's
 * name to each, plus an undo hint when the command rewrites a file.
 */
#include "app/argument_warnings.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "app/dispatch.h"
#include "core/hex.h"
#include "support/numbers.h"

namespace {

// Each kind selects a strict check (Whole), the value the lenient reading gives (ReadAs) and the
// phrase used in the warning (KindText).
enum class Kind { Hex, Decimal, Signed, Float };

bool WholeSigned(const std::string& text) {
    // A leading '-' is removed before the digits are checked. The limit is 2^31 for a negative
    // word and 2^31 − 1 otherwise, the two ends of the int32 range.
    const bool negative = !text.empty() && text[0] == '-';
    uint64_t magnitude = 0;
    const uint64_t limit = negative ? uint64_t{1} << 31 : (uint64_t{1} << 31) - 1;
    return ReadDecimalStrict(text.substr(negative ? 1 : 0), limit, magnitude);
}

bool WholeFloat(const std::string& text) {
    // Leading whitespace is refused because strtof would skip it and still accept the rest. The
    // test covers ' ' and the control characters '\t' through '\r'.
    if (text.empty() || text[0] == ' ' || (text[0] >= '\t' && text[0] <= '\r')) return false;
    char* end = nullptr;
    // errno is cleared so that only a range error from this strtof call (for example, "1e40"
    // overflowing a float) marks the word as not whole.
    errno = 0;
    std::strtof(text.c_str(), &end);
    // The word is whole only when strtof consumed every character; "1.5x" stops at 'x' and fails.
    return end == text.c_str() + text.size() && errno == 0;
}

bool Whole(Kind kind, const std::string& text) {
    // The parsed value is discarded; only whether the text reads whole matters.
    uint64_t ignored = 0;
    switch (kind) {
        case Kind::Hex: return ReadHexStrict(text, ignored);
        case Kind::Decimal: return ReadDecimalStrict(text, UINT32_MAX, ignored);
        case Kind::Signed: return WholeSigned(text);
        case Kind::Float: return WholeFloat(text);
    }
    // Reached only for a value that is none of the enumerators; such a word counts as whole and
    // gives no warning.
    return true;
}

// What the command makes of the text, as it reads it.
std::string ReadAs(Kind kind, const std::string& text) {
    // These are the parsers the commands themselves use, so the warning shows the value the
    // command will actually take from the word.
    switch (kind) {
        case Kind::Hex: return HexText(ParseHex(text));
        case Kind::Decimal: return std::to_string(ParseDecimal(text));
        case Kind::Signed: return std::to_string(ParseInt(text));
        case Kind::Float: return std::to_string(std::strtof(text.c_str(), nullptr));
    }
    return text;
}

const char* KindText(Kind kind) {
    switch (kind) {
        case Kind::Hex: return "mot dia chi/so hex";
        case Kind::Decimal: return "mot so thap phan khong dau 32 bit";
        case Kind::Signed: return "mot so nguyen 32 bit";
        case Kind::Float: return "mot so thuc";
    }
    return "";
}

// The file a command rewrites, that `undo` brings back ("" when it rewrites none).
std::string RewrittenFile(const std::string& word) {
    // A non-empty name makes Add append the undo hint. An empty result, for commands that rewrite
    // no file, adds no hint.
    if (word == "scan-hp") return "hp_candidates.txt";
    if (word == "findplayer") return "player_candidates.txt";
    if (word == "scan-float") return "float_candidates.txt";
    if (word == "bridge") return "offsets.toml";
    if (word == "probe-terrain") return "terrain.png";
    if (word == "label-registry") return "live_label_<build>.json";
    return "";
}

// The warnings of one command line.
class Warnings {
public:
    // Both members are references, so a Warnings must not outlive the vector it was given. word
    // binds to args[1], which ArgumentWarnings ensures exists before constructing one.
    explicit Warnings(const std::vector<std::string>& arguments) : args(arguments), word(args[1]) {}

    // Every check goes through Has, so an absent optional word never produces a warning.
    bool Has(size_t i) const { return i < args.size(); }

    void Number(size_t i, Kind kind) {
        // A word that is missing or reads whole stays silent. Otherwise the line quotes the word,
        // names the kind expected and gives the value ReadAs produces.
        if (!Has(i) || Whole(kind, args[i])) return;
        Add("'" + args[i] + "' khong phai " + KindText(kind) + " tron ven; lenh se doc no la " + ReadAs(kind, args[i]) +
            ".");
    }
    void Ignored(size_t i, const std::string& why) {
        if (Has(i)) Add("'" + args[i] + "' " + why + "; lenh bo qua no.");
    }
    void IgnoredFrom(size_t i) {
        // Each word from i to the end of the line gets its own warning.
        for (; Has(i); ++i) Ignored(i, "la tham so thua");
    }
    // Flags that take a number each, and switches, from word i on (as the lenient loops read them).
    void Flags(size_t i, const std::vector<std::string>& valued, const std::vector<std::string>& switches) {
        // Steps the way the lenient loops read. A switch consumes one word, and a known flag with
        // a value consumes two, its value being checked as unsigned decimal. An unknown word, or a
        // flag with nothing after it, is warned about and consumes one. For example,
        // label-registry with "--hp x --fast" warns that "x" is not a number and that "--fast" is
        // not one of its options.
        while (Has(i)) {
            const std::string& flag = args[i];
            if (std::find(switches.begin(), switches.end(), flag) != switches.end()) {
                ++i;
            } else if (std::find(valued.begin(), valued.end(), flag) == valued.end()) {
                Ignored(i++, "khong phai tuy chon cua lenh");
            } else if (!Has(i + 1)) {
                Ignored(i++, "thieu gia tri");
            } else {
                Number(i + 1, Kind::Decimal);
                i += 2;
            }
        }
    }
    void Add(const std::string& text) {
        std::string line = "[CANH BAO] " + word + ": " + text;
        // The hint names the file this command rewrites, so a list overwritten because of a
        // misread word can be brought back with undo.
        const std::string file = RewrittenFile(word);
        if (!file.empty()) line += " Neu nham: 'ostrake undo " + file + "' lay lai ban cu.";
        lines.push_back(line);
    }

    const std::vector<std::string>& args;
    const std::string& word;
    // Warnings in the order the checks ran, which is the order of the words.
    std::vector<std::string> lines;
};

void ScanFloatWarnings(Warnings& w) {
    // args[2] and args[3] exist at this point. scan-float requires two arguments, and a shorter
    // line leaves the parsed word empty, which returns no warnings before this is reached.
    const std::string& mode = w.args[2];
    if (mode == "init") {
        w.Number(3, Kind::Hex);
        w.IgnoredFrom(4);
    } else if (mode == "init2") {
        w.Number(3, Kind::Hex);
        // Number stays silent on an absent word, so a missing size for init2 needs this separate
        // warning.
        if (!w.Has(4)) w.Add("init2 can kich thuoc (hex) sau dia chi; lenh se quet cua so kich thuoc 0.");
        w.Number(4, Kind::Hex);
        w.IgnoredFrom(5);
    } else {
        // Any mode other than the four known ones runs as still, so its word 3 is still checked as
        // a float.
        if (mode != "moved" && mode != "still")
            w.Add("'" + mode + "' khong phai che do (init, init2, moved, still); lenh se chay nhu 'still'.");
        w.Number(3, Kind::Float);
        w.IgnoredFrom(4);
    }
}

// A rescan option at word 3 with its value at word 4 (a number, or else a file).
void RescanWarnings(Warnings& w, const std::vector<std::string>& options, bool numberValue) {
    // No option given means a plain first scan, so there is nothing to warn about.
    if (!w.Has(3)) return;
    // An unknown option makes the command pass over word 3 and everything after it and do a full
    // scan; both facts are warned.
    if (std::find(options.begin(), options.end(), w.args[3]) == options.end()) {
        w.Ignored(3, "khong phai tuy chon cua lenh");
        w.IgnoredFrom(4);
        w.Add("lenh se quet lai toan bo bo nho va ghi de danh sach.");
        return;
    }
    if (!w.Has(4)) {
        w.Add("'" + w.args[3] + "' thieu " + (numberValue ? "gia tri" : "file") +
              "; lenh se quet lai toan bo bo nho va ghi de danh sach.");
        return;
    }
    // findplayer's value is a signed number. scan-hp's value is a file name, which is not checked.
    if (numberValue) w.Number(4, Kind::Signed);
    w.IgnoredFrom(5);
}

}  // namespace

std::vector<std::string> ArgumentWarnings(const std::vector<std::string>& args) {
    const CommandRequest request = ParseCommand(args);
    const CommandRow* row = FindCommandRow(request.word);
    // There are no warnings for a line of fewer than two words, an unknown command or a command
    // that reads strictly and reports its own usage error. The same holds for an empty word, which
    // ParseCommand leaves when required arguments are missing, so that the usage text is shown
    // instead.
    if (args.size() < 2 || !row || row->readStrict || request.word.empty()) return {};
    Warnings w(args);
    const std::string& word = request.word;
    if (word == "map" || word == "aob") {
        w.IgnoredFrom(2);
    } else if (word == "entscan" || word == "ptrscan" || word == "probe-terrain" || word == "bridge") {
        w.Number(2, Kind::Hex);
        w.IgnoredFrom(3);
    } else if (word == "readall") {
        // readall's optional file at word 2 is taken as it stands; only the words after it are
        // extra.
        w.IgnoredFrom(3);
    } else if (word == "ptrdeep") {
        w.Number(2, Kind::Hex);
        w.Number(3, Kind::Hex);
        w.Number(4, Kind::Signed);
        w.IgnoredFrom(5);
    } else if (word == "read") {
        w.Number(2, Kind::Hex);
        w.Number(3, Kind::Signed);
        w.IgnoredFrom(4);
    } else if (word == "findplayer") {
        w.Number(2, Kind::Decimal);
        RescanWarnings(w, {"--rescan"}, true);
    } else if (word == "scan-hp") {
        w.Number(2, Kind::Decimal);
        RescanWarnings(w, {"--rescan", "--rescan-changed"}, false);
    } else if (word == "scan-float") {
        ScanFloatWarnings(w);
    } else if (word == "label-registry") {
        // label-registry has no switches, so every word that is not one of these flags is warned
        // as not an option.
        w.Flags(2, {"--hp", "--es", "--ward", "--mana", "--spirit", "--spirit-cur"}, {});
    } else if (word == "probe-pools") {
        w.Number(2, Kind::Hex);
        w.Flags(3, {"--mana", "--spirit", "--spirit-cur", "--rage"}, {"--fast"});
    }
    return w.lines;
}
