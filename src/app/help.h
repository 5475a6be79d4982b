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
// Help for the words after the first: the overview, or one command's description. Returns
// the exit code: 1 for a word that is no command.
int RunHelp(const std::vector<std::string>& args);
void PrintVersion();
