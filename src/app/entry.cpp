#include "app/entry.h"

#include "app/dispatch.h"
#include "app/help.h"
#include "core/memory_reader.h"
#include "platform/platform.h"
#include "support/console.h"
#include "support/report_log.h"

int RelaunchElevated(const std::vector<std::string>& args) {
    const std::vector<std::string> rest(args.size() > 1 ? args.begin() + 1 : args.end(), args.end());
    uint32_t error = 0;
    int exitCode = 0;
    if (platform::RunElevatedCopy(rest, error, exitCode)) return exitCode;
    PrintErrorLine("[Ostrake] Khong the xin thang cap. Loi: " + std::to_string(error));
    return 1;
}

int RunOstrake(const std::vector<std::string>& args) {
    platform::SetConsoleUtf8();
    // Help and the version need neither rights nor the game.
    if (args.size() > 1 && IsHelpWord(args[1])) return RunHelp(args);
    if (args.size() > 1 && IsVersionWord(args[1])) {
        PrintVersion();
        return 0;
    }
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
        AppendReport("[FATAL] Attach that bai du da elevated (loi " +
                     std::to_string(reader.AttachError()) + ")");
        PrintErrorLine("[Ostrake] Attach that bai du da elevated!");
        return 1;
    }
    AppendReport("[OK] Da gan vao PID " + std::to_string(pid) + " (elevated)");
    PrintLine(std::string("[Ostrake] Da gan vao ") + kGameExecutable + " (PID " + std::to_string(pid) + ")");
    GameTarget game = AttachedGame(reader, pid);
    RunCommand(game, ParseCommand(args));
    return 0;
}
