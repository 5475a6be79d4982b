#include "app/dispatch.h"

#include "app/help.h"
#include "commands/aob_scan.h"
#include "commands/bridge.h"
#include "commands/entscan.h"
#include "commands/find_player.h"
#include "commands/label_registry.h"
#include "commands/make_offsets.h"
#include "commands/module_map.h"
#include "commands/probe_pools.h"
#include "commands/probe_terrain.h"
#include "commands/ptrdeep.h"
#include "commands/ptrscan.h"
#include "commands/read_all.h"
#include "commands/read_memory.h"
#include "commands/scan_float.h"
#include "commands/scan_hp.h"
#include "support/chain_file.h"
#include "support/console.h"
#include "support/exe_paths.h"
#include "support/numbers.h"
#include "support/report_log.h"
#include "support/strict_arguments.h"

namespace {

// The word at `position`, or "" when there is none.
std::string At(const Arguments& args, size_t position) { return args.size() > position ? args[position] : ""; }
bool HasArgumentAt(const Arguments& args, size_t position) { return args.size() > position; }

void ParseNothing(const Arguments&, CommandRequest&) {}

bool ParseHistoryWords(const Arguments& args, CommandRequest& r, std::string& error) {
    CommandWords words;
    if (!ReadCommandWords(args, 2, {}, 1, words, error)) return false;
    if (!words.positionals.empty()) r.history.file = words.positionals[0];
    return true;
}

bool ParseUndoWords(const Arguments& args, CommandRequest& r, std::string& error) {
    CommandWords words;
    if (!ReadCommandWords(args, 2, {}, 2, words, error)) return false;
    if (!words.positionals.empty()) r.undo.file = words.positionals[0];
    if (words.positionals.size() == 2) {
        uint64_t number = 0;
        if (!ReadDecimalWord(words.positionals[1], UINT64_MAX, number, error)) return false;
        r.undo.number = number;
    }
    return true;
}

bool ParseHelpWords(const Arguments& args, CommandRequest& r, std::string& error) {
    CommandWords words;
    if (!ReadCommandWords(args, 2, {}, 1, words, error)) return false;
    if (words.positionals.empty()) return true;
    r.helpWord = words.positionals[0];
    if (FindCommandRow(r.helpWord)) return true;
    error = "khong co lenh '" + r.helpWord + "' (cac lenh:";
    for (const CommandRow& row : CommandTable()) error.append(" ").append(row.word);
    error += ")";
    return false;
}
void ParseAddress(const Arguments& args, CommandRequest& request) { request.address = ParseHex(args[2]); }

const CommandRow kCommands[] = {
    {.word = "map",
     .requiredArguments = 0,
     .parse = ParseNothing,
     .run = [](const GameTarget& game, const CommandRequest&) { MapModules(game); return 0; },
     .arguments = "",
     .summary = "Liet ke module cua game va cac section PE cua file game (lenh mac dinh).",
     .description = "Moi module cua PathOfExile.exe voi base va size, roi cac section PE cua file game doc tu dia\n"
                    "(VA tinh tu image base, virtual size). Khong co tham so; chay khi khong co lenh nao.\n"
                    "Vi du: ostrake map"},
    {.word = "entscan",
     .requiredArguments = 1,
     .parse = ParseAddress,
     .run = [](const GameTarget& game, const CommandRequest& r) { EntScan(game.reader, r.address); return 0; },
     .arguments = "<statAddr>",
     .summary = "Tim mang entity chua nhan vat tu dia chi stat block (tu findplayer).",
     .description = "Tim moi o nho tro toi toi da 0x40000 byte duoi stat block, doc 128 o moi ben nhu mot mang con\n"
                    "tro entity va dem entity co mau hop le (1..500) o cung offset. Bao mang tot nhat (it nhat 8),\n"
                    "o cua nhan vat, offset mau va toi da 30 entity co ten.\n"
                    "Vi du: ostrake entscan 7FFB21938B08"},
    {.word = "readall",
     .requiredArguments = 0,
     .parse = [](const Arguments& args, CommandRequest& r) {
         r.path = HasArgumentAt(args, 2) ? args[2] : ExeFilePathUtf8("hp_candidates.txt");
     },
     .run = [](const GameTarget& game, const CommandRequest& r) { ReadAll(game.reader, r.path); return 0; },
     .arguments = "[file]",
     .summary = "Doc gia tri u32 tai moi dia chi cua mot file ung vien.",
     .description = "Mac dinh file la hp_candidates.txt canh file chay. Dia chi doc duoc hien tren console va ghi\n"
                    "vao report log; dia chi khong doc duoc chi ghi vao log.\n"
                    "Vi du: ostrake readall"},
    {.word = "ptrscan",
     .requiredArguments = 1,
     .parse = ParseAddress,
     .run = [](const GameTarget& game, const CommandRequest& r) { PtrScan(game, r.address); return 0; },
     .arguments = "<diaChi>",
     .summary = "Tim chain con tro tinh 1 den 3 cap tu module game toi dia chi (thuong la mau).",
     .description = "Ba luot quet bo nho: con tro vao allocation cua dia chi (toi da 0x10000 duoi no), roi con tro\n"
                    "toi cac o do, roi them mot cap nua. Chain bat dau trong PathOfExile.exe duoc ghi vao report\n"
                    "log (toi da 25 chain cap 3).\n"
                    "Vi du: ostrake ptrscan 7FFB21938B08"},
    {.word = "ptrdeep",
     .requiredArguments = 1,
     .parse = [](const Arguments& args, CommandRequest& r) {
         r.address = ParseHex(args[2]);
         r.maxOffset = HasArgumentAt(args, 3) ? ParseHex(args[3]) : 0x2000;
         r.maxDepth = HasArgumentAt(args, 4) ? ParseInt(args[4]) : 6;
     },
     .run = [](const GameTarget& game, const CommandRequest& r) { PtrDeep(game, r.address, r.maxOffset, r.maxDepth); return 0; },
     .arguments = "<diaChi> [maxOffset=2000] [maxDepth=6]",
     .summary = "Tim nguoc tung cap toi khi gap o nho nam trong mot module; in chain do.",
     .description = "Moi cap la mot luot quet: o nho tro toi toi da maxOffset (hex) duoi cac o cua cap truoc,\n"
                    "toi da 50000 o moi cap. Dung o cap dau tien co o nam trong module cua game.\n"
                    "Vi du: ostrake ptrdeep 7FFB21938B08 2000 6"},
    {.word = "findplayer",
     .requiredArguments = 1,
     .parse = [](const Arguments& args, CommandRequest& r) {
         r.value = ParseDecimal(args[2]);
         if (HasArgumentAt(args, 4) && args[3] == "--rescan") {
             r.newLife = ParseInt(args[4]);
             r.path = ExeFilePathUtf8("player_candidates.txt");
         }
     },
     .run = [](const GameTarget& game, const CommandRequest& r) { FindPlayer(game.reader, r.value, r.path, r.newLife); return 0; },
     .arguments = "<mauToiDa> [--rescan <mauMoi>]",
     .summary = "Tim stat block {mau, mauToiDa, mauToiDa}; thu hep voi --rescan.",
     .description = "Quet toan bo bo nho, ghi dia chi vao player_candidates.txt canh file chay. Sau khi mat mau,\n"
                    "--rescan <mauMoi> chi giu dia chi nay gio giu mau moi.\n"
                    "Vi du: ostrake findplayer 1426, roi ostrake findplayer 1426 --rescan 1300"},
    {.word = "scan-float",
     .requiredArguments = 2,
     .parse = [](const Arguments& args, CommandRequest& r) {
         r.mode = args[2];
         r.first = args[3];
         r.second = At(args, 4);
     },
     .run = [](const GameTarget& game, const CommandRequest& r) { ScanFloat(game.reader, r.mode, r.first, r.second); return 0; },
     .arguments = "init <diaChi> | init2 <batDau> <kichThuoc> | moved <delta> | still <delta>",
     .summary = "Tim toa do (float 0.5..5000) roi thu hep khi nhan vat di chuyen / dung yen.",
     .description = "init: moi float trong allocation chua dia chi (toi da khoang 256 MiB); init2: trong mot cua so\n"
                    "(hex). moved 1.0 giu gia tri da doi it nhat 1.0, still 1.0 giu gia tri doi it hon.\n"
                    "Danh sach: float_candidates.txt canh file chay.\n"
                    "Vi du: ostrake scan-float init 7FFB21938B08, di chuyen, ostrake scan-float moved 1.0"},
    {.word = "read",
     .requiredArguments = 2,
     .parse = [](const Arguments& args, CommandRequest& r) {
         r.address = ParseHex(args[2]);
         r.byteCount = static_cast<uint64_t>(static_cast<int64_t>(ParseInt(args[3])));
     },
     .run = [](const GameTarget& game, const CommandRequest& r) { DumpMemory(game.reader, r.address, r.byteCount); return 0; },
     .arguments = "<diaChi> <soByte>",
     .summary = "Dump toi da 4096 byte tai dia chi vao report log.",
     .description = "Dump hex va ASCII, 16 byte moi dong, chi vao report log; console chi bao khi khong doc duoc.\n"
                    "Vi du: ostrake read 7FFB21938B08 48"},
    {.word = "aob",
     .requiredArguments = 0,
     .parse = ParseNothing,
     .run = [](const GameTarget& game, const CommandRequest&) { AobScan(game); return 0; },
     .arguments = "",
     .summary = "Tim cac chu ky byte co san (InGameStateBase, ...) trong module game.",
     .description = "Moi chu ky: [MATCH] voi dia chi khop dau tien, hoac [MISS] khi ban build nay khong co.\n"
                    "Vi du: ostrake aob"},
    {.word = "label-registry",
     .requiredArguments = 0,
     .parse = [](const Arguments& args, CommandRequest& r) { r.expected = ParseLabelRegistryOptions(args); },
     .run = [](const GameTarget& game, const CommandRequest& r) { LabelRegistry(game, r.expected); return 0; },
     .arguments = "[--hp n] [--es n] [--ward n] [--mana n] [--spirit n] [--spirit-cur n]",
     .summary = "Nhan dien build, nap offsets_<build>.toml va ghi live_label_<build>.json.",
     .description = "Doc file game o cho cai dat, lay build id, nap offsets_<build>.toml (hoac offsets.toml) canh\n"
                    "file chay, giai cac goc tinh va chu ky trong bo nho va ghi live_label_<build>.json. Cac so\n"
                    "toi da doc tren man hinh (--hp mac dinh 1) nhan ra life component.\n"
                    "Vi du: ostrake label-registry --hp 1 --es 2416 --ward 826 --mana 828 --spirit 138 --spirit-cur 8"},
    {.word = "probe-pools",
     .requiredArguments = 1,
     .parse = [](const Arguments& args, CommandRequest& r) {
         r.address = ParseHex(args[2]);
         r.pools = ParseProbePoolsOptions(args);
     },
     .run = [](const GameTarget& game, const CommandRequest& r) {
         const PoolOptions& p = r.pools;
         ProbePools(game.reader, r.address, p.mana, p.spiritCur, p.spiritMax, p.rageMax, p.fast);
         return 0;
     },
     .arguments = "<lifeHex> [--mana n] [--spirit n] [--spirit-cur n] [--rage n] [--fast]",
     .summary = "Tim mana, spirit va rage quanh life component.",
     .description = "Cua so quanh life, vung +-2 MB, roi toan bo bo nho (bo qua voi --fast). Gia tri 0 la khong cho.\n"
                    "Vi du: ostrake probe-pools 7FFB21938B08 --mana 828 --spirit 138 --spirit-cur 8 --rage 30"},
    {.word = "scan-hp",
     .requiredArguments = 1,
     .parse = [](const Arguments& args, CommandRequest& r) {
         r.value = ParseDecimal(args[2]);
         if (HasArgumentAt(args, 4) && args[3] == "--rescan") r.rescan = args[4];
         if (HasArgumentAt(args, 4) && args[3] == "--rescan-changed") r.rescanChanged = args[4];
     },
     .run = [](const GameTarget& game, const CommandRequest& r) { ScanHp(game.reader, r.value, r.rescan, r.rescanChanged); return 0; },
     .arguments = "<giaTri> [--rescan <file> | --rescan-changed <file>]",
     .summary = "Tim moi dia chi giu gia tri mau; thu hep dan qua nhieu lan chay.",
     .description = "Lan dau quet toan bo bo nho va ghi hp_candidates.txt canh file chay. Sau khi mau doi,\n"
                    "--rescan <file> giu dia chi nay gio giu gia tri moi; --rescan-changed giu dia chi khong con\n"
                    "giu gia tri da cho.\n"
                    "Vi du: ostrake scan-hp 1426, roi ostrake scan-hp 1389 --rescan hp_candidates.txt"},
    {.word = "probe-terrain",
     .requiredArguments = 1,
     .parse = ParseAddress,
     .run = [](const GameTarget& game, const CommandRequest& r) { ProbeTerrain(game.reader, r.address); return 0; },
     .arguments = "<diaChi>",
     .summary = "Tim luoi di chuyen (TerrainData) ngay duoi dia chi; ghi terrain.png.",
     .description = "Doc 64 KiB duoi dia chi, thu moi con tro nhu mot header co chieu rong/cao (60..3500) va con\n"
                    "tro toi luoi. Khi thay, in kich thuoc va ti le o di duoc, va ghi terrain.png canh file chay\n"
                    "(o di duoc sang, o bi chan toi).\n"
                    "Vi du: ostrake probe-terrain 7FFB21A40000"},
    {.word = "bridge",
     .requiredArguments = 0,
     .parse = [](const Arguments& args, CommandRequest& r) { r.address = HasArgumentAt(args, 2) ? ParseHex(args[2]) : 0; },
     .run = [](const GameTarget& game, const CommandRequest& r) { BridgeSearch(game, r.address); return 0; },
     .arguments = "[diaChi]",
     .summary = "Dong mot chain tinh toi stat block va ghi offsets.toml.",
     .description = "Toi da 4 luot quet nguoc tu dia chi (mac dinh dong dau cua player_candidates.txt), moi buoc\n"
                    "toi da 0x400, toi khi gap o nho trong PathOfExile.exe hoac mot goc tinh. Chain ghi vao\n"
                    "offsets.toml canh file chay.\n"
                    "Vi du: ostrake bridge 7FFB21938B08"},
    {.word = "chains",
     .requiredArguments = 0,
     .parseStrict = [](const Arguments& args, CommandRequest& r, std::string& error) {
         return ParseChainsOptions(args, r.chains, error);
     },
     .run = [](const GameTarget& game, const CommandRequest& r) { return Chains(game, r.chains); },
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
     .parseStrict = [](const Arguments& args, CommandRequest& r, std::string& error) {
         return ParseMakeOffsetsOptions(args, r.makeOffsets, error);
     },
     .run = [](const GameTarget& game, const CommandRequest& r) { return MakeOffsets(game, r.makeOffsets) ? 0 : 1; },
     .arguments = "[rva ...] [--hp n] [--es n] [--ward n] [--mana n] [--spirit n] [--spirit-cur n]",
     .summary = "Ghi offsets_<build>.toml cho ban build dang chay: goc tinh va chu ky cat tu code game.",
     .description = "Giu cac goc (RVA hex, mac dinh goc cua chains.txt trong PathOfExile.exe) ma resolver nhan la\n"
                    "InGameState (voi cac so toi da: life khop quanh LocalPlayer), cat cho moi goc chu ky ngan nhat\n"
                    "duy nhat trong module quanh lenh mov/lea/cmp [rip+disp32] tham chieu no, va ghi file ma\n"
                    "label-registry doc (file cu giu trong history). Sau mot ban va, khong co goc: mang chu ky cua file\n"
                    "offsets_<build>.toml cu sang ban build moi.\n"
                    "Vi du: ostrake make-offsets 45CCA28 --hp 1426 --es 2416 --ward 826 --mana 828 --spirit 138 --spirit-cur 8"},
    {.word = "ptrmap",
     .requiredArguments = 0,
     .parseStrict = [](const Arguments& args, CommandRequest& r, std::string& error) {
         return ParsePtrMapOptions(args, r.ptrmap, error);
     },
     .run = [](const GameTarget& game, const CommandRequest& r) { return PtrMap(game, r.ptrmap); },
     .arguments = "<diaChi> [--out <file>]",
     .summary = "Chup moi con tro cua phien game vao mot pointer map (cho ptrfind).",
     .description = "Mot luot quet: moi o nho 8 byte co gia tri tro vao vung doc duoc, cung build, target, module\n"
                    "va vung nho, nen gon vao ptrmap_<n>.ptrmap canh file chay (n trong dau tien tu 1) hoac <file>.\n"
                    "Chay mot lan trong moi phien game (sau moi lan khoi dong lai), roi ptrfind khi game da tat.\n"
                    "Vi du: ostrake ptrmap 7FFB21938B08"},
    {.word = "ptrfind",
     .requiredArguments = 0,
     .parseStrict = [](const Arguments& args, CommandRequest& r, std::string& error) {
         return ParsePtrFindOptions(args, r.ptrfind, error);
     },
     .runWithoutGame = [](const CommandRequest& r) { return PtrFind(r.ptrfind); },
     .arguments = "[map ...] [--depth <n>] [--maxoff <hex>] [--negative] [--max <n>] [--any-build]",
     .summary = "Tim chain tinh dung trong moi pointer map (khong can game); ghi vao chains.txt.",
     .description = "Khong ghi map: moi *.ptrmap canh file chay; target la cua map dau (map ghi dau, hoac so nho\n"
                    "nhat). Moi chain tu o nho trong module cua map dau, toi da --depth cap (6), moi offset tu 0\n"
                    "den --maxoff (1000 hex; --negative: ca -maxoff), ma trong moi map khac cung dan toi target\n"
                    "cua map do. Ngan truoc, toi da --max chain (1000000), them vao chains.txt. Map cua ban build\n"
                    "khac bi tu choi tru khi co --any-build. Khong can game.\n"
                    "Vi du: ostrake ptrfind ptrmap_1.ptrmap ptrmap_2.ptrmap --depth 6"},
    {.word = "history",
     .requiredArguments = 0,
     .parseStrict = ParseHistoryWords,
     .runWithoutGame = [](const CommandRequest& r) { return ShowHistory(r.history); },
     .arguments = "[file]",
     .summary = "Cac ban cu cua file tool da thay (danh sach ung vien, chains.txt, offsets, ...).",
     .description = "Moi lan mot lenh thay mot file canh file chay, ban cu duoc giu trong thu muc history (khong\n"
                    "chep, chi doi ten). Moi ban: so, thoi diem, kich thuoc, so dong va lenh da thay no. Giu toi da\n"
                    "2 GiB va 100 ban, nhung luon giu 5 ban moi nhat cua moi file. Khong can game.\n"
                    "Vi du: ostrake history hp_candidates.txt"},
    {.word = "undo",
     .requiredArguments = 0,
     .parseStrict = ParseUndoWords,
     .runWithoutGame = [](const CommandRequest& r) { return Undo(r.undo); },
     .arguments = "[file] [so]",
     .summary = "Dat lai ban truoc lan thay cuoi cua mot file (mac dinh file vua bi thay).",
     .description = "Ban hien tai duoc giu trong history, nen undo lan nua se quay lai. Voi so (xem history): dat\n"
                    "lai dung ban do. Khong can game.\n"
                    "Vi du: ostrake undo hp_candidates.txt"},
    {.word = "help",
     .requiredArguments = 0,
     .parseStrict = ParseHelpWords,
     .runWithoutGame = [](const CommandRequest& r) { return RunHelp(r.helpWord); },
     .arguments = "[lenh]",
     .summary = "In huong dan nay, hoac mo ta day du cua mot lenh.",
     .description = "Chay ngay ca khi game chua chay va khong ghi gi vao report log. Cung la --help, -h va /?.\n"
                    "Vi du: ostrake help ptrscan"},
};

}  // namespace

