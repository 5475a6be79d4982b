#include "json.h"

#include <charconv>
#include <cstdio>

namespace {

// A string grown by appending keeps a doubled capacity (30 for an address) in its last
// word, and the strings a truth line keeps in vectors leave those words in the heap once
// freed: enough of them would pass for a pool pair {0, 30} in a search of all memory.
// A copy made from the characters has its own length for capacity.
std::string at_length(const std::string& grown) { return std::string(grown.data(), grown.size()); }

}  // namespace

std::string json_hex(std::uint64_t v) {
  char buf[24];
  auto end = std::to_chars(buf, buf + sizeof buf, v, 16).ptr;
  std::string digits(buf, end);
  for (char& c : digits)
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
  return at_length("\"0x" + digits + "\"");
}

std::string json_text(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
      out += buf;
    } else {
      out += c;
    }
  }
  out += '"';
  return at_length(out);
}

std::string json_uint(std::uint64_t v) { return std::to_string(v); }

std::string json_real(double v) {
  char buf[32];
  return std::string(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

std::string json_float(float v) {
  char buf[32];
  return std::string(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

std::string json_list(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) out += (i ? "," : "") + items[i];
  out += ']';
  return at_length(out);
}

std::string json_object(std::initializer_list<std::pair<std::string_view, std::string>> fields) {
  std::string out = "{";
  bool first = true;
  for (const auto& [key, value] : fields) {
    if (!first) out += ",";
    first = false;
    out += json_text(key) + ":" + value;
  }
  out += '}';
  return at_length(out);
}
