// The names `classes` offers for a class name that matched nothing: the name is what a
// person typed, the known names what the game's run-time type information holds (any
// bytes). Whatever they are, the answer is a few of the known names, each once, nearest
// first, each within reach; a name equal to the wanted one but for case (as a whole) always
// comes first.

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "support/closest_names.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    InputBytes input(data, size);
    const size_t most = input.Byte() % 8;
    const std::string wanted = input.Text(80);
    std::vector<std::string> known;
    for (std::string name; !(name = input.Text(80)).empty();) known.push_back(name);

    const std::vector<std::string> near = ClosestNames(wanted, known, most);
    Check(near.size() <= most, "more names than asked");
    const size_t reach = std::max<size_t>(2, wanted.size() / 3);
    size_t last = 0;
    for (size_t i = 0; i < near.size(); ++i) {
        Check(std::find(known.begin(), known.end(), near[i]) != known.end(), "a name that is not known");
        Check(std::count(near.begin(), near.end(), near[i]) == 1, "a name given twice");
        const size_t colons = near[i].rfind("::");
        const std::string lastPart = colons == std::string::npos ? near[i] : near[i].substr(colons + 2);
        const size_t distance = std::min(DistanceIgnoringCase(wanted, near[i]), DistanceIgnoringCase(wanted, lastPart));
        Check(distance <= reach, "a name out of reach");
        Check(distance >= last, "a nearer name after a farther one");
        last = distance;
    }
    for (const std::string& name : known)
        if (most != 0 && DistanceIgnoringCase(wanted, name) == 0)
            Check(!near.empty() && DistanceIgnoringCase(wanted, near[0]) == 0, "the same name but for case not first");
    Check(DistanceIgnoringCase(wanted, wanted) == 0, "a name is not at distance 0 from itself");
    return 0;
}
