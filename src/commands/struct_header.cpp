#include "commands/struct_header.h"

#include <algorithm>
#include <map>
#include <set>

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

// The parts of a class name ("Game::Components::Life"), or nothing when it is no plain name
// (a template or other decoration shown as written).
std::vector<std::string> NameParts(const std::string& name) {
    std::vector<std::string> parts;
    size_t at = 0;
    while (true) {
        const size_t next = name.find("::", at);
        parts.push_back(name.substr(at, next - at));
        if (!IsIdentifier(parts.back())) return {};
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

}  // namespace

bool IsHeaderStructName(const std::string& name) { return name.size() <= kMaxNameLength && IsIdentifier(name); }

std::string StructHeaderText(const std::string& name, const std::string& source, uint64_t address, uint64_t size,
                             const std::vector<SlotReading>& readings, const std::vector<bool>& slotRead,
                             size_t& members) {
    PointedClasses pointed;
    for (size_t s = 0; s < readings.size(); ++s)
        if (slotRead[s] && readings[s].kind == SlotKind::ClassPointer && !NameParts(readings[s].cls->name).empty())
            pointed.named[readings[s].cls->name] = readings[s].cls->decorated.starts_with(".?AU");
    pointed.Settle(name);

    std::string body;
    members = 0;
    size_t padStart = 0, padBytes = 0;
    const auto flushPadding = [&] {
        if (padBytes != 0)
            body += "    std::uint8_t pad_" + Offset(padStart) + "[0x" + HexU64(padBytes) + "];  // +0x" +
                    Offset(padStart) + "\n";
        padBytes = 0;
    };
    const auto member = [&](size_t offset, const std::string& declaration, const std::string& comment) {
        flushPadding();
        body += "    " + declaration + ";  // +0x" + Offset(offset) + " " + comment + "\n";
        ++members;
    };
    for (size_t s = 0; s < readings.size(); ++s) {
        const size_t offset = s * kSlot;
        const SlotReading& r = readings[s];
        const uint32_t low = static_cast<uint32_t>(r.value), high = static_cast<uint32_t>(r.value >> 32);
        const std::string at = Offset(offset);
        if (!slotRead[s] || r.kind == SlotKind::ModulePointer || r.kind == SlotKind::Pointer ||
            (r.kind == SlotKind::Integers && r.value == 0)) {
            if (padBytes == 0) padStart = offset;
            padBytes += kSlot;
        } else if (r.kind == SlotKind::Vtable) {
            member(offset, "const void* vtable_" + at, r.Describe());
        } else if (r.kind == SlotKind::ClassPointer) {
            const bool typed = pointed.named.count(r.cls->name) != 0;
            member(offset, (typed ? "::" + r.cls->name : std::string("void")) + "* ptr_" + at, r.Describe());
        } else if (r.kind == SlotKind::Text) {
            member(offset, "char text_" + at + "[8]", r.Describe());
        } else {
            const bool floats = r.kind == SlotKind::Floats;
            const std::string type = floats ? "float " : "std::int32_t ";
            const std::string prefix = floats ? "f32_" : "i32_";
            const auto value = [&](uint32_t bits) {
                return floats ? FloatText(FloatOfBits(bits)) : std::to_string(static_cast<int32_t>(bits));
            };
            member(offset, type + prefix + at, value(low));
            member(offset + 4, type + prefix + Offset(offset + 4), value(high));
        }
    }
    flushPadding();

    std::string text = "// " + name + ": " + HexText(size) + " bytes of the object at " + HexText(address) + " (" +
                       source +
                       "), as ostrake struct read them.\n"
                       "#pragma once\n\n#include <cstdint>\n\n";
    const std::string declarations = pointed.Declarations(name);
    if (!declarations.empty()) text += declarations + "\n";
    text += "struct " + name + " {\n" + body + "};\n\n";
    text += "static_assert(sizeof(" + name + ") == 0x" + HexU64(size) + ", \"" + name + ": 0x" + HexU64(size) +
            " bytes as read from the game\");\n";
    return text;
}
