/*
 * Loads one or more pointer maps, searches the first for chains from cells inside its modules to
 * its target, checks each chain against every further map, and merges the chains found into the
 * chain list beside the executable. PtrFind gathers the paths, either the user's words or the
 * sorted list from MapsBesideExecutable. LoadMap then reads each path in order into LoadedMaps:
 * the first map whole with its per-depth counts, the rest as FurtherMap, and it rejects a build
 * mismatch unless --any-build is given. SearchDepths asks MapChainSearch for chains one link count
 * at a time and hands each to FoundChains, whose Room caps every search. Commit is reached only
 * after every map has loaded and passed its post-search failure check.
 */
#include "commands/ptrfind.h"

#include <algorithm>
#include <memory>
#include <system_error>
#include <utility>

#include "core/files.h"
#include "core/hex.h"
#include "core/modules.h"
#include "scan/pointer_map_index.h"
#include "scan/pointer_map_search.h"
#include "support/chain_file_merge.h"
#include "support/command_words.h"
#include "support/console.h"
#include "support/exe_paths.h"
#include "support/numbers.h"
#include "support/pointer_map_file.h"
#include "support/report_log.h"

namespace {

// How many chains are printed to the console; the others are only counted and reach the list.
constexpr size_t kShownChains = 25;

int Failed(const std::string& line) { return FailCommand(line, "[PTRFIND DONE]"); }

// The n of ptrmap_<n>.ptrmap, or 0 for any other name.
uint64_t MapNumber(const std::filesystem::path& path) {
    // The prefix is tested with rfind at position 0, and substr(7) skips its seven characters:
    // "ptrmap_12" gives 12, while "ptrmap_x" and "ptrmap_0" both give 0 and so sort with the
    // unnumbered maps.
    const std::string stem = PathToUtf8(path.stem());
    uint64_t n = 0;
    if (stem.rfind("ptrmap_", 0) != 0 || !ReadDecimalStrict(stem.substr(7), UINT64_MAX, n)) return 0;
    return n;
}

std::string Describe(const PointerMapInfo& info, size_t pointers) {
    return "build " + (info.buildId.empty() ? std::string("?") : info.buildId) + ", target " + HexText(info.target) +
           " = " + std::to_string(info.targetValue) + ", " + std::to_string(pointers) + " con tro, " +
           std::to_string(info.modules.size()) + " module";
}

// The chains handed on: into the list, and the first few on the console.
class FoundChains {
public:
    // Only a reference to `first` is kept, so that PointerMapInfo must outlive this object;
    // PtrFind passes the first map's info, which lives in LoadedMaps for the whole command.
    FoundChains(const PointerMapInfo& first, uint64_t most)
        : info(first), max(most), merge(ExeFilePath(kChainFileName)) {}

    // found.module is an index into the first map's module list and is turned into that module's
    // name. The one ModuleChain member is reused, with every field overwritten on each call.
    void Add(const MapChain& found) {
        chain.module = info.modules[found.module].name;
        chain.rva = found.rva;
        chain.offsets = found.offsets;
        merge.Add(chain);
        if (shown.size() < kShownChains) shown.push_back("  " + FormatChain(chain));
        ++written;
    }
    // Handed to each depth's search as its cap, so it falls to 0 once `max` chains have been
    // written.
    uint64_t Room() const { return max - written; }
    uint64_t Written() const { return written; }
    const std::vector<std::string>& Shown() const { return shown; }
    ChainFileMerge& List() { return merge; }

private:
    const PointerMapInfo& info;
    uint64_t max;
    ChainFileMerge merge;
    ModuleChain chain;
    std::vector<std::string> shown;
    uint64_t written = 0;
};

}  // namespace

// The words are parsed completely before `options` is reset and filled, so a failed read leaves
// the caller's options unchanged. --depth must lie in [1, kMaxChainOffsets] and --max must be at
// least 1.
bool ReadPtrFindWords(const Arguments& args, PtrFindOptions& options, std::string& error) {
    static constexpr FlagSpec kFlags[] = {
        {"--depth", true}, {"--maxoff", true}, {"--negative", false}, {"--max", true}, {"--any-build", false}};
    CommandWords words;
    if (!ReadCommandWords(args, 2, kFlags, SIZE_MAX, words, error)) return false;
    options = PtrFindOptions{};
    options.maps = words.positionals;
    options.negative = words.Has("--negative");
    options.anyBuild = words.Has("--any-build");
    uint64_t number = 0;
    if (const std::string* depth = words.Value("--depth")) {
        if (!ReadDecimalWord(*depth, 1, kMaxChainOffsets, number, error)) return false;
        options.depth = static_cast<size_t>(number);
    }
    if (const std::string* maxOffset = words.Value("--maxoff");
        maxOffset && !ReadHexWord(*maxOffset, options.maxOffset, error))
        return false;
    if (const std::string* max = words.Value("--max")) {
        if (!ReadDecimalWord(*max, 1, UINT64_MAX, options.max, error)) return false;
    }
    return true;
}

