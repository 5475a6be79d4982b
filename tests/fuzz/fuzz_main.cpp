// Runs a fuzz target without libFuzzer, so that an input found by fuzzing replays on any
// build (the Windows one included): every file named on the command line, every file of a
// directory named there, or else standard input, is one input.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
// Standard input switched to binary where text mode would change the bytes.
void UseBinaryStandardInput();

namespace {

void RunOne(const std::string& input) {
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());
}

bool RunFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "cannot read %s\n", path.string().c_str());
        return false;
    }
    RunOne(std::string(std::istreambuf_iterator<char>(file), {}));
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        UseBinaryStandardInput();
        RunOne(std::string(std::istreambuf_iterator<char>(std::cin), {}));
        std::printf("ran 1 input\n");
        return 0;
    }
    std::vector<std::filesystem::path> inputs;
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path path = argv[i];
        if (std::filesystem::is_directory(path)) {
            for (const auto& entry : std::filesystem::directory_iterator(path))
                if (entry.is_regular_file()) inputs.push_back(entry.path());
        } else {
            inputs.push_back(path);
        }
    }
    std::sort(inputs.begin(), inputs.end());
    for (const auto& path : inputs)
        if (!RunFile(path)) return 1;
    std::printf("ran %zu inputs\n", inputs.size());
    return inputs.empty() ? 1 : 0;
}
