#include "commands/struct_header.h"

#include <algorithm>
#include <map>
#include <set>
#include <span>
#include <string_view>

#include "core/hex.h"

namespace {

constexpr size_t kSlot = 8;
constexpr size_t kMaxNameLength = 64;

bool IsIdentifier(const std::string& word) {
    if (word.empty() || (word[0] >= '0' && word[0] <= '9')) return false;
    return std::all_of(word.begin(), word.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    });
}

// The keywords and alternative tokens of C++20, which no name may be.
constexpr std::string_view kKeywords[] = {
    "alignas",     "alignof",   "and",        "and_eq",    "asm",      "auto",         "bitand",
    "bitor",       "bool",      "break",      "case",      "catch",    "char",         "char8_t",
    "char16_t",    "char32_t",  "class",      "compl",     "concept",  "const",        "consteval",
    "constexpr",   "constinit", "const_cast", "continue",  "co_await", "co_return",    "co_yield",
    "decltype",    "default",   "delete",     "do",        "double",   "dynamic_cast", "else",
    "enum",        "explicit",  "export",     "extern",    "false",    "float",        "for",
    "friend",      "goto",      "if",         "inline",    "int",      "long",         "mutable",
    "namespace",   "new",       "noexcept",   "not",       "not_eq",   "nullptr",      "operator",
    "or",          "or_eq",     "private",    "protected", "public",   "register",     "reinterpret_cast",
    "requires",    "return",    "short",      "signed",    "sizeof",   "static",       "static_assert",
    "static_cast", "struct",    "switch",     "template",  "this",     "thread_local", "throw",
    "true",        "try",       "typedef",    "typeid",    "typename", "union",        "unsigned",
    "using",       "virtual",   "void",       "volatile",  "wchar_t",  "while",        "xor",
    "xor_eq"};

// Names the header itself uses at global scope: the namespace std and the types <cstdint>
// may declare there.
constexpr std::string_view kHeaderNames[] = {
    "std",           "int8_t",        "int16_t",        "int32_t",        "int64_t",        "uint8_t",
    "uint16_t",      "uint32_t",      "uint64_t",       "int_least8_t",   "int_least16_t",  "int_least32_t",
    "int_least64_t", "uint_least8_t", "uint_least16_t", "uint_least32_t", "uint_least64_t", "int_fast8_t",
    "int_fast16_t",  "int_fast32_t",  "int_fast64_t",   "uint_fast8_t",   "uint_fast16_t",  "uint_fast32_t",
    "uint_fast64_t", "intptr_t",      "uintptr_t",      "intmax_t",       "uintmax_t"};

// The limit and constant macros of <cstdint> (INT32_MAX, UINT64_C, SIZE_MAX, ...): a name
// the header includes turns into something else.
bool IsCstdintMacro(const std::string& name) {
    constexpr std::string_view kStarts[] = {"INT", "UINT", "PTRDIFF", "SIZE", "SIG_ATOMIC", "WCHAR", "WINT"};
    const bool limit = name.ends_with("_MIN") || name.ends_with("_MAX") || name.ends_with("_C");
    return limit && std::any_of(std::begin(kStarts), std::end(kStarts),
                                [&](std::string_view start) { return name.starts_with(start); });
}