std::span<const CommandRow> CommandTable() { return kCommands; }

const CommandRow* FindCommandRow(const std::string& word) {
    for (const CommandRow& row : kCommands)
        if (word == row.word) return &row;
    return nullptr;
}

vitals_fingerprint::Expected ParseLabelRegistryOptions(const Arguments& args) {
    vitals_fingerprint::Expected expected;
    for (size_t i = 2; i + 1 < args.size(); ++i) {
        const std::string& word = args[i];
        const uint32_t value = ParseDecimal(args[i + 1]);
        uint32_t* field = nullptr;
        if (word == "--hp") field = &expected.maxHp;
        else if (word == "--es") field = &expected.maxEs;
        else if (word == "--ward") field = &expected.maxWard;
        else if (word == "--mana") field = &expected.maxMana;
        else if (word == "--spirit") field = &expected.maxSpirit;
        else if (word == "--spirit-cur") field = &expected.curSpirit;
        if (field) {
            *field = value;
            ++i;
        }
    }
    return expected;
}

PoolOptions ParseProbePoolsOptions(const Arguments& args) {
    PoolOptions options;
    for (size_t j = 3; j < args.size(); ++j) {
        const std::string& word = args[j];
        if (word == "--fast") {
            options.fast = true;
            continue;
        }
        if (!HasArgumentAt(args, j + 1)) break;
        const uint32_t value = ParseDecimal(args[j + 1]);
        uint32_t* field = nullptr;
        if (word == "--mana") field = &options.mana;
        else if (word == "--spirit") field = &options.spiritMax;
        else if (word == "--spirit-cur") field = &options.spiritCur;
        else if (word == "--rage") field = &options.rageMax;
        if (field) {
            *field = value;
            ++j;
        }
    }
    return options;
}

