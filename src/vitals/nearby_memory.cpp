#include "vitals/nearby_memory.h"

#include <algorithm>
#include <cstring>

namespace vitals_fingerprint {

NearbyMemory::NearbyMemory(IMemoryReader& memoryReader) : reader(memoryReader) {}

void NearbyMemory::Know(uint64_t base, const uint8_t* data, size_t size) {
    known = data;
    knownBase = base;
    knownSize = size;
    if (slots)
        for (size_t i = 0; i < kSlots; ++i) slots[i].page = 0;
}

const NearbyMemory::Slot& NearbyMemory::PageAt(uint64_t page) {
    if (!slots) slots = std::make_unique<Slot[]>(kSlots);
    for (size_t i = 0; i < kSlots; ++i)
        if (slots[i].page == page) return slots[i];
    Slot& slot = slots[nextSlot];
    nextSlot = (nextSlot + 1) % kSlots;
    slot.page = page;
    slot.ok = reader.Read(page, slot.bytes, kPage);
    return slot;
}

bool NearbyMemory::Read(uint64_t address, void* out, size_t size) {
    if (size == 0 || address + size < address) return reader.Read(address, out, size);
    if (known && address >= knownBase && address - knownBase <= knownSize &&
        size <= knownSize - (address - knownBase)) {
        std::memcpy(out, known + (address - knownBase), size);
        return true;
    }
    const uint64_t first = address & ~(kPage - 1);
    const uint64_t last = (address + size - 1) & ~(kPage - 1);
    if (first == 0 || last - first > kPage) return reader.Read(address, out, size);
    const Slot& low = PageAt(first);
    if (!low.ok) return reader.Read(address, out, size);
    auto* bytes = static_cast<uint8_t*>(out);
    const size_t inLow = static_cast<size_t>(std::min<uint64_t>(size, first + kPage - address));
    std::memcpy(bytes, low.bytes + (address - first), inLow);  // before `high` may evict it
    if (inLow < size) {
        const Slot& high = PageAt(last);
        if (!high.ok) return reader.Read(address, out, size);
        std::memcpy(bytes + inLow, high.bytes, size - inLow);
    }
    return true;
}

}  // namespace vitals_fingerprint
