#pragma once
// Lines for a file, handed to its stream in blocks of 64 KiB: a text stream of the Windows C
// runtime (under Wine, at least) makes a system call of every line written on its own, and
// lists run to millions of lines. Lines end as the system's text files do (TextLineEnd),
// written as bytes.

#include <cstddef>
#include <cstdio>
#include <string_view>

class LineBlock {
public:
    // `output` null: nothing is written until a stream is given (Write).
    explicit LineBlock(std::FILE* output = nullptr) { Write(output); }
    LineBlock(const LineBlock&) = delete;
    LineBlock& operator=(const LineBlock&) = delete;
    ~LineBlock() { Flush(); }

    // The stream the lines go to from now on.
    void Write(std::FILE* output);
    bool Writing() const { return file != nullptr; }

    // A whole line (its line end added).
    void Add(std::string_view line);
    // Room for the text of a line of at most `longest` bytes (kLongestInPlace at most), to
    // be written in place and then counted with Wrote(n) and ended with EndLine().
    static constexpr size_t kLongestInPlace = 256;
    char* Room(size_t longest) {
        if (used + longest + 2 > kBlock) Flush();
        return block + used;
    }
    void Wrote(size_t n) { used += n; }
    void EndLine() {
        block[used] = '\r';
        used += crlf;
        block[used++] = '\n';
    }
    // Everything added so far to the stream (before the file is closed).
    void Flush();

private:
    static constexpr size_t kBlock = size_t{1} << 16;
    std::FILE* file = nullptr;
    bool crlf = false;
    size_t used = 0;
    char block[kBlock];
};