bool ParseChainsOptions(const Arguments& args, ChainsOptions& options, std::string& error) {
    static constexpr FlagSpec kFlags[] = {{"--all", false}, {"--file", true}};
    CommandWords words;
    if (!ReadCommandWords(args, 2, kFlags, 1, words, error)) return false;
    options = ChainsOptions{};
    options.all = words.Has("--all");
    const std::string* file = words.Value("--file");
    options.path = file ? *file : ExeFilePathUtf8(kChainFileName);
    if (words.positionals.empty()) return true;
    uint64_t value = 0;
    if (!ReadDecimalWord(words.positionals[0], UINT32_MAX, value, error)) return false;
    options.hasValue = true;
    options.value = static_cast<uint32_t>(value);
    return true;
}

bool ParseMakeOffsetsOptions(const Arguments& args, MakeOffsetsOptions& options, std::string& error) {
    static constexpr FlagSpec kFlags[] = {{"--hp", true},   {"--es", true},     {"--ward", true},
                                          {"--mana", true}, {"--spirit", true}, {"--spirit-cur", true}};
    CommandWords words;
    if (!ReadCommandWords(args, 2, kFlags, SIZE_MAX, words, error)) return false;
    options = MakeOffsetsOptions{};
    for (const std::string& word : words.positionals) {
        uint64_t rva = 0;
        if (!ReadHexWord(word, rva, error)) return false;
        options.rvas.push_back(rva);
    }
    vitals_fingerprint::Expected& e = options.expected;
    const std::pair<const char*, uint32_t*> pools[] = {{"--hp", &e.maxHp},     {"--es", &e.maxEs},
                                                       {"--ward", &e.maxWard}, {"--mana", &e.maxMana},
                                                       {"--spirit", &e.maxSpirit}, {"--spirit-cur", &e.curSpirit}};
    for (const auto& [flag, field] : pools) {
        const std::string* text = words.Value(flag);
        uint64_t value = 0;
        if (!text) continue;
        if (!ReadDecimalWord(*text, UINT32_MAX, value, error)) return false;
        *field = static_cast<uint32_t>(value);
    }
    return true;
}

