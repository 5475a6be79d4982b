#include "commands/struct.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "commands/struct_header.h"
#include "core/game_loss_watch.h"
#include "core/hex.h"
#include "platform/platform.h"
#include "scan/chain_walk.h"
#include "scan/rtti.h"
#include "scan/slot_reading.h"
#include "support/chain_list.h"
#include "support/command_words.h"
#include "support/console.h"
#include "support/exe_paths.h"
#include "support/numbers.h"
#include "support/replacing_file.h"
#include "support/report_log.h"

namespace {

constexpr size_t kSlot = 8;
constexpr uint64_t kPage = 0x1000;

std::string Joined(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words) text.append(text.empty() ? "" : " ").append(word);
    return text;
}

// An object's place as given: one hexadecimal word, or a chain.
bool ReadWhere(const std::vector<std::string>& words, uint64_t& address, ModuleChain& chain, bool& isChain,
               std::string& error) {
    isChain = !ReadHexStrict(words[0], address);
    if (!isChain && words.size() == 1) return true;
    // An address and more words: the words after it are the extra ones (a chain starts with
    // its module's name).
    if (!isChain) {
        error = "thua tham so '" + words[1] + "'";
        return false;
    }
    if (ParseChain(Joined(words), chain)) return true;
    // Appended: GCC 12 warns falsely of overlapping copies for "text" + std::string&&.
    std::string text(1, '\'');
    text.append(Joined(words))
        .append("' khong phai dia chi hex hay chain (vi du 7FF6A1B20000 hoac PathOfExile.exe+0x45CCA28 +0x10 +0x0)");
    error = std::move(text);
    return false;
}

// The address the words name in the running game; false with the reason.
bool Locate(const GameTarget& game, const std::vector<std::string>& words, uint64_t& address, std::string& error) {
    ModuleChain chain;
    bool isChain = false;
    if (!ReadWhere(words, address, chain, isChain, error)) return false;
    if (!isChain) return true;
    ChainList list;
    list.Add(chain);
    const ChainEnd end = WalkChains(game.reader, game.modules, list)[0];
    address = end.address;
    if (end.status == ChainEnd::Status::NoModule)
        error = "khong thay module " + chain.module;
    else if (end.status == ChainEnd::Status::Unreadable)
        error = "chain khong doc duoc: " + FormatChain(chain);
    return end.status == ChainEnd::Status::Read;
}

// An object's bytes, read a page's piece at a time where the whole does not read.
struct ObjectBytes {
    std::vector<uint8_t> bytes;
    std::vector<bool> slotRead;  // per slot: its 8 bytes were read
    bool any = false;
};

ObjectBytes ReadObject(IMemoryReader& reader, uint64_t address, uint64_t size) {
    ObjectBytes object;
    object.bytes.assign(static_cast<size_t>(size), 0);
    std::vector<bool> byteRead(object.bytes.size(), true);
    if (!reader.Read(address, object.bytes.data(), object.bytes.size())) {
        for (uint64_t at = 0; at < size;) {
            const uint64_t n = std::min(size - at, kPage - (address + at) % kPage);
            if (!reader.Read(address + at, object.bytes.data() + at, static_cast<size_t>(n)))
                std::fill(byteRead.begin() + static_cast<ptrdiff_t>(at),
                          byteRead.begin() + static_cast<ptrdiff_t>(at + n), false);
            at += n;
        }
    }
    for (size_t s = 0; s + kSlot <= object.bytes.size(); s += kSlot) {
        bool read = true;
        for (size_t i = 0; i < kSlot; ++i) read = read && byteRead[s + i];
        object.slotRead.push_back(read);
        object.any = object.any || read;
    }
    return object;
}

// The readings of every slot (unread slots keep a default reading).
std::vector<SlotReading> ReadingsOf(RttiDecoder& decoder, IMemoryReader& reader, const ObjectBytes& object) {
    std::vector<SlotReading> readings(object.slotRead.size());
    for (size_t s = 0; s < readings.size(); ++s)
        if (object.slotRead[s])
            readings[s] = ReadSlot(decoder, reader, object.bytes.data(), object.bytes.size(), s * kSlot);
    return readings;
}

