/*
 * Writes each message to standard output or standard error and flushes it at once.
 */
#include "support/console.h"

#include <iostream>

void PrintLine(const std::string& line) { std::cout << line << '\n' << std::flush; }

void PrintErrorLine(const std::string& line) { std::cerr << line << '\n' << std::flush; }

void PrintErrorText(const std::string& text) { std::cerr << text << std::flush; }
