#pragma once
// Every classed object of the game: each 8-byte-aligned cell of readable memory whose value
// is the vtable of a complete object's start (its locator's offset 0). A vtable's locator
// lies in the image that holds the vtable, and the cell just before the vtable points at it
// there; so the modules' images are read first (their locators, and their cells pointing into
// an image), which gives every vtable there is, and the rest of memory is then swept for
// those values alone. Every byte of the sweep's regions is read once.

#include <cstdint>
#include <functional>

#include "core/memory_reader.h"
#include "scan/rtti.h"

struct CensusFigures {
    uint64_t locators = 0;  // locators that hold together, found in the images
    uint64_t vtables = 0;   // vtables of complete objects, decoded
};

// Calls onObject(address, its class) for every classed object, in address order, on one
// thread at a time; the progress line counts them.
CensusFigures FindClassedObjects(IMemoryReader& reader, RttiDecoder& decoder,
                                 const std::function<void(uint64_t address, const VtableClass& cls)>& onObject);