bool Listed(std::span<const std::string_view> names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// A name reserved to the compiler and its library at global scope: an underscore first, or
// two in a row anywhere.
bool IsReserved(const std::string& name) { return name.starts_with('_') || name.find("__") != std::string::npos; }

// An identifier a header may declare: neither a keyword nor reserved.
bool IsDeclarable(const std::string& word) {
    return IsIdentifier(word) && !Listed(kKeywords, word) && !IsReserved(word);
}

// The parts of a class name ("Game::Components::Life"), or nothing when it is no plain name
// (a template or other decoration shown as written) or a part of it cannot be declared.
std::vector<std::string> NameParts(const std::string& name) {
    std::vector<std::string> parts;
    size_t at = 0;
    while (true) {
        const size_t next = name.find("::", at);
        parts.push_back(name.substr(at, next - at));
        if (!IsDeclarable(parts.back()) ||
            (parts.size() == 1 && (Listed(kHeaderNames, parts.back()) || IsCstdintMacro(parts.back()))))
            return {};
        if (next == std::string::npos) return parts;
        at = next + 2;
    }
}

std::string Offset(size_t offset) { return HexPadded(offset, 4); }

// The classes pointed at that the header can name: a forward declaration each, in
// namespaces where the name has them. A name whose outermost part would clash (a namespace
// of the same name as a class, or the struct itself) is left to void*.
struct PointedClasses {
    std::map<std::string, bool> named;  // class name -> declared as struct (.?AU)

    void Settle(const std::string& structName) {
        std::set<std::string> single{structName}, heads;
        for (const auto& [name, isStruct] : named) {
            const std::vector<std::string> parts = NameParts(name);
            (parts.size() == 1 ? single : heads).insert(parts[0]);
        }
        for (auto it = named.begin(); it != named.end();) {
            const std::vector<std::string> parts = NameParts(it->first);
            const bool clash = parts.size() == 1 ? heads.count(parts[0]) != 0 : single.count(parts[0]) != 0;
            it = clash ? named.erase(it) : std::next(it);
        }
    }
    std::string Declarations(const std::string& structName) const {
        std::string text;
        for (const auto& [name, isStruct] : named) {
            if (name == structName) continue;
            const std::vector<std::string> parts = NameParts(name);
            std::string line;
            for (size_t i = 0; i + 1 < parts.size(); ++i) line += "namespace " + parts[i] + " { ";
            line += std::string(isStruct ? "struct " : "class ") + parts.back() + ";";
            for (size_t i = 0; i + 1 < parts.size(); ++i) line += " }";
            text += line + "\n";
        }
        return text;
    }
};

// The struct's members, a slot at a time, with padding arrays where nothing worth a member lies.
class HeaderMembers {
public:
    void AddSlot(size_t offset, const SlotReading& r, bool read, const PointedClasses& pointed) {
        const std::string at = Offset(offset);
        if (!read || r.kind == SlotKind::ModulePointer || r.kind == SlotKind::Pointer ||
            (r.kind == SlotKind::Integers && r.value == 0)) {
            Pad(offset);
        } else if (r.kind == SlotKind::Vtable) {
            Add(offset, "const void* vtable_" + at, r.Describe());
        } else if (r.kind == SlotKind::ClassPointer) {
            const bool typed = pointed.named.count(r.cls->name) != 0;
            Add(offset, (typed ? "::" + r.cls->name : std::string("void")) + "* ptr_" + at, r.Describe());
        } else if (r.kind == SlotKind::Text) {
            Add(offset, "char text_" + at + "[8]", r.Describe());
        } else {
            AddHalves(offset, r);
        }
    }
    // The body, padding to the end included; how many members it has.
    std::string Finish() {
        FlushPadding();
        return body;
    }
    size_t Count() const { return count; }

private:
    void AddHalves(size_t offset, const SlotReading& r) {
        const bool floats = r.kind == SlotKind::Floats;
        const std::string type = floats ? "float " : "std::int32_t ";
        const std::string prefix = floats ? "f32_" : "i32_";
        const auto value = [&](uint32_t bits) {
            return floats ? FloatText(FloatOfBits(bits)) : std::to_string(static_cast<int32_t>(bits));
        };
        Add(offset, type + prefix + Offset(offset), value(static_cast<uint32_t>(r.value)));
        Add(offset + 4, type + prefix + Offset(offset + 4), value(static_cast<uint32_t>(r.value >> 32)));
    }
    void Pad(size_t offset) {
        if (padBytes == 0) padStart = offset;
        padBytes += kSlot;
    }
    void Add(size_t offset, const std::string& declaration, const std::string& comment) {
        FlushPadding();
        body.append("    ").append(declaration).append(";  // +0x").append(Offset(offset)).append(" ");
        body.append(comment).append("\n");
        ++count;
    }
    void FlushPadding() {
        if (padBytes != 0) {
            body.append("    std::uint8_t pad_").append(Offset(padStart)).append("[0x").append(HexU64(padBytes));
            body.append("];  // +0x").append(Offset(padStart)).append("\n");
        }
        padBytes = 0;
    }

    std::string body;
    size_t count = 0;
    size_t padStart = 0, padBytes = 0;
};

}  // namespace

std::string HeaderNameFault(const std::string& name) {
    if (name.size() > kMaxNameLength || !IsIdentifier(name))
        return "khong phai ten struct C++ (chu, so, _; khong bat dau bang so; toi da 64 ky tu)";
    if (Listed(kKeywords, name)) return "la tu khoa cua C++, khong dat ten struct duoc";
    if (IsReserved(name)) return "la ten danh rieng cho trinh dich (bat dau bang _ hoac co __)";
    if (Listed(kHeaderNames, name) || IsCstdintMacro(name))
        return "trung ten ma header da dung (std, cac kieu va macro cua <cstdint>)";
    return "";
}

std::string StructHeaderText(const std::string& name, const std::string& source, uint64_t address, uint64_t size,
                             const std::vector<SlotReading>& readings, const std::vector<bool>& slotRead,
                             size_t& members) {
    PointedClasses pointed;
    for (size_t s = 0; s < readings.size(); ++s)
        if (slotRead[s] && readings[s].kind == SlotKind::ClassPointer && !NameParts(readings[s].cls->name).empty())
            pointed.named[readings[s].cls->name] = readings[s].cls->decorated.starts_with(".?AU");
    pointed.Settle(name);

    HeaderMembers body;
    for (size_t s = 0; s < readings.size(); ++s) body.AddSlot(s * kSlot, readings[s], slotRead[s], pointed);
    const std::string bodyText = body.Finish();
    members = body.Count();

    std::string text = "// " + name + ": " + HexText(size) + " bytes of the object at " + HexText(address) + " (" +
                       source +
                       "), as ostrake struct read them.\n"
                       "#pragma once\n\n#include <cstdint>\n\n";
    const std::string declarations = pointed.Declarations(name);
    if (!declarations.empty()) text.append(declarations).append("\n");
    text.append("struct ").append(name).append(" {\n").append(bodyText).append("};\n\n");
    text.append("static_assert(sizeof(").append(name).append(") == 0x").append(HexU64(size)).append(", \"");
    text.append(name).append(": 0x").append(HexU64(size)).append(" bytes as read from the game\");\n");
    return text;
}
