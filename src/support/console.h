#pragma once
// Lines for the person at the console.

#include <string>

// A line on standard output, flushed.
void PrintLine(const std::string& line);
// A line on standard error, flushed.
void PrintErrorLine(const std::string& line);