// If the directory cannot be opened, the iterator starts at its end and the list is empty.
// Extensions are compared ignoring case, and an entry whose type cannot be read is skipped.
std::vector<std::filesystem::path> MapsBesideExecutable(const std::filesystem::path& directory) {
    std::vector<std::filesystem::path> maps;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
        const std::filesystem::path& path = entry.path();
        std::error_code ignored;
        if (EqualsIgnoreCase(PathToUtf8(path.extension()), kPointerMapExtension) && entry.is_regular_file(ignored))
            maps.push_back(path);
    }
    std::sort(maps.begin(), maps.end(), [](const std::filesystem::path& a, const std::filesystem::path& b) {
        const uint64_t na = MapNumber(a), nb = MapNumber(b);
        // Numbered maps come before all others, ordered by number rather than by name. For example
        // ptrmap_10, b.ptrmap, ptrmap_2 and a.ptrmap sort as ptrmap_2, ptrmap_10, a.ptrmap,
        // b.ptrmap.
        if ((na == 0) != (nb == 0)) return na != 0;
        return na != nb ? na < nb : a.filename() < b.filename();
    });
    return maps;
}

namespace {

// The maps of one search: the first held whole with its depths, the others read to check
// them and read again only where a chain leads.
struct LoadedMaps {
    FirstMap first;
    // Held through unique_ptr so their addresses stay fixed while the vector grows; PtrFind lends
    // these raw pointers to MapChainSearch.
    std::vector<std::unique_ptr<FurtherMap>> further;
    std::vector<std::string> shown;  // each map's path as said
};

std::string BuildText(const std::string& id) { return id.empty() ? "?" : id; }

// Reads map n (from 1) and says what it holds; "" when it is read, else the failure line.
std::string LoadMap(const std::filesystem::path& path, const PtrFindOptions& options, const LinkRule& rule,
                    LoadedMaps& maps) {
    // The path is recorded before anything is opened, so n is this map's 1-based position and
    // every failure line can name the map.
    maps.shown.push_back(PathToUtf8(path));
    const size_t n = maps.shown.size();
    std::string error;
    std::unique_ptr<MapBytes> bytes = MapBytes::Open(path, error);
    // A FurtherMap is created only when the bytes opened, and the && below skips Load when they
    // did not, so further.back() is always this map's.
    if (bytes && n > 1) maps.further.push_back(std::make_unique<FurtherMap>());
    // The first map is loaded whole with its depths up to options.depth. A further map takes
    // ownership of its bytes so that it can read them again later, where a chain leads.
    const bool read = bytes && (n == 1 ? maps.first.Load(*bytes, rule, options.depth, error)
                                       : maps.further.back()->Load(std::move(bytes), rule, error));
    if (!read) return "[ERROR] Map " + maps.shown.back() + ": " + error;
    const PointerMapInfo& info = n == 1 ? maps.first.Info() : maps.further.back()->Info();
    // Every map is compared against the first map's build; the first map always matches itself.
    if (info.buildId != maps.first.Info().buildId && !options.anyBuild)
        return "[ERROR] Map " + maps.shown.back() + " la ban build " + BuildText(info.buildId) + ", map " +
               maps.shown[0] + " la " + BuildText(maps.first.Info().buildId) +
               ": RVA doi sau moi ban va. Them --any-build de van tim chung";
    LogAndPrint("  Map " + std::to_string(n) + ": " + maps.shown.back() + " (" +
                Describe(info, n == 1 ? maps.first.size() : maps.further.back()->Pointers()) + ")");
    // A further map reports only the cells one step from its target. The first map reports the sum
    // of its per-depth counts across all searched depths.
    if (n > 1) {
        LogAndPrint("    " + std::to_string(maps.further.back()->NearTarget()) + " o nho toi duoc target trong 1 buoc");
        return "";
    }
    uint64_t reached = 0;
    for (const uint64_t count : maps.first.PerDepth()) reached += count;
    LogAndPrint("    " + std::to_string(reached) + " o nho toi duoc target trong " + std::to_string(options.depth) +
                " buoc");
    return "";
}

// What the further maps let through, over every depth searched.
struct SearchTally {
    // Indexed by map position; slot 0, the first map, is never filled, since chains are searched
    // in that map and only checked in the others.
    std::vector<uint64_t> tried, kept;
    uint64_t unverified = 0;
};

// The chains of one depth after another, shortest first, until the depth or the cap is reached.
SearchTally SearchDepths(const MapChainSearch& search, FoundChains& found, const PtrFindOptions& options, size_t maps) {
    // Link counts run from 1 upward, so shorter chains are always written before longer ones take
    // the room.
    SearchTally tally{std::vector<uint64_t>(maps, 0), std::vector<uint64_t>(maps, 0), 0};
    for (size_t links = 1; links <= options.depth; ++links) {
        const uint64_t before = found.Written();
        const ChainCount count = search.Find(links, found.Room(), [&](const MapChain& chain) { found.Add(chain); });
        LogAndPrint("  Do sau " + std::to_string(links) + ": " + std::to_string(count.chains) + " chain");
        for (size_t m = 1; m < maps; ++m) {
            tally.tried[m] += count.tried[m];
            tally.kept[m] += count.kept[m];
        }
        tally.unverified += count.unverified;
        // For example, with Room at 10 and Find reporting 15 chains while writing 10, left is 5,
        // Room is 0, and the loop warns and stops. Room can also reach 0 with left at 0: before
        // the last depth the search still stops, because deeper chains would have no room, but at
        // the last depth no warning is given.
        const uint64_t left = count.chains - (found.Written() - before);
        if (found.Room() == 0 && (left != 0 || links < options.depth)) {
            LogAndPrint("[WARN] Du --max " + std::to_string(options.max) + " chain: con " + std::to_string(left) +
                        " chain o do sau " + std::to_string(links) + " khong ghi, khong tim sau hon");
            break;
        }
    }
    return tally;
}

}  // namespace

