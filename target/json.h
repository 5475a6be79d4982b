#pragma once
// Just enough JSON writing for the truth line.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

std::string json_hex(std::uint64_t v);  // "0x1A2B" as a JSON string
std::string json_text(std::string_view s);
std::string json_uint(std::uint64_t v);
std::string json_real(double v);
std::string json_float(float v);  // shortest text that reads back as the same float
std::string json_list(const std::vector<std::string>& items);
std::string json_object(std::initializer_list<std::pair<std::string_view, std::string>> fields);
