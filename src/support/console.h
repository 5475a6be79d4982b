#pragma once
// Lines for the person at the console.

#include <string>

// A line on standard output, flushed.
void PrintLine(const std::string& line);
// A line on standard error, flushed.
void PrintErrorLine(const std::string& line);
// Text on standard error without a line end, flushed: a line redrawn in place ('\r').
void PrintErrorText(const std::string& text);
