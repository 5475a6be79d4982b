/*
 * Reads command words in two ways. ReadLenientFlags sets the caller's variables from the flags it
 * knows and passes over the rest. ReadCommandWords checks every word in one pass and stops at the
 * first usage error with a one-line message. The number readers wrap the strict parsers and build
 * a message that names the word.
 */
#include "support/command_words.h"

#include <algorithm>

#include "support/numbers.h"

namespace {

std::string Quoted(const std::string& word) { return "'" + word + "'"; }

std::string FlagNames(std::span<const FlagSpec> flags) {
    if (flags.empty()) return "lenh nay khong co tuy chon nao";
    std::string names = "co: ";
    // Names are joined by commas: --file and --out give "co: --file, --out".
    for (size_t i = 0; i < flags.size(); ++i) names.append(i ? ", " : "").append(flags[i].name);
    return names;
}

const FlagSpec* FindFlag(std::span<const FlagSpec> flags, const std::string& word) {
    for (const FlagSpec& flag : flags)
        if (word == flag.name) return &flag;
    return nullptr;
}

// rfind from position 0 tests only the prefix, so "--x" is a flag word and "-x" is not.
bool IsFlagWord(const std::string& word) { return word.rfind("--", 0) == 0; }

}  // namespace

void ReadLenientFlags(const Arguments& args, size_t first, std::span<const LenientFlag> flags) {
    for (size_t i = first; i < args.size(); ++i) {
        const auto flag =
            std::find_if(flags.begin(), flags.end(), [&](const LenientFlag& f) { return args[i] == f.name; });
        // A switch needs no word after it, so it is handled before the end test below.
        if (flag != flags.end() && flag->on) {
            *flag->on = true;
            continue;
        }
        // Any other word with nothing after it ends the loop. An unknown word with words after it
        // is skipped on its own, and the next word is read in its turn.
        if (i + 1 >= args.size()) break;
        if (flag != flags.end() && flag->value) *flag->value = ParseDecimal(args[++i]);
    }
}

const std::string* CommandWords::Value(std::string_view flag) const {
    for (const auto& [name, value] : flags)
        if (name == flag) return &value;
    return nullptr;
}

bool ReadCommandWords(const Arguments& args, size_t first, std::span<const FlagSpec> flags, size_t maxPositionals,
                      CommandWords& out, std::string& error) {
    for (size_t i = first; i < args.size(); ++i) {
        const std::string& word = args[i];
        if (!IsFlagWord(word)) {
            // The limit is checked before the push, so with maxPositionals 1 the second bare word
            // is the error.
            if (out.positionals.size() == maxPositionals) {
                error = "thua tham so " + Quoted(word);
                return false;
            }
            out.positionals.push_back(word);
            continue;
        }
        const FlagSpec* flag = FindFlag(flags, word);
        if (!flag) {
            error = Quoted(word) + " khong phai tuy chon cua lenh (" + FlagNames(flags) + ")";
            return false;
        }
        // A duplicate is found among the flags already read, so "--file a --file b" fails at the
        // second --file.
        if (out.Has(word)) {
            error = Quoted(word) + " da cho mot lan";
            return false;
        }
        std::string value;
        if (flag->takesValue) {
            // A next word starting with "--" is not taken as the value, so "--file --out" reports
            // the missing value.
            if (i + 1 >= args.size() || IsFlagWord(args[i + 1])) {
                error = Quoted(word) + " can mot gia tri sau no";
                return false;
            }
            value = args[++i];
        }
        out.flags.emplace_back(word, value);
    }
    return true;
}

bool ReadDecimalWord(const std::string& word, uint64_t max, uint64_t& out, std::string& error) {
    return ReadDecimalWord(word, 0, max, out, error);
}

bool ReadDecimalWord(const std::string& word, uint64_t min, uint64_t max, uint64_t& out, std::string& error) {
    // min is checked only after the strict read succeeds; both failures give one message naming
    // min and max.
    if (ReadDecimalStrict(word, max, out) && out >= min) return true;
    error = Quoted(word) + " khong phai so thap phan tu " + std::to_string(min) + " den " + std::to_string(max);
    return false;
}

bool ReadHexWord(const std::string& word, uint64_t& out, std::string& error) {
    if (ReadHexStrict(word, out)) return true;
    error = Quoted(word) + " khong phai so hex (vi du 7FF6A1B20000 hoac 0x7FF6A1B20000, toi da 16 chu so)";
    return false;
}
