#pragma once
// The report log beside the executable, ostrake_report.txt: every command appends its
// lines to it, and it is never read back.

#include <string>

// Appends `entry` and a newline to the report log. The file is opened and closed for each
// entry; when it cannot be opened the entry is dropped.
void AppendReport(const std::string& entry);

// Console first, then the report log.
void PrintAndLog(const std::string& line);
// Report log first, then the console.
void LogAndPrint(const std::string& line);

// A failure's line: to the report log, then standard error.
void LogAndPrintError(const std::string& line);
// A command that fails: `line` to the report log and standard error, then the command's
// closing `footer` to both log and console. Returns the exit code of a failure, 1.
int FailCommand(const std::string& line, const std::string& footer);