// "<16 hex digits>  <reading>", or the unread form.
std::string SlotText(const ObjectBytes& object, const std::vector<SlotReading>& readings, size_t s) {
    if (!object.slotRead[s]) return "????????????????  khong doc duoc";
    return HexPadded(readings[s].value, 16) + "  " + readings[s].Describe();
}

bool SameSlot(const ObjectBytes& a, const ObjectBytes& b, size_t s) {
    return a.slotRead[s] == b.slotRead[s] &&
           (!a.slotRead[s] || std::equal(a.bytes.begin() + static_cast<ptrdiff_t>(s * kSlot),
                                         a.bytes.begin() + static_cast<ptrdiff_t>(s * kSlot + kSlot),
                                         b.bytes.begin() + static_cast<ptrdiff_t>(s * kSlot)));
}

// The class line of an object: what its first slot says.
std::string ObjectLine(const char* what, uint64_t address, const ObjectBytes& object,
                       const std::vector<SlotReading>& readings) {
    std::string line = std::string("[OK] ") + what + " " + HexText(address);
    if (!readings.empty() && object.slotRead[0] && readings[0].kind == SlotKind::Vtable)
        return line + " lop " + readings[0].cls->name + " (" + readings[0].cls->Where() + ")";
    return line + " (khong co vtable o +0x0)";
}

int Failed(const std::string& line) { return FailCommand(line, "[STRUCT DONE]"); }

// Whether every slot read the first time reads again: an object freed (a relog) or a game
// gone reads no more.
bool ReadsAsBefore(const ObjectBytes& first, const ObjectBytes& now) {
    for (size_t s = 0; s < first.slotRead.size(); ++s)
        if (first.slotRead[s] && !now.slotRead[s]) return false;
    return true;
}

// What sampling read: each slot's values, and where it stopped.
struct Samples {
    std::vector<std::vector<uint64_t>> values;
    uint32_t stoppedAt = 0;  // the reading, counted from 1, that ended sampling; 0: none did
    bool replaced = false;   // it ended because the vtable changed (else: a slot no longer read)
};

// Each slot's values over the samples, read `every` milliseconds apart (the first reading
// is the object as already read). Sampling ends at a reading in which a slot read before no
// longer reads (the object freed, or the game gone) or, for an object with a vtable, the
// vtable changed (the object freed and its memory taken by another).
Samples Sample(IMemoryReader& reader, uint64_t address, const ObjectBytes& first, const StructOptions& options,
               bool typed) {
    Samples samples;
    samples.values.resize(first.slotRead.size());
    const auto keep = [&](const ObjectBytes& object) {
        for (size_t s = 0; s < samples.values.size(); ++s)
            if (first.slotRead[s]) {
                uint64_t v = 0;
                std::memcpy(&v, object.bytes.data() + s * kSlot, kSlot);
                samples.values[s].push_back(v);
            }
    };
    keep(first);
    for (uint32_t n = 1; n < options.samples; ++n) {
        std::this_thread::sleep_for(std::chrono::milliseconds(options.everyMs));
        const ObjectBytes object = ReadObject(reader, address, options.size);
        samples.replaced =
            ReadsAsBefore(first, object) && typed && std::memcmp(object.bytes.data(), first.bytes.data(), kSlot) != 0;
        if (samples.replaced || !ReadsAsBefore(first, object)) {
            samples.stoppedAt = n + 1;
            break;
        }
        keep(object);
    }
    return samples;
}

// What a game that went away left unread is never shown as the object's.
int GameGone() { return Failed("[ERROR] Game da thoat trong khi doc doi tuong - khong co ket qua"); }

// An object of which nothing reads: the game gone, or memory it does not hold.
int NotRead(GameLossWatch& watch, uint64_t address, uint64_t size) {
    return watch.Lost() ? GameGone()
                        : Failed("[ERROR] Khong doc duoc " + HexText(address) + " (" + HexText(size) + " byte)");
}

