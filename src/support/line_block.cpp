/*
 * Lines are gathered in the fixed block and handed to the stream a block at a time; a line too
 * long for any block is written past it.
 */
#include "support/line_block.h"

#include <cstring>

#include "platform/platform.h"

void LineBlock::Write(std::FILE* output) {
    file = output;
    crlf = platform::TextLineEnd()[0] == '\r';
    if (file) platform::WriteLinesAsBytes(file);
}

void LineBlock::Add(std::string_view line) {
    // Two bytes are kept free for the line end, since EndLine may write both CR and LF.
    if (used + line.size() + 2 > kBlock) {
        Flush();
        if (line.size() + 2 > kBlock) {  // longer than a block: straight to the stream
            if (file) std::fwrite(line.data(), 1, line.size(), file);
            EndLine();
            return;
        }
    }
    std::memcpy(block + used, line.data(), line.size());
    used += line.size();
    EndLine();
}

void LineBlock::Flush() {
    if (file && used) std::fwrite(block, 1, used, file);
    used = 0;
}
