#include "app/entry.h"

#include "app/argument_warnings.h"
#include "app/dispatch.h"
#include "app/help.h"
#include "core/process_reader.h"
#include "platform/platform.h"
#include "support/console.h"
#include "support/history.h"
#include "support/report_log.h"

int RelaunchElevated(const std::vector<std::string>& args) {
    const std::vector<std::string> rest(args.size() > 1 ? args.begin() + 1 : args.end(), args.end());
    uint32_t error = 0;
    int exitCode = 0;
    if (platform::RunElevatedCopy(rest, error, exitCode)) return exitCode;
    PrintErrorLine("[Ostrake] Khong the xin thang cap. Loi: " + std::to_string(error));
    return 1;
}

namespace {

// The command line as the history records it: the words after the program's name, quoted
// where they hold a space.
std::string CommandLineText(const std::vector<std::string>& args) {
    std::string text = "ostrake";
    for (size_t i = 1; i < args.size(); ++i) {
        const bool quote = args[i].empty() || args[i].find_first_of(" \t") != std::string::npos;
        text.append(" ").append(quote ? "\"" + args[i] + "\"" : args[i]);
    }
    return text;
}

}  // namespace

int RunOstrake(const std::vector<std::string>& givenArgs) {
    platform::SetConsoleUtf8();
    std::vector<std::string> args = givenArgs;
    if (args.size() > 1 && IsHelpWord(args[1])) args[1] = "help";
    if (args.size() > 1 && IsVersionWord(args[1])) {
        PrintVersion();
        return 0;
    }
    SetHistoryCommandLine(CommandLineText(args));
    // A command this tool added refuses a wrong word before anything else happens, and some
    // commands (help, history, undo) need neither rights nor the game.
    const CommandRequest request = ParseCommand(args);
    if (!request.usageError.empty()) {
        PrintUsageError(request);
        return 2;
    }
    const CommandRow* row = FindCommandRow(request.word);
    if (row && row->runWithoutGame) return row->runWithoutGame(request);
    if (platform::StandardErrorIsTerminal())
        for (const std::string& warning : ArgumentWarnings(args)) PrintErrorLine(warning);
    if (!platform::IsElevated()) {
        PrintLine("[Ostrake] Chua co quyen Admin - xin thang cap qua UAC...");
        // The copy's own result, so that a script sees a failure as one.
        return RelaunchElevated(args);
    }
    const uint32_t pid = FindProcessIdByName(kGameExecutable);
    if (pid == 0) {
        AppendReport(std::string("[FATAL] Khong thay tien trinh ") + kGameExecutable);
        PrintErrorLine(std::string("[Ostrake] Khong thay tien trinh ") + kGameExecutable);
        return 1;
    }
    ReadProcessMemoryReader reader;
    if (!reader.Attach(pid)) {
        AppendReport("[FATAL] Attach that bai du da elevated (loi " + std::to_string(reader.AttachError()) + ")");
        PrintErrorLine("[Ostrake] Attach that bai du da elevated!");
        return 1;
    }
    AppendReport("[OK] Da gan vao PID " + std::to_string(pid) + " (elevated)");
    PrintLine(std::string("[Ostrake] Da gan vao ") + kGameExecutable + " (PID " + std::to_string(pid) + ")");
    GameTarget game = AttachedGame(reader, pid);
    return RunCommand(game, request);
}