// The lines of --compare: the second object beside the first, the slots that differ marked.
// A failure's exit code when the second cannot be read, else 0.
int ShowComparison(GameLossWatch& watch, RttiDecoder& decoder, const ObjectBytes& object,
                   const std::vector<SlotReading>& readings, uint64_t other, uint64_t size) {
    const ObjectBytes second = ReadObject(watch, other, size);
    if (!second.any) return NotRead(watch, other, size);
    const std::vector<SlotReading> secondReadings = ReadingsOf(decoder, watch, second);
    if (watch.Lost()) return GameGone();
    LogAndPrint(ObjectLine("So sanh voi", other, second, secondReadings));
    size_t differing = 0;
    for (size_t s = 0; s < readings.size(); ++s) {
        const bool same = SameSlot(object, second, s);
        differing += !same;
        LogAndPrint(std::string(same ? " " : "*") + " +0x" + HexPadded(s * kSlot, 4) + "  " +
                    SlotText(object, readings, s) + "  |  " + SlotText(second, secondReadings, s));
    }
    LogAndPrint("[OK] " + std::to_string(differing) + "/" + std::to_string(readings.size()) + " o khac nhau");
    return 0;
}

// The lines of --samples: each slot with how it went. A failure's exit code when sampling
// stopped, else 0.
int ShowSamples(GameLossWatch& watch, uint64_t address, const ObjectBytes& object,
                const std::vector<SlotReading>& readings, const StructOptions& options) {
    const bool typed = !readings.empty() && object.slotRead[0] && readings[0].kind == SlotKind::Vtable;
    const Samples samples = Sample(watch, address, object, options, typed);
    if (samples.stoppedAt != 0) {
        const std::string at =
            " o lan doc thu " + std::to_string(samples.stoppedAt) + "/" + std::to_string(options.samples);
        if (watch.ProcessEnded()) return Failed("[ERROR] Game da thoat" + at + " - khong co ket qua");
        return Failed("[ERROR] Doi tuong " + HexText(address) +
                      (samples.replaced ? " da bi thay" + at + " (vtable khac - relog?)"
                                        : " khong con doc duoc" + at + " (da bi giai phong - relog?)") +
                      " - khong co ket qua");
    }
    LogAndPrint("[OK] " + std::to_string(options.samples) + " lan doc, moi " + std::to_string(options.everyMs) + " ms");
    for (size_t s = 0; s < readings.size(); ++s)
        LogAndPrint("  +0x" + HexPadded(s * kSlot, 4) + "  " + SlotText(object, readings, s) +
                    (object.slotRead[s] ? "  " + SampleSummary(readings[s].kind, samples.values[s]) : ""));
    return 0;
}

int WriteHeader(const StructOptions& options, uint64_t address, const std::vector<SlotReading>& readings,
                const ObjectBytes& object) {
    const std::string fileName = "struct_" + options.exportName + ".h";
    size_t members = 0;
    const std::string text = StructHeaderText(options.exportName, Joined(options.where), address, options.size,
                                              readings, object.slotRead, members);
    ReplacingFile file(ExeFilePath(fileName));
    if (!file.Open() || std::fputs(text.c_str(), file.Stream()) < 0 || !file.Commit())
        return Failed("[ERROR] Khong ghi duoc " + ExeFilePathUtf8(fileName) + " (loi " +
                      std::to_string(platform::LastError()) + ")");
    LogAndPrint("[OK] Da ghi " + ExeFilePathUtf8(fileName) + " (" + std::to_string(members) + " truong, " +
                HexText(options.size) + " byte)");
    return 0;
}

}  // namespace

