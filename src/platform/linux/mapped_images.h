#pragma once
// The executable images among a process's mappings, known by the headers at their start:
// PE images (a Windows program and its DLLs, mapped by Wine) and ELF images (Linux programs
// and libraries).

#include <cstdint>
#include <string>
#include <vector>

#include "platform/linux/proc_maps.h"

namespace platform::linux_maps {

enum class ImageFormat { Pe, Elf };

struct MappedImage {
    ImageFormat format = ImageFormat::Pe;
    uint64_t base = 0;
    uint64_t size = 0;     // PE: SizeOfImage; ELF: the span of its loadable segments
    bool library = false;  // PE: a DLL (not the program itself)
    std::string path;      // the file mapped at its base

    uint64_t End() const { return base + size; }
    // Whether the mapping is part of the image: inside it, and its file's or anonymous memory
    // (Wine copies sections that are not page-aligned in its file into anonymous memory).
    bool Holds(const Mapping& m) const {
        return m.start >= base && m.start < End() && (m.path == path || m.path.empty());
    }
};

// Every private mapping of a file from its first byte whose memory starts with a valid PE
// or 64-bit ELF header, in address order; one of the same file that starts inside an image
// found before it is part of that image. Data views of a file (Wine maps its .nls files and the like
// shared) and files that are neither are no images.
std::vector<MappedImage> FindImages(const std::vector<Mapping>& mappings, const MemoryPeek& peek);

// The image that holds the mapping, or null; `images` in address order.
const MappedImage* ImageHolding(const std::vector<MappedImage>& images, const Mapping& m);

// The image's file name.
std::string ImageName(const MappedImage& image);

// Whether any of the images is a PE image: the process is a Windows program run by Wine.
bool HasPeImage(const std::vector<MappedImage>& images);

}  // namespace platform::linux_maps
