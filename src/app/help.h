#pragma once
// `ostrake help [command]` (also --help, -h, /?) and `ostrake --version`: answered before the
// tool needs rights or the game, and without touching the report log.

#include <string>
#include <vector>

// Whether the first argument asks for help or for the version.
bool IsHelpWord(const std::string& word);
bool IsVersionWord(const std::string& word);

// The overview: every command word with its arguments and one line, and where files go.
void PrintHelp();
// The overview ("" ) or one command's description; the exit code (the dispatcher has
// refused a word that is no command before).
int RunHelp(const std::string& word);
void PrintVersion();
