/*
 * Converts the command line to UTF-8 words and runs the tool with them.
 */
#include "app/entry.h"
#include "platform/platform.h"

int main(int argc, char** argv) { return RunOstrake(platform::Utf8Arguments(argc, argv)); }
