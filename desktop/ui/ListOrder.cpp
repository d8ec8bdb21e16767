// Sorted list order and prefix search.
#include "desktop/ui/ListOrder.h"

#include <algorithm>

namespace vexlin::ui {

namespace {
unsigned char Fold(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return (u >= 'A' && u <= 'Z') ? static_cast<unsigned char>(u - 'A' + 'a') : u;
}
} // namespace

bool ListBefore(const std::string& a, const std::string& b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        unsigned char x = Fold(a[i]), y = Fold(b[i]);
        if (x != y) return x < y;
    }
    // The common part is equal, so the shorter string goes first: "ab" precedes "ABC".
    if (a.size() != b.size()) return a.size() < b.size();
    // Strings that differ only in letter case still get a fixed order: by raw bytes "ABC" precedes
    // "abc".
    return a < b;
}

int SortedInsertIndex(const std::vector<std::string>& lines, const std::string& text) {
    // The search is binary, so the lines must already be in ListBefore order. Adding "b" to "a",
    // "b", "c" gives index 2.
    auto at = std::upper_bound(lines.begin(), lines.end(), text, ListBefore);
    return static_cast<int>(at - lines.begin());
}

bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
    if (prefix.size() > text.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (Fold(text[i]) != Fold(prefix[i])) return false;
    return true;
}

bool EqualNoCase(const std::string& a, const std::string& b) {
    // With equal sizes, a matching prefix is the whole string.
    return a.size() == b.size() && StartsWithNoCase(a, b);
}

} // namespace vexlin::ui
