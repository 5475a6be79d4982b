#pragma once
// The words after a command word, read strictly, for the commands this tool added: each
// command names its flags, and any other word starting with "--" (case matters), a flag
// given twice, a flag without its value or a word more than the command takes is a usage
// error. Every error is one line that names the word and says what was expected.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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
bool ReadCommandWords(const std::vector<std::string>& args, size_t first, std::span<const FlagSpec> flags,
                      size_t maxPositionals, CommandWords& out, std::string& error);

// A word that must be wholly a decimal number of at most `max`, or wholly a hexadecimal
// one (an optional "0x"); false with `error` naming the word otherwise.
bool ReadDecimalWord(const std::string& word, uint64_t max, uint64_t& out, std::string& error);
bool ReadHexWord(const std::string& word, uint64_t& out, std::string& error);
