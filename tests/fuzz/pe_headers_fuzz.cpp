// The input is a game executable. The PE header reader gives the same headers from the
// file as from the same bytes loaded in the game's memory (names aside: a loaded image has
// no string table); ParsePeHeaders either fails with one of its messages or gives a valid
// fingerprint whose section list matches the header's count; `map` prints its heading and
// a line for each section the reader could read.

#include <cstdint>
#include <string>

#include "commands/map.h"
#include "core/pe_image.h"
#include "fuzz/fuzz_support.h"
#include "labels/pe_fingerprint.h"

namespace {

// Accepts an error only if it equals one of the fixed messages ParsePeHeaders may give, with the
// open failure carrying this run's path, or if it is the cut-short section table message: the
// prefix, then anything, then a closing parenthesis.
bool KnownMessage(const std::string& error, const std::string& path) {
    const std::string fixed[] = {"Khong mo duoc tep: " + path,
                                 "DOS header khong hop le (magic != 'MZ')",
                                 "e_lfanew tro ra ngoai pham vi tep",
                                 "Khong doc du COFF header",
                                 "PE signature khong hop le",
                                 "Machine khong phai AMD64 (POE2 la tien trinh x64)",
                                 "So luong section bat thuong",
                                 "sizeOfOptionalHeader qua nho",
                                 "Optional header khong phai PE32+ (magic != 0x20B)",
                                 "Optional header tro ra ngoai pham vi tep"};
    for (const std::string& message : fixed)
        if (error == message) return true;
    const std::string cut = "Bang section bi cat ngan (thieu section #";
    // A prefix match means the error is not empty, so back() always has a character to read.
    return error.rfind(cut, 0) == 0 && error.back() == ')';
}

// Every header field must agree. Section names are the exception: the loaded side has no string
// table, so its name must be the short name made from its own raw name.
bool SameHeaders(const PeHeaders& file, const PeHeaders& loaded) {
    if (file.fault != loaded.fault || file.machine != loaded.machine || file.sectionCount != loaded.sectionCount ||
        file.timeDateStamp != loaded.timeDateStamp || file.optionalHeaderSize != loaded.optionalHeaderSize ||
        file.optionalMagic != loaded.optionalMagic || file.imageSizesRead != loaded.imageSizesRead ||
        file.sizeOfImage != loaded.sizeOfImage || file.sizeOfHeaders != loaded.sizeOfHeaders ||
        file.sections.size() != loaded.sections.size())
        return false;
    for (size_t i = 0; i < file.sections.size(); ++i) {
        const PeSection& a = file.sections[i];
        const PeSection& b = loaded.sections[i];
        if (a.rawName != b.rawName || b.name != ShortName(b) || a.virtualAddress != b.virtualAddress ||
            a.virtualSize != b.virtualSize || a.sizeOfRawData != b.sizeOfRawData ||
            a.pointerToRawData != b.pointerToRawData || a.characteristics != b.characteristics)
            return false;
    }
    return true;
}

// The same bytes as the module of a fake game, read through its reader.
PeHeaders ReadLoaded(const std::string& content) {
    constexpr uint64_t kBase = 0x140000000;
    constexpr uint64_t kPage = 0x1000;
    FakeProcess& game = Fake().AddProcess(4242, "PathOfExile.exe");
    // Rounds up to whole pages with one page more, so the region is never empty and always covers
    // the content. For example, 0x1800 bytes give 0x2000, 0x1000 bytes give 0x2000, and an empty
    // input gives 0x1000.
    game.AddRegion(kBase, (content.size() / kPage + 1) * kPage, kPageReadOnly, kMemImage);
    game.WriteBytes(kBase, content.data(), content.size());
    FakeReader reader(game);
    // The view is cut to the content's length, the same length the file has, so both sides can
    // fail on the same bytes.
    return ReadPeHeaders(ImageBytes(reader, kBase, content.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string content(reinterpret_cast<const char*>(data), size);
    const std::filesystem::path dir = FreshToolDirectory();
    const std::filesystem::path exe = dir / "PathOfExile.exe";
    WriteFileBytes(exe, content);
    // The path goes in as raw UTF-8 bytes, the form in which ParsePeHeaders puts it into its
    // open-failure message and into info.path.
    const std::u8string utf8 = exe.u8string();
    const std::string path(utf8.begin(), utf8.end());

    const PeHeaders headers = ReadPeHeaders(FileBytes(exe));
    // Sections read can only be fewer than the header counts, and none are read once the header is
    // found faulty.
    Check(headers.sections.size() <= headers.sectionCount, "more sections than the header counts");
    Check(headers.fault == PeFault::None || headers.sections.empty(), "sections read past a bad header");
    Check(SameHeaders(headers, ReadLoaded(content)), "the loaded image reads otherwise than the file");

    PeInfo info;
    std::string error;
    const bool parsed = ParsePeHeaders(path, info, error);
    // The returned result and the valid flag must never disagree.
    Check(parsed == info.valid, "the result and the valid flag differ");
    if (parsed) {
        const PeHeaders& h = info.headers;
        // 0x8664 is the AMD64 machine type. A valid fingerprint must also list every counted
        // section and record the input's own size and path.
        Check(error.empty() && h.machine == 0x8664 && h.sectionCount >= 1 && h.sectionCount <= 96 &&
                  h.sections.size() == h.sectionCount && info.fileSize == size && info.path == path,
              "a valid fingerprint is inconsistent");
    } else {
        Check(KnownMessage(error, path), "unknown message: " + error);
    }
    // A build id must come out at 8 characters whether or not parsing succeeded. The layout hash
    // is only run, so any input reaches it.
    Check(BuildId(info).size() == 8, "the build id is not 8 characters");
    (void)SectionLayoutHash(info);

    ConsoleCatch console;
    PrintPeSections(exe);
    const std::string out = console.Out();
    // The expected listing is built from the file reader's sections in their order, so map must
    // print exactly one line for each section that was read.
    std::string listed = "  --- PE Sections (PathOfExile.exe) ---\n";
    for (const PeSection& section : headers.sections)
        listed += "  .section " + section.name + "  VA=0x" + UpperHex(section.virtualAddress) + "  VSize=0x" +
                  UpperHex(section.virtualSize) + "\n";
    Check(out == listed, "map lists otherwise than the reader read");
    return 0;
}
