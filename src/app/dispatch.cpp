/*
 * Maps a command word to a row of one static table, which holds how that command's words are read,
 * how it is run and its help texts. ParseCommand finds the row and either checks the required word
 * count and runs the lenient reader, or runs the strict reader, filling a CommandRequest with the
 * word and the options. RunCommand looks the row up again by the stored word and calls its runner,
 * passing the game target when the row has one that uses it. An empty word in the request is the
 * shared signal for the usage text. Help strings are assembled from the commands' own limit
 * constants, so they show the values the code uses.
 */
#include "app/dispatch.h"

#include <cstdio>
#include <string>

#include "commands/aob.h"
#include "commands/map.h"
#include "core/hex.h"
#include "core/regions.h"
#include "support/console.h"
#include "support/report_log.h"
#include "vitals/terrain_grid.h"

namespace {

// A row's reader: the lenient one of a fixed command, or the strict one of an added command,
// each filling the command's own options.
template <typename Options, Options (*Read)(const Arguments&)>
void Lenient(const Arguments& args, CommandRequest& request) {
    // Lenient readers cannot fail; whatever they make of the words is stored.
    request.options = Read(args);
}
template <typename Options, bool (*Read)(const Arguments&, Options&, std::string&)>
bool Strict(const Arguments& args, CommandRequest& request, std::string& error) {
    // The options start default-constructed and are stored even when reading fails, so the request
    // always holds the options type of its row.
    Options options;
    const bool read = Read(args, options, error);
    request.options = std::move(options);
    // A false return with no message is given a generic usage error by ParseCommand.
    return read;
}

// Decimal text for the help strings.
std::string Dec(uint64_t value) { return std::to_string(value); }
// Hexadecimal as the help texts show it: with "0x".
std::string Hex(uint64_t value) { return HexText(value); }
// Both helpers truncate by shifting. For example, 1572864 bytes (1.5 MiB) prints "1 MiB", and 1023
// bytes prints "0 KiB".
std::string MiB(uint64_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }
std::string KiB(uint64_t bytes) { return std::to_string(bytes >> 10) + " KiB"; }
std::string FloatText(float value) {
    char text[32];
    // %g drops trailing zeros and a bare decimal point, so 1000.0f prints "1000" and 0.5f prints
    // "0.5".
    std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
    return text;
}

// A row has either read with requiredArguments, for the lenient fixed commands, or readStrict,
// which skips the word-count test. It has run when it needs the attached game, or runWithoutGame.
// Lookup is linear by exact word, and the first match wins, so each word has to appear only once.
// The fixed commands' runners return 0 whatever happens, while the strict ones return their
// function's status.
const CommandRow kCommands[] = {
    {.word = "map",
     .requiredArguments = 0,
     .read = [](const Arguments&, CommandRequest&) {},
     .run =
         [](const GameTarget& game, const CommandRequest&) {
             // map takes no options, so its reader leaves the request's options untouched.
             MapModules(game);
             return 0;
         },
     .arguments = "",
     .summary = "Liet ke module cua game va cac section PE cua file game (lenh mac dinh).",
     .description = "Moi module cua PathOfExile.exe voi base va size, roi cac section PE cua file game doc tu dia\n"
                    "(VA tinh tu image base, virtual size). Khong co tham so; chay khi khong co lenh nao.\n"
                    "Vi du: ostrake map"},
    {.word = "entscan",
     .requiredArguments = 1,
     .read = Lenient<EntScanOptions, ReadEntScanWords>,
     .run =
         [](const GameTarget& game, const CommandRequest& r) {
             // Get<T> has to name the type the row's reader stored; in every row the Lenient or
             // Strict template argument and the Get type are the same.
             EntScan(game.reader, r.Get<EntScanOptions>().statAddress);
             return 0;
         },
     .arguments = "<statAddr>",
     .summary = "Tim mang entity chua nhan vat tu dia chi stat block (tu findplayer).",
     .description = "Tim moi o nho tro toi toi da " + Hex(kEntScanMaxStatOffset) + " byte duoi stat block, doc " +
                    Dec(kEntScanSlotReach) +
                    " o moi ben nhu mot mang con\n"
                    "tro entity va dem entity co mau hop le (1..500) o cung offset. Bao mang tot nhat (it nhat " +
                    Dec(kEntScanMinLiveEntities) + "),\no cua nhan vat, offset mau va toi da " +
                    Dec(kEntScanPrintedEntities) +
                    " entity co ten.\n"
                    "Vi du: ostrake entscan 7FFB21938B08"},
    {.word = "readall",
     .requiredArguments = 0,
     .read = Lenient<ReadAllOptions, ReadReadAllWords>,
     .run =
         [](const GameTarget& game, const CommandRequest& r) {
             // The path is whatever ReadReadAllWords made of the optional word 2.
             ReadAll(game.reader, r.Get<ReadAllOptions>().path);
             return 0;
         },
     .arguments = "[file]",
     .summary = "Doc gia tri u32 tai moi dia chi cua mot file ung vien.",
     .description = "Mac dinh file la hp_candidates.txt canh file chay. Dia chi doc duoc hien tren console va ghi\n"
                    "vao report log; dia chi khong doc duoc chi ghi vao log.\n"
                    "Vi du: ostrake readall"},
    {.word = "ptrscan",
     .requiredArguments = 1,
     .read = Lenient<PtrScanOptions, ReadPtrScanWords>,
     .run =
         [](const GameTarget& game, const CommandRequest& r) {
             // This runner takes the whole game target, so the scan can place chains in the game's
             // modules, not just read memory.
             PtrScan(game, r.Get<PtrScanOptions>().target);
             return 0;
         },
     .arguments = "<diaChi>",
     .summary = "Tim chain con tro tinh 1 den 3 cap tu module game toi dia chi (thuong la mau).",
     .description = "Ba luot quet bo nho: con tro vao allocation cua dia chi (toi da " + Hex(kPtrScanMaxLinkOffset) +
                    " duoi no), roi con tro\n"
                    "toi cac o do, roi them mot cap nua. Chain bat dau trong PathOfExile.exe duoc ghi vao report\n"
                    "log (toi da " +
                    Dec(kPtrScanListedChains) +
                    " chain cap 3).\n"
                    "Vi du: ostrake ptrscan 7FFB21938B08"},
    {.word = "ptrdeep",
     .requiredArguments = 1,
     .read = Lenient<PtrDeepOptions, ReadPtrDeepWords>,
     .run =
         [](const GameTarget& game, const CommandRequest& r) {
             // The reader supplies maxOffset and maxDepth, with the defaults shown in the
             // arguments pattern when the words are absent.
             const PtrDeepOptions& o = r.Get<PtrDeepOptions>();
             PtrDeep(game, o.target, o.maxOffset, o.maxDepth);
             return 0;
         },
     .arguments = "<diaChi> [maxOffset=2000] [maxDepth=6]",
     .summary = "Tim nguoc tung cap toi khi gap o nho nam trong mot module; in chain do.",
     .description = "Moi cap la mot luot quet: o nho tro toi toi da maxOffset (hex) duoi cac o cua cap truoc,\n"
                    "toi da " +
                    Dec(kPtrDeepCellsPerDepth) +
                    " o moi cap. Dung o cap dau tien co o nam trong module cua game.\n"
                    "Vi du: ostrake ptrdeep 7FFB21938B08 2000 6"},
    {.word = "findplayer",
     .requiredArguments = 1,
     .read = Lenient<FindPlayerOptions, ReadFindPlayerWords>,
     .run =
         [](const GameTarget& game, const CommandRequest& r) {
             const FindPlayerOptions& o = r.Get<FindPlayerOptions>();
             // rescanFile and newHp come from the optional --rescan pair; without it, the
             // first-scan path runs.
             FindPlayer(game.reader, o.maxHp, o.rescanFile, o.newHp);
             return 0;
         },
     .arguments = "<mauToiDa> [--rescan <mauMoi>]",
     .summary = "Tim stat block {mau, mauToiDa, mauToiDa}; thu hep voi --rescan.",
     .description = "Quet toan bo bo nho, ghi dia chi vao player_candidates.txt canh file chay. Sau khi mat mau,\n"
                    "--rescan <mauMoi> chi giu dia chi nay gio giu mau moi.\n"
                    "Vi du: ostrake findplayer 1426, roi ostrake findplayer 1426 --rescan 1300"},
    {.word = "scan-float",
     .requiredArguments = 2,
     .read = Lenient<ScanFloatOptions, ReadScanFloatWords>,
     .run =
         [](const GameTarget& game, const CommandRequest& r) {
             const ScanFloatOptions& o = r.Get<ScanFloatOptions>();
             // The mode word chooses what modeArgument and windowSize mean, as the description
             // text lists.
             ScanFloat(game.reader, o.mode, o.modeArgument, o.windowSize);
             return 0;
         },
     .arguments = "init <diaChi> | init2 <batDau> <kichThuoc> | moved <delta> | still <delta>",
     .summary = "Tim toa do (float " + FloatText(kLowestCoordinate) + ".." + FloatText(kHighestCoordinate) +
                ") roi thu hep khi nhan vat di chuyen / dung yen.",
     .description = "init: moi float trong allocation chua dia chi (toi da khoang " + MiB(kMaxAllocationSpan) +
                    "); init2: trong mot cua so\n"
                    "(hex). moved 1.0 giu gia tri da doi it nhat 1.0, still 1.0 giu gia tri doi it hon.\n"
                    "Danh sach: float_candidates.txt canh file chay.\n"
                    "Vi du: ostrake scan-float init 7FFB21938B08, di chuyen, ostrake scan-float moved 1.0"},
    {.word = "read",
     .requiredArguments = 2,
     .read = Lenient<ReadOptions, ReadReadWords>,
     .run =
         [](const GameTarget& game, const CommandRequest& r) {
             // byteCount is passed through as read, and DumpMemory applies its own cap
             // (kMaxDumpBytes in the summary).
             const ReadOptions& o = r.Get<ReadOptions>();
             DumpMemory(game.reader, o.address, o.byteCount);
             return 0;
         },
     .arguments = "<diaChi> <soByte>",
     .summary = "Dump toi da " + Dec(kMaxDumpBytes) + " byte tai dia chi vao report log.",
     .description = "Dump hex va ASCII, 16 byte moi dong, chi vao report log; console chi bao khi khong doc duoc.\n"
                    "Vi du: ostrake read 7FFB21938B08 48"},
    {.word = "aob",
     .requiredArguments = 0,
     .read = [](const Arguments&, CommandRequest&) {},
     .run =
         [](const GameTarget& game, const CommandRequest&) {
             // Uses the game target, because the signatures are searched in the game module.
             AobScan(game);
             return 0;
         },
     .arguments = "",
     .summary = "Tim cac chu ky byte co san (InGameStateBase, ...) trong module game.",
     .description = "Moi chu ky: [MATCH] voi dia chi khop dau tien, hoac [MISS] khi ban build nay khong co.\n"
                    "Vi du: ostrake aob"},
    {.word = "label-registry",
     .requiredArguments = 0,
     .read = Lenient<LabelRegistryOptions, ReadLabelRegistryWords>,
     .run =
         [](const GameTarget& game, const CommandRequest& r) {
             // expected carries the maximum values given by the flags; the description says --hp
             // defaults to 1.
             LabelRegistry(game, r.Get<LabelRegistryOptions>().expected);
             return 0;
         },
     .arguments = "[--hp n] [--es n] [--ward n] [--mana n] [--spirit n] [--spirit-cur n]",
     .summary = "Nhan dien build, nap offsets_<build>.toml va ghi live_label_<build>.json.",
     .description = "Doc file game o cho cai dat, lay build id, nap offsets_<build>.toml (hoac offsets.toml) canh\n"
                    "file chay, giai cac goc tinh va chu ky trong bo nho va ghi live_label_<build>.json. Cac so\n"
                    "toi da doc tren man hinh (--hp mac dinh 1) nhan ra life component.\n"
                    "Vi du: ostrake label-registry --hp 1 --es 2416 --ward 826 --mana 828 --spirit 138 --spirit-cur 8"},
    {.word = "probe-pools",
     .requiredArguments = 1,
     .read = Lenient<ProbePoolsOptions, ReadProbePoolsWords>,
     .run =
         [](const GameTarget& game, const CommandRequest& r) {
             const ProbePoolsOptions& p = r.Get<ProbePoolsOptions>();
             // The arguments go in ProbePools' parameter order (current spirit before maximum),
             // not in the order of the command's flags.
             ProbePools(game.reader, p.life, p.mana, p.spiritCur, p.spiritMax, p.rageMax, p.fast);
             return 0;
         },
     .arguments = "<lifeHex> [--mana n] [--spirit n] [--spirit-cur n] [--rage n] [--fast]",
     .summary = "Tim mana, spirit va rage quanh life component.",
     .description = "Cua so quanh life, vung +-" + Dec(kPoolsLocalReach >> 20) +
                    " MB, roi toan bo bo nho (bo qua voi --fast). Gia tri 0 la khong cho.\n"
                    "Vi du: ostrake probe-pools 7FFB21938B08 --mana 828 --spirit 138 --spirit-cur 8 --rage 30"},
    {.word = "scan-hp",
     .requiredArguments = 1,
     .read = Lenient<ScanHpOptions, ReadScanHpWords>,
     .run =
         [](const GameTarget& game, const CommandRequest& r) {
             // rescan and rescanChanged come from the two mutually exclusive options, each of
             // which names a candidates file.
             const ScanHpOptions& o = r.Get<ScanHpOptions>();
             ScanHp(game.reader, o.value, o.rescan, o.rescanChanged);
             return 0;
         },
     .arguments = "<giaTri> [--rescan <file> | --rescan-changed <file>]",
     .summary = "Tim moi dia chi giu gia tri mau; thu hep dan qua nhieu lan chay.",
     .description = "Lan dau quet toan bo bo nho va ghi hp_candidates.txt canh file chay. Sau khi mau doi,\n"
                    "--rescan <file> giu dia chi nay gio giu gia tri moi; --rescan-changed giu dia chi khong con\n"
                    "giu gia tri da cho.\n"
                    "Vi du: ostrake scan-hp 1426, roi ostrake scan-hp 1389 --rescan hp_candidates.txt"},
    {.word = "probe-terrain",
     .requiredArguments = 1,
     .read = Lenient<ProbeTerrainOptions, ReadProbeTerrainWords>,
     .run =
         [](const GameTarget& game, const CommandRequest& r) {
             // base is the single required hex word; the terrain header is searched below it.
             ProbeTerrain(game.reader, r.Get<ProbeTerrainOptions>().base);
             return 0;
         },
     .arguments = "<diaChi>",
     .summary = "Tim luoi di chuyen (TerrainData) ngay duoi dia chi; ghi terrain.png.",
     .description = "Doc " + KiB(kTerrainWindowBelow) +
                    " duoi dia chi, thu moi con tro nhu mot header co chieu rong/cao (" + Dec(kMinGridSide) + ".." +
                    Dec(kMaxGridSide) +
                    ") va con\n"
                    "tro toi luoi. Khi thay, in kich thuoc va ti le o di duoc, va ghi terrain.png canh file chay\n"
                    "(o di duoc sang, o bi chan toi).\n"
                    "Vi du: ostrake probe-terrain 7FFB21A40000"},
    {.word = "bridge",
     .requiredArguments = 0,
     .read = Lenient<BridgeOptions, ReadBridgeWords>,
     .run =
         [](const GameTarget& game, const CommandRequest& r) {
             // target may be absent; the description says the first line of the findplayer list is
             // then used.
             BridgeSearch(game, r.Get<BridgeOptions>().target);
             return 0;
         },
     .arguments = "[diaChi]",
     .summary = "Dong mot chain tinh toi stat block va ghi offsets.toml.",
     .description = "Toi da " + Dec(kBridgePasses) +
                    " luot quet nguoc tu dia chi (mac dinh dong dau cua player_candidates.txt), moi buoc\n"
                    "toi da " +
                    Hex(kBridgeMaxLinkOffset) +
                    ", toi khi gap o nho trong PathOfExile.exe hoac mot goc tinh. Chain ghi vao\n"
                    "offsets.toml canh file chay.\n"
                    "Vi du: ostrake bridge 7FFB21938B08"},
    {.word = "chains",
     .requiredArguments = 0,
     .readStrict = Strict<ChainsOptions, ReadChainsWords>,
     .run = [](const GameTarget& game, const CommandRequest& r) { return Chains(game, r.Get<ChainsOptions>()); },
     .arguments = "[giaTri] [--all] [--file <duongDan>]",
     .summary = "Di theo cac chain trong chains.txt; voi gia tri, chi giu chain con dan toi gia tri do.",
     .description = "ptrscan, ptrdeep va bridge ghi moi chain tinh chung tim duoc vao chains.txt canh file chay,\n"
                    "theo module: PathOfExile.exe+0x<RVA> +0x<offset> ... Khong co gia tri: in tung chain va\n"
                    "dia chi, gia tri u32 hien tai cua no (30 chain dau; --all de xem het). Co gia tri (thap phan,\n"
                    "nhu scan-hp): chi giu chain dan toi dia chi dang giu gia tri do, danh sach cu giu trong\n"
                    "history (ostrake undo chains.txt). Sau khi khoi dong lai game, cac chain con lai la chain\n"
                    "dung duoc.\n"
                    "Vi du: ostrake chains 1426"},
    {.word = "make-offsets",
     .requiredArguments = 0,
     .readStrict = Strict<MakeOffsetsOptions, ReadMakeOffsetsWords>,
     .run = [](const GameTarget& game,
               const CommandRequest& r) { return MakeOffsets(game, r.Get<MakeOffsetsOptions>()) ? 0 : 1; },
     .arguments = "[rva ...] [--hp n] [--es n] [--ward n] [--mana n] [--spirit n] [--spirit-cur n]",
     .summary = "Ghi offsets_<build>.toml cho ban build dang chay: goc tinh va chu ky cat tu code game.",
     .description =
         "Giu cac goc (RVA hex, mac dinh goc cua chains.txt trong PathOfExile.exe) ma resolver nhan la\n"
         "InGameState (voi cac so toi da: life khop quanh LocalPlayer), cat cho moi goc chu ky ngan nhat\n"
         "duy nhat trong module quanh lenh mov/lea/cmp [rip+disp32] tham chieu no, va ghi file ma\n"
         "label-registry doc (file cu giu trong history). Sau mot ban va, khong co goc: mang chu ky cua file\n"
         "offsets_<build>.toml cu sang ban build moi.\n"
         "Vi du: ostrake make-offsets 45CCA28 --hp 1426 --es 2416 --ward 826 --mana 828 --spirit 138 --spirit-cur 8"},
    {.word = "ptrmap",
     .requiredArguments = 0,
     .readStrict = Strict<PtrMapOptions, ReadPtrMapWords>,
     .run = [](const GameTarget& game, const CommandRequest& r) { return PtrMap(game, r.Get<PtrMapOptions>()); },
     .arguments = "<diaChi> [--out <file>]",
     .summary = "Chup moi con tro cua phien game vao mot pointer map (cho ptrfind).",
     .description = "Mot luot quet: moi o nho 8 byte co gia tri tro vao vung doc duoc, cung build, target, module\n"
                    "va vung nho, nen gon vao ptrmap_<n>.ptrmap canh file chay (n trong dau tien tu 1) hoac <file>.\n"
                    "Chay mot lan trong moi phien game (sau moi lan khoi dong lai), roi ptrfind khi game da tat.\n"
                    "Vi du: ostrake ptrmap 7FFB21938B08"},
    {.word = "ptrfind",
     .requiredArguments = 0,
     .readStrict = Strict<PtrFindOptions, ReadPtrFindWords>,
     .runWithoutGame = [](const CommandRequest& r) { return PtrFind(r.Get<PtrFindOptions>()); },
     .arguments = "[map ...] [--depth <n>] [--maxoff <hex>] [--negative] [--max <n>] [--any-build]",
     .summary = "Tim chain tinh dung trong moi pointer map (khong can game); ghi vao chains.txt.",
     .description = "Khong ghi map: moi *.ptrmap canh file chay; target la cua map dau (map ghi dau, hoac so nho\n"
                    "nhat). Moi chain tu o nho trong module cua map dau, toi da --depth cap (6), moi offset tu 0\n"
                    "den --maxoff (1000 hex; --negative: ca -maxoff), ma trong moi map khac cung dan toi target\n"
                    "cua map do. Ngan truoc, toi da --max chain (1000000), them vao chains.txt. Map cua ban build\n"
                    "khac bi tu choi tru khi co --any-build. Khong can game.\n"
                    "Vi du: ostrake ptrfind ptrmap_1.ptrmap ptrmap_2.ptrmap --depth 6"},
    {.word = "struct",
     .requiredArguments = 0,
     .readStrict = Strict<StructOptions, ReadStructWords>,
     .run = [](const GameTarget& game, const CommandRequest& r) { return ShowStruct(game, r.Get<StructOptions>()); },
     .arguments = "<diaChi|chain> [--size <hex>] [--compare <diaChi|chain>] [--samples <n> --every <ms>] "
                  "[--export <Ten>]",
     .summary = "Tung o 8 byte cua mot doi tuong va cach doc no (lop qua vtable, con tro, chuoi, so).",
     .description = "Doi tuong la dia chi hex hoac chain nhu trong chains.txt (cac tu rieng). Mac dinh 0x400 byte,\n"
                    "toi da 0x10000. Moi dong: +0x<offset>, 8 byte (hex), cach doc: vtable <Lop>, -> <Lop> 0x..,\n"
                    "-> <module>+0x.., -> 0x.., \"chuoi\", f32 hoac i32. --compare: doi tuong thu hai canh ben, o\n"
                    "khac nhau danh dau *. --samples n --every ms: doc n lan, moi dong them const, changes a..b,\n"
                    "counts up hoac counts down. --export <Ten>: ghi struct_<Ten>.h canh file chay (struct C++).\n"
                    "Vi du: ostrake struct PathOfExile.exe+0x45CCA28 +0x10 +0x0 --export Player"},
    {.word = "classes",
     .requiredArguments = 0,
     .readStrict = Strict<ClassesOptions, ReadClassesWords>,
     .run = [](const GameTarget& game, const CommandRequest& r) { return Classes(game, r.Get<ClassesOptions>()); },
     .arguments = "[Lop]",
     .summary = "Dem moi doi tuong co lop (vtable co RTTI) trong bo nho; voi ten lop, ghi objects.txt.",
     .description = "Mot luot quet toan bo bo nho. Khong co ten: moi lop co doi tuong song, nhieu nhat truoc:\n"
                    "<so>  <Lop>  <module>+0x<RVA vtable>. Co ten: moi doi tuong cua lop do vao objects.txt canh\n"
                    "file chay (mot dia chi moi dong, ban cu giu trong history), 30 dia chi dau tren console.\n"
                    "Vi du: ostrake classes Monster"},
    {.word = "history",
     .requiredArguments = 0,
     .readStrict = Strict<HistoryOptions, ReadHistoryWords>,
     .runWithoutGame = [](const CommandRequest& r) { return ShowHistory(r.Get<HistoryOptions>()); },
     .arguments = "[file]",
     .summary = "Cac ban cu cua file tool da thay (danh sach ung vien, chains.txt, offsets, ...).",
     .description = "Moi lan mot lenh thay mot file canh file chay, ban cu duoc giu trong thu muc history (khong\n"
                    "chep, chi doi ten). Moi ban: so, thoi diem, kich thuoc, so dong va lenh da thay no. Giu toi da\n"
                    "2 GiB va 100 ban, nhung luon giu 5 ban moi nhat cua moi file. Khong can game.\n"
                    "Vi du: ostrake history hp_candidates.txt"},
    {.word = "undo",
     .requiredArguments = 0,
     .readStrict = Strict<UndoOptions, ReadUndoWords>,
     .runWithoutGame = [](const CommandRequest& r) { return Undo(r.Get<UndoOptions>()); },
     .arguments = "[file] [so]",
     .summary = "Dat lai ban truoc lan thay cuoi cua mot file (mac dinh file vua bi thay).",
     .description = "Ban hien tai duoc giu trong history, nen undo lan nua se quay lai. Voi so (xem history): dat\n"
                    "lai dung ban do. Khong can game.\n"
                    "Vi du: ostrake undo hp_candidates.txt"},
    {.word = "help",
     .requiredArguments = 0,
     .readStrict = Strict<HelpOptions, ReadHelpWords>,
     .runWithoutGame = [](const CommandRequest& r) { return RunHelp(r.Get<HelpOptions>()); },
     .arguments = "[lenh]",
     .summary = "In huong dan nay, hoac mo ta day du cua mot lenh.",
     .description = "Chay ngay ca khi game chua chay va khong ghi gi vao report log. Cung la --help, -h va /?.\n"
                    "Vi du: ostrake help ptrscan"},
};

}  // namespace

