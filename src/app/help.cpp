/*
 * Prints the command overview or one command's details from the command table, and reads the words
 * that follow `help`. The overview gives each row's synopsis, which is the word plus its arguments
 * text, and pads it to a fixed column so the one-line summaries line up. ReadHelpWords refuses a
 * word the table lacks before RunHelp runs, so RunHelp meets only words it can find. Nothing here
 * opens the report log.
 */
#include "app/help.h"

#include <algorithm>
#include <string>

#include "app/dispatch.h"
#include "app/version.h"
#include "support/console.h"
#include "support/exe_paths.h"

namespace {

// Words and arguments longer than this put their line of summary below them.
constexpr size_t kSynopsisColumn = 34;

// An empty arguments text gives the bare word, with no trailing space.
std::string Synopsis(const CommandRow& row) {
    std::string text = row.word;
    if (*row.arguments) text.append(" ").append(row.arguments);
    return text;
}

// Each piece between newlines becomes its own indented line. Because `start` may equal the size, a
// trailing newline or an empty text still prints one indented empty line: "a\n" gives "  a" and
// then "  ".
void PrintLines(const std::string& text, const std::string& indent) {
    for (size_t start = 0; start <= text.size();) {
        const size_t end = std::min(text.find('\n', start), text.size());
        PrintLine(indent + text.substr(start, end - start));
        start = end + 1;
    }
}

}  // namespace

bool IsHelpWord(const std::string& word) { return word == "help" || word == "--help" || word == "-h" || word == "/?"; }

bool IsVersionWord(const std::string& word) { return word == "--version"; }

void PrintHelp() {
    PrintLine(std::string("Ostrake ") + BuildVersion() +
              " - cong cu chi doc bo nho cua PathOfExile.exe; khong bao gio ghi vao game.");
    PrintLine("Cach goi: ostrake <lenh> [tham so]   (khong co lenh: map)");
    PrintLine("Dia chi viet bang hex (co the co 0x), gia tri bang so thap phan. Can quyen Admin (Linux: root).");
    PrintLine("");
    PrintLine("Cac lenh:");
    for (const CommandRow& row : CommandTable()) {
        const std::string synopsis = Synopsis(row);
        // A synopsis shorter than the column gets at least one space of padding before its
        // summary. One of 34 characters or more gets a line of its own, and its summary goes on
        // the next line at the same column.
        if (synopsis.size() < kSynopsisColumn) {
            PrintLine("  " + synopsis + std::string(kSynopsisColumn - synopsis.size(), ' ') + row.summary);
        } else {
            PrintLine("  " + synopsis);
            PrintLine("  " + std::string(kSynopsisColumn, ' ') + row.summary);
        }
    }
    PrintLine("");
    PrintLine("Tuy chon: --help, -h, /? (nhu help); --version (phien ban va commit cua ban dung nay).");
    PrintLine("Report log ostrake_report.txt va moi file cua tool (danh sach ung vien, offsets, live_label)");
    PrintLine("nam canh file chay: " + ExeDirectoryUtf8());
    PrintLine("Chi tiet mot lenh: ostrake help <lenh>");
}

bool ReadHelpWords(const Arguments& args, HelpOptions& options, std::string& error) {
    CommandWords words;
    // The words after `help`, at most one and with no options; any error from the reader is passed
    // up unchanged.
    if (!ReadCommandWords(args, 2, {}, 1, words, error)) return false;
    // No word means the overview, which is not an error.
    if (words.positionals.empty()) return true;
    options.word = words.positionals[0];
    if (FindCommandRow(options.word)) return true;
    // The refusal names the wrong word and then lists every command word in table order.
    error = "khong co lenh '" + options.word + "' (cac lenh:";
    for (const CommandRow& row : CommandTable()) error.append(" ").append(row.word);
    error += ")";
    return false;
}

int RunHelp(const HelpOptions& options) {
    // An empty word prints the overview and exits with 0.
    if (options.word.empty()) {
        PrintHelp();
        return 0;
    }
    const CommandRow* row = FindCommandRow(options.word);
    if (!row) return 2;  // refused by ReadHelpWords before this runs
    PrintLine("ostrake " + Synopsis(*row));
    PrintLine("  " + row->summary);
    // The description's lines come after the summary, each with the same indent.
    PrintLines(row->description, "  ");
    return 0;
}

void PrintVersion() { PrintLine(std::string("Ostrake ") + BuildVersion() + " (commit " + BuildCommit() + ")"); }
