#pragma once
// A picture of a grid of cells as a PNG file: one pixel per cell, 1-bit grayscale, cells
// that are set white and the others black. Written with the standard library only (zlib
// stored blocks, CRC-32 and Adler-32 by hand) and replaced whole, as every file the tool
// owns.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// The whole PNG file of a `width` x `height` grid, row-major, one byte per cell.
std::string BilevelPng(uint32_t width, uint32_t height, const std::vector<uint8_t>& cells);

// Writes it to `path` under a temporary name and renames it over the old file. False when
// the file could not be written; `error` is then the operating system's code.
bool WriteBilevelPng(const std::filesystem::path& path, uint32_t width, uint32_t height,
                     const std::vector<uint8_t>& cells, uint32_t& error);