// The span covers a static array, so it stays valid for the whole run.
std::span<const CommandRow> CommandTable() { return kCommands; }

// Linear, case-sensitive exact match; an unknown word gives nullptr.
const CommandRow* FindCommandRow(const std::string& word) {
    for (const CommandRow& row : kCommands)
        if (word == row.word) return &row;
    return nullptr;
}

// Returns a request whose word is empty when the usage text should be printed. Otherwise it holds
// the word and the options, plus usageError for a strict command whose words were rejected.
CommandRequest ParseCommand(const Arguments& args) {
    CommandRequest request;
    // A line with no command word runs map, the default command.
    const std::string word = args.size() > 1 ? args[1] : "map";
    const CommandRow* row = FindCommandRow(word);
    // An unknown word leaves the word empty, which RunCommand answers with the usage text.
    if (!row) return request;
    // Strict rows set the word even when reading fails, so the caller can print a usage error
    // naming the command. A non-empty usageError marks the failure.
    if (row->readStrict) {
        request.word = word;
        if (!row->readStrict(args, request, request.usageError) && request.usageError.empty())
            request.usageError = "tham so khong hop le";
        return request;
    }
    // A word without its required arguments ends in the usage text.
    if (row->requiredArguments != 0 && args.size() <= 1 + row->requiredArguments) return request;
    // The word is set only after the lenient reader has filled the options.
    row->read(args, request);
    request.word = word;
    return request;
}

