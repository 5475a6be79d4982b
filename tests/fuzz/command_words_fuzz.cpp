// The command lines of the commands this tool added, read strictly: the input is the words
// after the command word, one a line, the first line choosing the command. Whatever the
// words, the reader either refuses with one line naming a word of the input, or accepts,
// and then every word it took as a number is one in full.

#include <cstdint>
#include <string>
#include <vector>

#include "app/dispatch.h"
#include "fuzz/fuzz_support.h"
#include "support/numbers.h"

namespace {

const char* const kWords[] = {"chains", "make-offsets", "history", "undo", "help"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    InputBytes input(data, size);
    std::vector<std::string> args = {"ostrake", kWords[input.Byte() % std::size(kWords)]};
    for (const std::string& line : SplitLines(input.Rest())) args.push_back(line);

    const CommandRequest request = ParseCommand(args);
    Check(request.word == args[1], "another row was chosen");
    if (!request.usageError.empty()) {
        Check(request.usageError.find('\n') == std::string::npos, "a usage error of more than one line");
        bool named = false;
        for (size_t i = 2; i < args.size(); ++i)
            named = named || request.usageError.find("'" + args[i] + "'") != std::string::npos;
        Check(named, "a usage error that names no word: " + request.usageError);
        return 0;
    }
    uint64_t value = 0;
    if (args[1] == "chains" && request.Get<ChainsOptions>().hasValue)
        Check(request.Get<ChainsOptions>().value <= UINT32_MAX, "a value out of range");
    if (args[1] == "make-offsets")
        for (size_t i = 2; i < args.size(); ++i)
            if (args[i].rfind("--", 0) != 0 && (i == 2 || args[i - 1].rfind("--", 0) != 0))
                Check(ReadHexStrict(args[i], value), "a root taken that is no hexadecimal number: " + args[i]);
    if (args[1] == "undo" && request.Get<UndoOptions>().number)
        Check(args.size() == 4 && ReadDecimalStrict(args[3], UINT64_MAX, value) &&
                  value == *request.Get<UndoOptions>().number,
              "a version number taken that is not the word");
    return 0;
}
