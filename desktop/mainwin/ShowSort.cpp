// The View menu's "Group By" orders of the show list.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

#include "desktop/mainwin/MainWindow.h"

namespace vexlin::mainwin {

namespace {

// The leading decimal number of `text` from `at` (an optional minus sign,
// then digits), saturating at int64's ends; 0 when there is none. `at`
// moves past what was read.
int64_t LeadingNumber(const std::string& text, size_t& at) {
    bool negative = at < text.size() && text[at] == '-';
    size_t digits = at + (negative ? 1 : 0);
    if (digits >= text.size() || text[digits] < '0' || text[digits] > '9') return 0;
    int64_t value = 0;
    for (at = digits; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        int digit = text[at] - '0';
        if (value > (std::numeric_limits<int64_t>::max() - digit) / 10) value = std::numeric_limits<int64_t>::max();
        else value = value * 10 + digit;
    }
    return negative ? -value : value;
}

// Stable: as many passes as it takes, each swapping every pair of
// neighbours that `after` says are out of order.
template <typename After>
void BubbleSort(net::ShowList& list, After after) {
    size_t count = std::min(list.count, list.entries.size());
    for (size_t pass = 0; pass < count; ++pass) {
        bool swapped = false;
        for (size_t i = 0; i + 1 < count; ++i) {
            if (after(list.entries[i], list.entries[i + 1])) {
                std::swap(list.entries[i], list.entries[i + 1]);
                swapped = true;
            }
        }
        if (!swapped) break; // the rest of the passes would change nothing
    }
}

} // namespace

int64_t DateKey(const std::string& year) {
    // Three numbers "a/b/c"; those missing count 0.
    int64_t numbers[3] = {0, 0, 0};
    size_t at = 0;
    for (int i = 0; i < 3; ++i) {
        if (i > 0) {
            if (at >= year.size() || year[at] != '/') break;
            ++at;
        }
        size_t before = at;
        numbers[i] = LeadingNumber(year, at);
        if (at == before) break;
    }
    // Keys of any numbers stay in range: a, b and c are cut to 32 bits first.
    auto cut = [](int64_t v) { return std::clamp<int64_t>(v, INT32_MIN, INT32_MAX); };
    return 31 * cut(numbers[0]) + cut(numbers[1]) + 1000 * cut(numbers[2]);
}

int DayKey(const std::string& day) {
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    for (int i = 0; i < 7; ++i)
        if (day == kDays[i]) return i + 1;
    return 1;
}

int64_t LengthKey(const std::string& totalSize) {
    size_t at = 0;
    return LeadingNumber(totalSize, at);
}

void SortShows(net::ShowList& list, ShowOrder order) {
    using net::ShowEntry;
    switch (order) {
    case ShowOrder::DateAscending:
        BubbleSort(list, [](const ShowEntry& a, const ShowEntry& b) { return DateKey(a.year) > DateKey(b.year); });
        break;
    case ShowOrder::DateDescending:
        BubbleSort(list, [](const ShowEntry& a, const ShowEntry& b) { return DateKey(a.year) < DateKey(b.year); });
        break;
    case ShowOrder::DayOfWeek:
        BubbleSort(list, [](const ShowEntry& a, const ShowEntry& b) { return DayKey(a.day) > DayKey(b.day); });
        break;
    case ShowOrder::Title:
        BubbleSort(list, [](const ShowEntry& a, const ShowEntry& b) { return a.title > b.title; });
        break;
    case ShowOrder::EpisodeTitle:
        // Whole shows first, then the episodes within each show.
        BubbleSort(list, [](const ShowEntry& a, const ShowEntry& b) { return a.title > b.title; });
        BubbleSort(list, [](const ShowEntry& a, const ShowEntry& b) {
            return a.title == b.title && a.episodeTitle > b.episodeTitle;
        });
        break;
    case ShowOrder::Length:
        BubbleSort(list, [](const ShowEntry& a, const ShowEntry& b) {
            return LengthKey(a.totalSize) > LengthKey(b.totalSize);
        });
        break;
    case ShowOrder::Station:
        BubbleSort(list, [](const ShowEntry& a, const ShowEntry& b) { return a.station > b.station; });
        break;
    }
}

} // namespace vexlin::mainwin
