#include "scan/pointer_map_search.h"

#include <algorithm>
#include <condition_variable>
#include <limits>
#include <mutex>

#include "core/modules.h"
#include "support/cpu_threads.h"

namespace {

// Static cells searched as one task; tasks are taken in order and their chains handed on in
// that order.
constexpr size_t kStartsPerTask = 16;
// Tasks a core may run ahead of the oldest one not yet handed on: the chains held back wait
// in memory.
constexpr size_t kTasksAhead = 4;

// Where a chain from `cell` ends in the map; false when a cell on the way holds no pointer.
bool WalkFrom(const FirstMap& map, uint64_t cell, const std::vector<uint64_t>& offsets, uint64_t& end) {
    uint64_t address = cell;
    for (const uint64_t offset : offsets) {
        const size_t i = map.FindCell(address);
        if (i == FirstMap::kNone) return false;
        address = map.Value(i) + offset;
    }
    end = address;
    return true;
}

bool WalkFrom(const FurtherMap& map, uint64_t cell, const std::vector<uint64_t>& offsets, uint64_t& end) {
    uint64_t address = cell;
    for (const uint64_t offset : offsets) {
        uint64_t value = 0;
        if (!map.Find(address, value)) return false;
        address = value + offset;
    }
    end = address;
    return true;
}

uint64_t ModuleBase(const PointerMapInfo& info, const std::string& name) {
    for (const MapModule& module : info.modules)
        if (EqualsIgnoreCase(module.name, name)) return module.base;
    return 0;
}

}  // namespace

// The chains of one task: each as its start's index and its offsets, the first `room` of
// them; all of them counted.
struct MapChainSearch::TaskResult {
    std::vector<uint64_t> flat;
    size_t stored = 0;
    ChainCount count;
    bool done = false;
};

// One walk forwards from a static cell, in every map at once.
class MapChainSearch::Walker {
public:
    Walker(const MapChainSearch& owner, size_t chainLinks, uint64_t chainRoom, TaskResult& result)
        : search(owner),
          links(chainLinks),
          room(chainRoom),
          out(result),
          path(chainLinks, std::vector<uint64_t>(owner.further.size())),
          offsets(chainLinks) {}

    void From(size_t start) {
        const Start& s = search.starts[start];
        const FirstMap& head = search.first;
        if (head.Depth(s.cell) > links) return;
        const uint64_t rva = s.address - head.Info().modules[s.module].base;
        path[0][0] = s.cell;
        for (size_t m = 1; m < search.further.size(); ++m) {
            const uint64_t base = search.bases[m][s.module];
            if (base == 0 || !Follow(m, base + rva, links, path[0][m])) return;
        }
        current = &s;
        Step(0);
    }

private:
    // Takes the link to `cell` in further map m, with `left` links still to go from there; the
    // cell's value goes to `value`.
    bool Follow(size_t m, uint64_t cell, size_t left, uint64_t& value) {
        ++out.count.tried[m];
        const FurtherMap& map = *search.further[m];
        if (!map.Find(cell, value) || !map.MayReach(value, left)) return false;
        ++out.count.kept[m];
        return true;
    }

    // The offsets [0, done) are taken; path[done] holds the next link's cell in the first map
    // and its value in every further map.
    void Step(size_t done) {
        const FirstMap& head = search.first;
        const std::vector<uint64_t>& here = path[done];
        const uint64_t value = head.Value(static_cast<size_t>(here[0]));
        const size_t left = links - done;
        if (left == 1) {
            const uint64_t target = head.Info().target;
            if (!search.rule.Leads(value, target)) return;
            offsets[done] = target - value;
            for (size_t m = 1; m < search.further.size(); ++m) {
                ++out.count.tried[m];
                if (here[m] + offsets[done] != search.further[m]->Info().target) return;
                ++out.count.kept[m];
            }
            Found();
            return;
        }
        std::vector<uint64_t>& there = path[done + 1];
        const auto [lo, hi] = search.rule.LedTo(value);
        head.ForEachCellIn(lo, hi, [&](size_t i, uint64_t cell) {
            if (head.Depth(i) > left - 1) return;
            offsets[done] = cell - value;
            there[0] = i;
            bool everywhere = true;
            for (size_t m = 1; m < search.further.size() && everywhere; ++m)
                everywhere = Follow(m, here[m] + offsets[done], left - 1, there[m]);
            if (everywhere) Step(done + 1);
        });
    }

    // A chain valid by the depths: confirmed by a plain walk in every map before it is kept.
    void Found() {
        if (out.stored < room) {
            const FirstMap& head = search.first;
            const uint64_t rva = current->address - head.Info().modules[current->module].base;
            uint64_t end = 0;
            bool walks = WalkFrom(head, current->address, offsets, end) && end == head.Info().target;
            for (size_t m = 1; m < search.further.size() && walks; ++m) {
                const uint64_t base = search.bases[m][current->module];
                walks =
                    WalkFrom(*search.further[m], base + rva, offsets, end) && end == search.further[m]->Info().target;
            }
            if (!walks) {
                ++out.count.unverified;
                return;
            }
            out.flat.push_back(static_cast<uint64_t>(current - search.starts.data()));
            out.flat.insert(out.flat.end(), offsets.begin(), offsets.end());
            ++out.stored;
        }
        ++out.count.chains;
    }