int PtrFind(const PtrFindOptions& options) {
    LogAndPrint("=== PTRFIND depth=" + std::to_string(options.depth) + " maxoff=" + HexText(options.maxOffset) +
                (options.negative ? " (ca offset am)" : "") + " ===");
    std::vector<std::filesystem::path> paths;
    paths.reserve(options.maps.size());
    for (const std::string& word : options.maps) paths.push_back(UserFilePath(word));
    // When the user names no maps, the directory of the executable is searched.
    if (options.maps.empty()) paths = MapsBesideExecutable(ExeDirectoryW());
    if (paths.empty())
        return Failed("[ERROR] Khong co pointer map nao (*" + std::string(kPointerMapExtension) + ") canh " +
                      ExeDirectoryUtf8() + " - chay 'ostrake ptrmap <diaChi>' trong moi phien game truoc");

    // The same link rule governs how the maps are loaded and how the chains are searched.
    const LinkRule rule{options.maxOffset, options.negative};
    LoadedMaps loaded;
    // Maps load in path order, and the first path becomes the map in which chains are searched;
    // any failure ends the command before the search begins.
    for (const std::filesystem::path& path : paths)
        if (const std::string failure = LoadMap(path, options, rule, loaded); !failure.empty()) return Failed(failure);

    std::vector<const FurtherMap*> others;
    others.reserve(loaded.further.size());
    for (const std::unique_ptr<FurtherMap>& map : loaded.further) others.push_back(map.get());
    const MapChainSearch search(loaded.first, others, rule);
    LogAndPrint("  " + std::to_string(search.StartCount()) + " o tinh (trong module cua map 1) toi duoc target");

    // Module indices in the chains found refer to the first map, so its info is the one used to
    // name the modules.
    FoundChains found(loaded.first.Info(), options.max);
    const size_t maps = paths.size();
    const SearchTally tally = SearchDepths(search, found, options, maps);
    // further[m - 1] is map m + 1, shown as loaded.shown[m]. A further map's read failure during
    // the search surfaces only here, and it fails the command before the list is committed.
    for (size_t m = 1; m < maps; ++m) {
        std::string why;
        if (loaded.further[m - 1]->Failed(why)) return Failed("[ERROR] Map " + loaded.shown[m] + ": " + why);
    }
    for (size_t m = 1; m < maps; ++m)
        LogAndPrint("  Map " + std::to_string(m + 1) + " giu " + std::to_string(tally.kept[m]) + "/" +
                    std::to_string(tally.tried[m]) + " buoc chain da thu");
    if (tally.unverified != 0)
        LogAndPrint("[WARN] " + std::to_string(tally.unverified) +
                    " chain khong di toi target khi kiem tra lai - khong ghi");
    for (const std::string& line : found.Shown()) LogAndPrint(line);
    if (found.Written() > kShownChains)
        LogAndPrint("    ... va " + std::to_string(found.Written() - kShownChains) + " chain khac trong " +
                    kChainFileName);
    uint32_t error = 0;
    // Commit writes the merged list; Added then counts only the lines that were not already in the
    // file.
    if (!found.List().Commit(error))
        return Failed("[ERROR] Khong ghi duoc " + ExeFilePathUtf8(kChainFileName) + " (loi " + std::to_string(error) +
                      ")");
    LogAndPrint("[OK] " + std::to_string(found.Written()) + " chain, " + std::to_string(found.List().Added()) +
                " chain moi trong " + ExeFilePathUtf8(kChainFileName));
    LogAndPrint("[PTRFIND DONE]");
    return 0;
}