// Returns the runner's status. An empty or unknown word prints the usage text and returns 0.
int RunCommand(const GameTarget& game, const CommandRequest& request) {
    const CommandRow* row = FindCommandRow(request.word);
    if (row && row->run) return row->run(game, request);
    // Reached only for rows without run, which are the commands that work without the game.
    if (row && row->runWithoutGame) return row->runWithoutGame(request);
    PrintUsage();
    return 0;
}

// The first line lists the fixed commands' words, and the next two show sample flag lines.
void PrintUsage() {
    PrintLine(
        "Cach dung: ostrake.exe "
        "<map|read|aob|label-registry|probe-pools|scan-hp|findplayer|bridge|ptrscan|ptrdeep|probe-terrain>");
    PrintLine("  label-registry --hp 1 --es 2416 --ward 826 --mana 828 --spirit 138 --spirit-cur 8");
    PrintLine("  probe-pools <lifeHex> --mana 828 --spirit 138 --spirit-cur 8 [--rage 30]");
    // Only the probe-pools usage is also written to the report log.
    AppendReport("[USAGE] ostrake.exe probe-pools <lifeHex> --mana .. --spirit .. --spirit-cur ..");
}

// Writes two lines to the error stream: the error itself, then the command's argument pattern from
// its row and where to find its help.
void PrintUsageError(const CommandRequest& request) {
    PrintErrorLine("[Ostrake] " + request.word + ": " + request.usageError);
    const CommandRow* row = FindCommandRow(request.word);
    std::string usage = "Cach dung: ostrake " + request.word;
    // *row->arguments tests for a non-empty string, so a command with no arguments gets no
    // trailing space.
    if (row && *row->arguments) usage.append(" ").append(row->arguments);
    PrintErrorLine(usage + "   (chi tiet: ostrake help " + request.word + ")");
}