namespace {

// The words of `--compare` (every word up to the next option: a chain is several words) into
// out.compare, the others into `rest`. False with `error` when it is given twice or empty.
bool SplitCompareWords(const Arguments& args, Arguments& rest, StructOptions& out, bool& compared, std::string& error) {
    rest.assign(args.begin(), args.begin() + std::min<size_t>(2, args.size()));
    for (size_t i = 2; i < args.size(); ++i) {
        if (args[i] != "--compare") {
            rest.push_back(args[i]);
            continue;
        }
        if (compared) {
            error = "'--compare' da cho mot lan";
            return false;
        }
        compared = true;
        while (i + 1 < args.size() && args[i + 1].rfind("--", 0) != 0) out.compare.push_back(args[++i]);
        if (out.compare.empty()) {
            error = "'--compare' can dia chi hoac chain cua doi tuong thu hai sau no";
            return false;
        }
    }
    return true;
}

bool ReadStructSize(const CommandWords& words, StructOptions& out, std::string& error) {
    const std::string* size = words.Value("--size");
    if (!size) return true;
    if (!ReadHexWord(*size, out.size, error)) return false;
    if (out.size != 0 && out.size <= kMaxStructSize && out.size % kSlot == 0) return true;
    error = "'--size " + *size + "' phai la boi so cua 8, tu 0x8 den 0x10000";
    return false;
}

bool ReadStructSamples(const CommandWords& words, StructOptions& out, std::string& error) {
    const std::string* samples = words.Value("--samples");
    const std::string* every = words.Value("--every");
    if (!samples != !every) {
        error = "--samples va --every phai cho cung nhau";
        return false;
    }
    if (!samples) return true;
    uint64_t n = 0, ms = 0;
    if (!ReadDecimalWord(*samples, kMinStructSamples, kMaxStructSamples, n, error) ||
        !ReadDecimalWord(*every, kMaxStructEveryMs, ms, error))
        return false;
    out.samples = static_cast<uint32_t>(n);
    out.everyMs = static_cast<uint32_t>(ms);
    return true;
}

bool ReadExportName(const CommandWords& words, StructOptions& out, std::string& error) {
    const std::string* name = words.Value("--export");
    if (!name) return true;
    if (const std::string fault = HeaderNameFault(*name); !fault.empty()) {
        error = "'" + *name + "' " + fault;
        return false;
    }
    out.exportName = *name;
    return true;
}

}  // namespace

bool ReadStructWords(const Arguments& args, StructOptions& out, std::string& error) {
    out = StructOptions{};
    Arguments rest;
    bool compared = false;
    if (!SplitCompareWords(args, rest, out, compared, error)) return false;
    static constexpr FlagSpec kFlags[] = {{"--size", true}, {"--samples", true}, {"--every", true}, {"--export", true}};
    CommandWords words;
    if (!ReadCommandWords(rest, 2, kFlags, SIZE_MAX, words, error)) return false;
    out.where = words.positionals;
    if (out.where.empty()) {
        error = "thieu dia chi hoac chain cua doi tuong";
        return false;
    }
    uint64_t address = 0;
    ModuleChain chain;
    bool isChain = false;
    if (!ReadWhere(out.where, address, chain, isChain, error)) return false;
    if (compared && !ReadWhere(out.compare, address, chain, isChain, error)) return false;
    if (!ReadStructSize(words, out, error) || !ReadStructSamples(words, out, error) ||
        !ReadExportName(words, out, error))
        return false;
    const int modes = compared + (out.samples != 0) + !out.exportName.empty();
    if (modes > 1) {
        error = "--compare, --samples va --export khong dung chung";
        return false;
    }
    return true;
}

int ShowStruct(const GameTarget& target, const StructOptions& options) {
    GameLossWatch watch(target);
    const GameTarget game{watch, target.pid, target.modules};
    std::string title = Joined(options.where);
    if (!options.compare.empty()) title += " vs " + Joined(options.compare);
    LogAndPrint("=== STRUCT " + title + " (" + HexText(options.size) + " byte) ===");
    uint64_t address = 0, other = 0;
    std::string error;
    if (!Locate(game, options.where, address, error) ||
        (!options.compare.empty() && !Locate(game, options.compare, other, error)))
        return watch.Lost() ? GameGone() : Failed("[ERROR] " + error);
    RttiDecoder decoder(game.reader, game.modules.Snapshot());
    const ObjectBytes object = ReadObject(game.reader, address, options.size);
    if (!object.any) return NotRead(watch, address, options.size);
    const std::vector<SlotReading> readings = ReadingsOf(decoder, game.reader, object);
    if (watch.Lost()) return GameGone();
    LogAndPrint(ObjectLine("Doi tuong", address, object, readings));

    if (!options.compare.empty()) {
        if (const int failed = ShowComparison(watch, decoder, object, readings, other, options.size); failed != 0)
            return failed;
    } else if (options.samples != 0) {
        if (const int failed = ShowSamples(watch, address, object, readings, options); failed != 0) return failed;
    } else {
        for (size_t s = 0; s < readings.size(); ++s)
            LogAndPrint("  +0x" + HexPadded(s * kSlot, 4) + "  " + SlotText(object, readings, s));
    }
    if (!options.exportName.empty() && WriteHeader(options, address, readings, object) != 0) return 1;
    LogAndPrint("[STRUCT DONE]");
    return 0;
}
