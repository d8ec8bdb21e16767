// The order of a sorted list box and its prefix search, shared by every
// window system so that a line lands at the same index in all of them.
#pragma once

#include <string>
#include <vector>

namespace vexlin::ui {

// Letter case ignored (ASCII), then byte order; bytes above 127 compare as
// unsigned, so names of any encoding keep a stable order.
bool ListBefore(const std::string& a, const std::string& b);

// The index a new line takes in a sorted list (after equal lines).
int SortedInsertIndex(const std::vector<std::string>& lines, const std::string& text);

// True when `text` begins with `prefix`, ASCII letter case ignored.
bool StartsWithNoCase(const std::string& text, const std::string& prefix);

bool EqualNoCase(const std::string& a, const std::string& b);

} // namespace vexlin::ui
