#include "support/closest_names.h"

#include <algorithm>
#include <tuple>

namespace {

// ASCII case folded, whatever the locale.
char Folded(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The part after the last "::", or the whole name.
std::string_view LastPart(std::string_view name) {
    const size_t colons = name.rfind("::");
    return colons == std::string_view::npos ? name : name.substr(colons + 2);
}

}  // namespace

size_t DistanceIgnoringCase(std::string_view a, std::string_view b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t above = row[j];
            const size_t substitute = diagonal + (Folded(a[i - 1]) == Folded(b[j - 1]) ? 0 : 1);
            row[j] = std::min({above + 1, row[j - 1] + 1, substitute});
            diagonal = above;
        }
    }
    return row[b.size()];
}

namespace {

// The distance, or reach + 1 for texts whose lengths alone put them out of reach (a census
// of thousands of long class names is not compared letter by letter).
size_t DistanceWithin(std::string_view wanted, std::string_view name, size_t reach) {
    const size_t apart = wanted.size() > name.size() ? wanted.size() - name.size() : name.size() - wanted.size();
    return apart > reach ? reach + 1 : DistanceIgnoringCase(wanted, name);
}

}  // namespace

std::vector<std::string> ClosestNames(std::string_view wanted, const std::vector<std::string>& known, size_t most) {
    const size_t reach = std::max<size_t>(2, wanted.size() / 3);
    // Nearest first; of names as near, those near as a whole before those near by their last
    // part; then by name.
    std::vector<std::tuple<size_t, bool, std::string>> near;
    for (const std::string& name : known) {
        const size_t whole = DistanceWithin(wanted, name, reach);
        const size_t distance = std::min(whole, DistanceWithin(wanted, LastPart(name), reach));
        if (distance <= reach) near.emplace_back(distance, whole > distance, name);
    }
    std::sort(near.begin(), near.end());
    std::vector<std::string> names;
    for (size_t i = 0; i < near.size() && names.size() < most; ++i)
        if (std::find(names.begin(), names.end(), std::get<2>(near[i])) == names.end())
            names.push_back(std::get<2>(near[i]));
    return names;
}
