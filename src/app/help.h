#pragma once
// `ostrake help [command]` (also --help, -h, /?) and `ostrake --version`: answered before the
// tool needs rights or the game, and without touching the report log.

#include <string>

#include "support/command_words.h"

// Whether the first argument asks for help or for the version.
bool IsHelpWord(const std::string& word);
bool IsVersionWord(const std::string& word);

// The overview: every command word with its arguments and one line, and where files go.
void PrintHelp();
struct HelpOptions {
    std::string word;  // the command to describe; "" for the overview
};
// The words after `help`, read strictly: at most one, and a command word.
bool ReadHelpWords(const Arguments& args, HelpOptions& options, std::string& error);

// The overview or one command's description; the exit code.
int RunHelp(const HelpOptions& options);
void PrintVersion();