    const MapChainSearch& search;
    size_t links;
    uint64_t room;
    TaskResult& out;
    // Per link: its cell in the first map (index 0), and its value in every further map.
    std::vector<std::vector<uint64_t>> path;
    std::vector<uint64_t> offsets;
    const Start* current = nullptr;
};

MapChainSearch::MapChainSearch(const FirstMap& firstMap, const std::vector<const FurtherMap*>& furtherMaps,
                               const LinkRule& linkRule)
    : first(firstMap), rule(linkRule) {
    further.push_back(nullptr);
    further.insert(further.end(), furtherMaps.begin(), furtherMaps.end());
    const std::vector<MapModule>& modules = first.Info().modules;
    for (size_t m = 0; m < modules.size(); ++m)
        first.ForEachCellIn(modules[m].base, modules[m].base + modules[m].size - 1, [&](size_t i, uint64_t cell) {
            if (first.Depth(i) != kUnreached) starts.push_back({i, cell, m});
        });
    // A cell of modules that overlap starts once, from the first of them.
    std::stable_sort(starts.begin(), starts.end(), [](const Start& a, const Start& b) { return a.cell < b.cell; });
    starts.erase(
        std::unique(starts.begin(), starts.end(), [](const Start& a, const Start& b) { return a.cell == b.cell; }),
        starts.end());
    bases.resize(further.size());
    for (size_t map = 1; map < further.size(); ++map)
        for (const MapModule& module : modules) bases[map].push_back(ModuleBase(further[map]->Info(), module.name));
}

void MapChainSearch::RunTask(size_t task, size_t links, uint64_t room, TaskResult& out) const {
    out.count.tried.assign(further.size(), 0);
    out.count.kept.assign(further.size(), 0);
    Walker walker(*this, links, room, out);
    const size_t last = std::min(starts.size(), (task + 1) * kStartsPerTask);
    for (size_t start = task * kStartsPerTask; start < last; ++start) walker.From(start);
}

ChainCount MapChainSearch::Find(size_t links, uint64_t keep,
                                const std::function<void(const MapChain&)>& onChain) const {
    ChainCount total;
    total.tried.assign(further.size(), 0);
    total.kept.assign(further.size(), 0);
    const size_t tasks = (starts.size() + kStartsPerTask - 1) / kStartsPerTask;
    std::vector<TaskResult> results(tasks);
    std::mutex mutex;
    std::condition_variable moved;
    size_t next = 0, handed = 0;
    uint64_t given = 0;  // chains handed to onChain
    // Hands on, in task order, every finished task no earlier task holds back.
    const auto handOn = [&] {
        MapChain chain;
        for (; handed < tasks && results[handed].done; ++handed) {
            TaskResult& result = results[handed];
            for (size_t k = 0; k < result.stored && given < keep; ++k, ++given) {
                const uint64_t* entry = result.flat.data() + k * (links + 1);
                const Start& s = starts[entry[0]];
                chain.module = s.module;
                chain.rva = s.address - first.Info().modules[s.module].base;
                chain.offsets.assign(entry + 1, entry + 1 + links);
                onChain(chain);
            }
            total.chains += result.count.chains;
            total.unverified += result.count.unverified;
            for (size_t m = 0; m < further.size(); ++m) {
                total.tried[m] += result.count.tried[m];
                total.kept[m] += result.count.kept[m];
            }
            result = TaskResult{};
            result.done = true;
        }
        moved.notify_all();
    };
    RunOnCpuThreads(tasks, [&] {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            moved.wait(lock, [&] { return next >= tasks || next < handed + kTasksAhead; });
            if (next >= tasks) return;
            const size_t task = next++;
            // What may still be handed on when this task's turn comes is at most this.
            const uint64_t room = keep - std::min(keep, given);
            lock.unlock();
            TaskResult result;
            RunTask(task, links, room, result);
            lock.lock();
            results[task] = std::move(result);
            results[task].done = true;
            handOn();
        }
    });
    return total;
}

bool WalkMapChain(const FirstMap& map, const std::string& module, uint64_t rva, const std::vector<uint64_t>& offsets,
                  uint64_t& end) {
    const uint64_t base = ModuleBase(map.Info(), module);
    return base != 0 && WalkFrom(map, base + rva, offsets, end);
}

bool WalkMapChain(const FurtherMap& map, const std::string& module, uint64_t rva, const std::vector<uint64_t>& offsets,
                  uint64_t& end) {
    const uint64_t base = ModuleBase(map.Info(), module);
    return base != 0 && WalkFrom(map, base + rva, offsets, end);
}
