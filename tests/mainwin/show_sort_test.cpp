// The "Group By" orders of the show list: their keys and their edge cases.
#include <gtest/gtest.h>

#include "desktop/mainwin/MainWindow.h"

namespace vexlin::mainwin {
namespace {

using Lines = std::vector<std::string>;

net::ShowEntry Entry(std::string title, std::string episode = "", std::string year = "", std::string day = "",
                     std::string size = "", std::string station = "") {
    net::ShowEntry e;
    e.title = std::move(title);
    e.episodeTitle = std::move(episode);
    e.year = std::move(year);
    e.day = std::move(day);
    e.totalSize = std::move(size);
    e.station = std::move(station);
    return e;
}

// The "title/episode" of each entry, after sorting.
Lines Sorted(std::vector<net::ShowEntry> entries, ShowOrder order) {
    net::ShowList list;
    for (size_t i = 0; i < entries.size(); ++i) list.entries[i] = entries[i];
    list.count = entries.size();
    SortShows(list, order);
    Lines out;
    for (size_t i = 0; i < list.count; ++i)
        out.push_back(list.entries[i].title + (list.entries[i].episodeTitle.empty() ? "" : "/" + list.entries[i].episodeTitle));
    // The slots after the count are left alone.
    EXPECT_TRUE(list.entries[list.count].title.empty());
    return out;
}

TEST(ShowSort, Keys) {
    EXPECT_EQ(DateKey("01/05/04"), 31 + 5 + 4000);
    EXPECT_EQ(DateKey("12/31/03"), 372 + 31 + 3000);
    EXPECT_EQ(DateKey(""), 0);
    EXPECT_EQ(DateKey("7"), 217);       // the numbers that are missing count 0
    EXPECT_EQ(DateKey("1/2/x"), 33);
    EXPECT_EQ(DayKey("Sun"), 1);
    EXPECT_EQ(DayKey("Sat"), 7);
    EXPECT_EQ(DayKey("sun"), 1);        // not a day: with Sunday
    EXPECT_EQ(DayKey("Saturday"), 1);
    EXPECT_EQ(LengthKey("1800"), 1800);
    EXPECT_EQ(LengthKey("4294967295"), 4294967295);
    EXPECT_EQ(LengthKey("12 MB"), 12);
    EXPECT_EQ(LengthKey("big"), 0);
    EXPECT_EQ(LengthKey("99999999999999999999999"), INT64_MAX);
}

TEST(ShowSort, EveryOrderWithItsEdgeCases) {
    const std::vector<net::ShowEntry> dated = {Entry("New", "", "01/05/04"), Entry("Old", "", "12/31/03"),
                                               Entry("Same", "", "01/05/04")};
    EXPECT_EQ(Sorted(dated, ShowOrder::DateAscending), (Lines{"Old", "New", "Same"}));
    // Equal keys keep their order in both directions.
    EXPECT_EQ(Sorted(dated, ShowOrder::DateDescending), (Lines{"New", "Same", "Old"}));

    const std::vector<net::ShowEntry> days = {Entry("Sat", "", "", "Sat"), Entry("Lower", "", "", "sun"),
                                              Entry("Mon", "", "", "Mon"), Entry("Sun", "", "", "Sun"),
                                              Entry("None", "", "", "")};
    EXPECT_EQ(Sorted(days, ShowOrder::DayOfWeek), (Lines{"Lower", "Sun", "None", "Mon", "Sat"}));

    const std::vector<net::ShowEntry> titles = {Entry("b"), Entry("B"), Entry("\xc3\xa9t\xc3\xa9"), Entry("a"),
                                                Entry("B", "second")};
    // Byte order: capitals before small letters, bytes above 127 last.
    EXPECT_EQ(Sorted(titles, ShowOrder::Title), (Lines{"B", "B/second", "a", "b", "\xc3\xa9t\xc3\xa9"}));

    const std::vector<net::ShowEntry> episodes = {Entry("News", "Zulu"), Entry("Cooking", "Pasta"),
                                                  Entry("News", "Alpha"), Entry("Cooking", "Bread"),
                                                  Entry("Alpha", "Zzz"), Entry("News", "")};
    // Shows stay together, each in episode order; the episode never pulls
    // an entry into another show.
    EXPECT_EQ(Sorted(episodes, ShowOrder::EpisodeTitle),
              (Lines{"Alpha/Zzz", "Cooking/Bread", "Cooking/Pasta", "News", "News/Alpha", "News/Zulu"}));

    const std::vector<net::ShowEntry> sizes = {Entry("Big", "", "", "", "4294967295"), Entry("Ten", "", "", "", "10"),
                                               Entry("Nine", "", "", "", "9"), Entry("Empty")};
    EXPECT_EQ(Sorted(sizes, ShowOrder::Length), (Lines{"Empty", "Nine", "Ten", "Big"}));

    const std::vector<net::ShowEntry> stations = {Entry("1", "", "", "", "", "KTVU"), Entry("2", "", "", "", "", "ABC"),
                                                  Entry("3", "", "", "", "", "KTVU"), Entry("4", "", "", "", "", "")};
    EXPECT_EQ(Sorted(stations, ShowOrder::Station), (Lines{"4", "2", "1", "3"}));
}

TEST(ShowSort, AFullTableInReverseOrder) {
    net::ShowList list;
    for (size_t i = 0; i < list.entries.size(); ++i) list.entries[i] = Entry(net::Format("%04zu", 2047 - i));
    list.count = list.entries.size();
    SortShows(list, ShowOrder::Title);
    for (size_t i = 0; i < list.count; ++i) ASSERT_EQ(list.entries[i].title, net::Format("%04zu", i));
}

} // namespace
} // namespace vexlin::mainwin
