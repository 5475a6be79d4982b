#pragma once
// The words of a command line. The game's original commands read theirs leniently (the
// numbers of numbers.h; unknown words passed over), and scripts rely on it. The commands
// this tool added read theirs strictly: each names its flags, and any other word starting
// with "--" (case matters), a flag given twice, a flag without its value or a word more
// than the command takes is a usage error, one line that names the word and says what was
// expected.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A command line: the program name at position 0, the command word at 1.
using Arguments = std::vector<std::string>;

// The word at `position`, or "" when there is none.
inline std::string WordAt(const Arguments& args, size_t position) {
    return args.size() > position ? args[position] : std::string();
}

// A flag of a fixed command, read leniently: one that takes a decimal value (`value`), or a
// switch (`on`).
struct LenientFlag {
    const char* name;
    uint32_t* value = nullptr;
    bool* on = nullptr;
};

// The fixed commands' flag loop: from word `first` on, a switch stands alone, a flag with a
// value takes the next word (a decimal number, read leniently), and any other word is passed
// over; a word with no word after it ends the reading unless it is a switch.
void ReadLenientFlags(const Arguments& args, size_t first, std::span<const LenientFlag> flags);

struct FlagSpec {
    const char* name;  // with its dashes: "--file"
    bool takesValue;
};

// The words of one command line, sorted into flags and the words between them.
struct CommandWords {
    std::vector<std::string> positionals;
    std::vector<std::pair<std::string, std::string>> flags;  // name, value ("" for a switch)

    bool Has(std::string_view flag) const { return Value(flag) != nullptr; }
    // The value given to `flag`, or null when it was not given.
    const std::string* Value(std::string_view flag) const;
};

// Reads args[first...]: a word starting with "--" must be one of `flags` (a flag that takes
// a value takes the next word, which must not start with "--"); at most `maxPositionals`
// other words. False with `error` set on a usage error.
bool ReadCommandWords(const Arguments& args, size_t first, std::span<const FlagSpec> flags, size_t maxPositionals,
                      CommandWords& out, std::string& error);

// A word that must be wholly a decimal number of at most `max`, or wholly a hexadecimal
// one (an optional "0x"); false with `error` naming the word otherwise.
bool ReadDecimalWord(const std::string& word, uint64_t max, uint64_t& out, std::string& error);
// The same for a number that must also be at least `min`: the error names the whole range.
bool ReadDecimalWord(const std::string& word, uint64_t min, uint64_t max, uint64_t& out, std::string& error);
bool ReadHexWord(const std::string& word, uint64_t& out, std::string& error);
