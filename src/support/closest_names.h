#pragma once
// The names nearest to one a person typed: for a name that matched nothing, the ones they
// may have meant (another case, a letter or two off, or the last part of a qualified name).

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The edit distance (insertions, deletions, substitutions) between two texts, letters
// compared without regard to ASCII case.
size_t DistanceIgnoringCase(std::string_view a, std::string_view b);

// At most `most` of `known` close to `wanted`, nearest first: those equal but for case, then
// by their distance (a qualified name "A::B" also by its last part "B"), up to a third of the
// wanted name's length and at least 2; of equally near ones, those near as a whole first,
// then by name. Each name once.
std::vector<std::string> ClosestNames(std::string_view wanted, const std::vector<std::string>& known, size_t most);
