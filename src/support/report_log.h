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
