/*
 * Each line goes to ostrake_report.txt beside the executable, which is opened in append mode and
 * closed again per entry, and each print helper pairs that append with a console or standard-error
 * line in a fixed order.
 */
#include "support/report_log.h"

#include <cstdio>

#include "platform/platform.h"
#include "support/console.h"
#include "support/exe_paths.h"

void AppendReport(const std::string& entry) {
    std::FILE* file = platform::OpenFile(ExeFilePath("ostrake_report.txt"), "a");
    if (!file) return;
    std::fwrite(entry.data(), 1, entry.size(), file);
    std::fputc('\n', file);
    std::fclose(file);
}

void PrintAndLog(const std::string& line) {
    PrintLine(line);
    AppendReport(line);
}

void LogAndPrint(const std::string& line) {
    AppendReport(line);
    PrintLine(line);
}

void LogAndPrintError(const std::string& line) {
    AppendReport(line);
    PrintErrorLine(line);
}

// The error line is logged before the footer, so the log keeps the same order the user sees.
int FailCommand(const std::string& line, const std::string& footer) {
    LogAndPrintError(line);
    LogAndPrint(footer);
    return 1;
}