CommandRequest ParseCommand(const Arguments& args) {
    CommandRequest request;
    const std::string mode = HasArgumentAt(args, 1) ? args[1] : "map";
    const CommandRow* row = FindCommandRow(mode);
    if (!row) return request;
    if (row->parseStrict) {
        request.word = mode;
        if (!row->parseStrict(args, request, request.usageError) && request.usageError.empty())
            request.usageError = "tham so khong hop le";
        return request;
    }
    // A word without its required arguments ends in the usage text.
    if (row->requiredArguments != 0 && !HasArgumentAt(args, 1 + row->requiredArguments)) return request;
    row->parse(args, request);
    request.word = mode;
    return request;
}

int RunCommand(const GameTarget& game, const CommandRequest& request) {
    const CommandRow* row = FindCommandRow(request.word);
    if (row && row->run) return row->run(game, request);
    if (row && row->runWithoutGame) return row->runWithoutGame(request);
    PrintUsage();
    return 0;
}

void PrintUsage() {
    PrintLine("Cach dung: ostrake.exe <map|read|aob|label-registry|probe-pools|scan-hp|findplayer|bridge|ptrscan|ptrdeep|probe-terrain>");
    PrintLine("  label-registry --hp 1 --es 2416 --ward 826 --mana 828 --spirit 138 --spirit-cur 8");
    PrintLine("  probe-pools <lifeHex> --mana 828 --spirit 138 --spirit-cur 8 [--rage 30]");
    AppendReport("[USAGE] ostrake.exe probe-pools <lifeHex> --mana .. --spirit .. --spirit-cur ..");
}

void PrintUsageError(const CommandRequest& request) {
    PrintErrorLine("[Ostrake] " + request.word + ": " + request.usageError);
    const CommandRow* row = FindCommandRow(request.word);
    std::string usage = "Cach dung: ostrake " + request.word;
    if (row && *row->arguments) usage.append(" ").append(row->arguments);
    PrintErrorLine(usage + "   (chi tiet: ostrake help " + request.word + ")");
}
