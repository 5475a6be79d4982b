#pragma once
// The Windows loader's module list of a program run by Wine, read from its memory.

#include <vector>

#include "platform/linux/mapped_images.h"
#include "platform/linux/proc_maps.h"
#include "platform/platform.h"

namespace platform::linux_maps {

// The modules of the loader's list in load order (the PEB_LDR_DATA's InLoadOrderModuleList),
// each as the Windows build's module snapshot gives it: BaseDllName, DllBase and
// SizeOfImage, with the file mapped at its base for its path. /proc shows no PEB, but the
// loader keeps the list's head in ntdll.dll's own data, where the PEB's Ldr points, so the
// head is looked for there. False when ntdll.dll is not among the images, when no head is
// found, or when the list does not lead back to its head through PE images of `images`
// (a list read while the loader changes it).
bool ReadLoaderModules(const std::vector<MappedImage>& images, const std::vector<Mapping>& mappings,
                       const MemoryPeek& peek, std::vector<ModuleInfo>& out);

}  // namespace platform::linux_maps
