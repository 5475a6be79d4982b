#include "classes.h"

#include <cstring>

namespace {

// The classes' pieces fill the static area's last MiB, far above every static cell, so that
// no pointer among them lies near a cell a pointer search starts from.
constexpr std::size_t kAreaSize = 0x100000;
constexpr std::size_t kStubs = 0x0, kStubCount = 4, kStubSize = 0x10;
constexpr std::size_t kTypeInfoVtable = 0x88;  // the qword before it stays 0: it has no locator
constexpr std::size_t kFirstClass = 0x1000, kClassStride = 0x200;
// Within one class's block.
constexpr std::size_t kDescriptor = 0x0, kNameAt = 0x10, kHierarchy = 0x80, kBaseArray = 0x98, kBase = 0xA0;
constexpr std::size_t kLocator = 0xC0, kLocatorPointer = 0xE0, kVtable = 0xE8, kVtableEntries = 3;

struct Writer {
  const Image& image;
  std::size_t area;  // offset of the area in the static area

  std::uint64_t rva(std::size_t at) const { return image.StaticRva() + area + at; }
  std::uint64_t address(std::size_t at) const { return image.module.base + rva(at); }
  void bytes(std::size_t at, const void* data, std::size_t n) const {
    std::memcpy(reinterpret_cast<unsigned char*>(image.static_area) + area + at, data, n);
  }
  void u32(std::size_t at, std::uint32_t v) const { bytes(at, &v, 4); }
  void u64(std::size_t at, std::uint64_t v) const { bytes(at, &v, 8); }
  // A 32-bit image-relative offset, as the locator and descriptors hold them.
  void image_offset(std::size_t at, std::size_t to) const { u32(at, static_cast<std::uint32_t>(rva(to))); }
};

}  // namespace

ClassMarks plant_classes(const Image& image) {
  const Writer w{image, image.static_area_size - kAreaSize};
  for (std::size_t k = 0; k < kStubCount; ++k) {
    const unsigned char stub[kStubSize] = {0xC3, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC,
                                           0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC};
    w.bytes(kStubs + k * kStubSize, stub, sizeof stub);
  }
  w.u64(kTypeInfoVtable, w.address(kStubs));
  w.u64(kTypeInfoVtable + 8, w.address(kStubs + kStubSize));

  ClassMarks marks;
  for (std::size_t i = 0; i < kClasses.size(); ++i) {
    const std::size_t at = kFirstClass + i * kClassStride;
    // Type descriptor: the type_info vtable, a spare pointer, the decorated name.
    w.u64(at + kDescriptor, w.address(kTypeInfoVtable));
    w.u64(at + kDescriptor + 8, 0);
    w.bytes(at + kNameAt, kClasses[i].decorated, std::strlen(kClasses[i].decorated) + 1);
    // Class hierarchy descriptor: signature 0, attributes 0, one base (the class itself).
    w.u32(at + kHierarchy + 8, 1);
    w.image_offset(at + kHierarchy + 12, at + kBaseArray);
    w.image_offset(at + kBaseArray, at + kBase);
    // Base class descriptor: type descriptor, no contained bases, where {0, -1, 0},
    // attributes, its hierarchy descriptor.
    w.image_offset(at + kBase, at + kDescriptor);
    w.u32(at + kBase + 12, 0xFFFFFFFF);
    w.u32(at + kBase + 20, 0x40);
    w.image_offset(at + kBase + 24, at + kHierarchy);
    // Complete object locator: signature 1, offset 0, cdOffset 0, then the three RVAs.
    w.u32(at + kLocator, 1);
    w.image_offset(at + kLocator + 12, at + kDescriptor);
    w.image_offset(at + kLocator + 16, at + kHierarchy);
    w.image_offset(at + kLocator + 20, at + kLocator);
    // The vtable, its locator pointer just before it; the entries point at the stubs.
    w.u64(at + kLocatorPointer, w.address(at + kLocator));
    for (std::size_t e = 0; e < kVtableEntries; ++e)
      w.u64(at + kVtable + 8 * e, w.address(kStubs + ((i + e) % kStubCount) * kStubSize));
    marks.vtable[i] = w.rva(at + kVtable);
    marks.locator[i] = w.rva(at + kLocator);
    marks.descriptor[i] = w.rva(at + kDescriptor);
  }
  return marks;
}
