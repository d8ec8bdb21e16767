// The list reply grammar: records from a "<" to the line's end, tags written
// "<Name>:<value>", and the names made from an entry.
#include "desktop/net/ShowList.h"

#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "desktop/net/ClientReport.h"

namespace vexlin::net {

// Formats twice: the first pass only measures, the second fills a string of exactly that length. A
// formatting error gives an empty string.
std::string Format(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    // The measuring pass uses up `args`, so the second pass needs a copy taken before it.
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text(length > 0 ? size_t(length) : 0, '\0');
    // The extra byte is for the terminator, which lands on the one the string already holds past
    // its end.
    if (length > 0)
        std::vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    return text;
}

// Resets only the slots in use and leaves the vector at kCapacity elements, because ParseListReply
// indexes into it and never grows it.
void ShowList::clear()
{
    for (size_t i = 0; i < count; ++i)
        entries[i] = ShowEntry{};
    count = 0;
}

namespace {

// Ties a tag name to the ShowEntry member it fills, so ParseRecord can store a value without a
// branch for each field.
struct Tag {
    const char* name;
    std::string ShowEntry::*field;
};

// Compared by prefix in this order, so "Date" is tried before "Day".
constexpr Tag kTags[] = {
    {"Title", &ShowEntry::title},         {"EpisodeTitle", &ShowEntry::episodeTitle},
    {"Description", &ShowEntry::description}, {"TyStream", &ShowEntry::tyStream},
    {"TotalSize", &ShowEntry::totalSize}, {"Date", &ShowEntry::date},
    {"Day", &ShowEntry::day},             {"Year", &ShowEntry::year},
    {"Station", &ShowEntry::station},     {"FSID", &ShowEntry::fsid},
};

// "m/d/y" as three numbers of at least two digits (zero-padded); a value that is not three
// numbers is kept as it came.
std::string FormatYear(const std::string& value)
{
    // "3/7/2004" becomes "03/07/2004". Text after the third number is ignored, while a leading
    // blank makes the first conversion fail and returns the value unchanged.
    int numbers[3];
    const char* at = value.data();
    const char* end = value.data() + value.size();
    for (int i = 0; i < 3; ++i) {
        if (i > 0) {
            if (at == end || *at != '/')
                return value;
            ++at;
        }
        auto [next, error] = std::from_chars(at, end, numbers[i]);
        if (error != std::errc())
            return value;
        at = next;
    }
    return Format("%.2d/%.2d/%.2d", numbers[0], numbers[1], numbers[2]);
}

// One record: the text from a "<" up to (not including) its line feed.
ShowEntry ParseRecord(std::string_view record, ClientReport& report)
{
    // Fields whose tag is absent stay empty, and a repeated tag overwrites the earlier value.
    ShowEntry entry;
    size_t at = record.find('<');
    while (at != std::string_view::npos) {
        const std::string_view rest = record.substr(at + 1);
        const Tag* tag = nullptr;
        for (const Tag& known : kTags)
            if (rest.starts_with(known.name)) {
                tag = &known;
                break;
            }
        // The name runs to the first ">"; the value follows when that ">" is
        // the start of ">:<", and runs to the next ">".
        const size_t nameEnd = rest.find('>');
        std::string_view value;
        // Without a value the search resumes at the name's ">", or stops at the record's end when
        // there is none.
        size_t resume = nameEnd == std::string_view::npos ? record.size() : at + 1 + nameEnd;
        if (nameEnd != std::string_view::npos && rest.substr(nameEnd).starts_with(">:<")) {
            const size_t valueStart = nameEnd + 3;
            const size_t close = rest.find('>', valueStart);
            value = rest.substr(valueStart, close == std::string_view::npos ? std::string_view::npos
                                                                            : close - valueStart);
            // For "<Title>:<Nova>" at 0, nameEnd is 5, valueStart 8 and close 12, so the value is
            // "Nova" and resume is 13, its closing ">". Resuming past the value keeps a "<" inside
            // it from being read as a new tag.
            resume = at + 1 + valueStart + value.size();
        }
        if (tag) {
            // The part list loses its first character; the empty test is needed because substr(1)
            // on an empty view throws.
            std::string& field = entry.*(tag->field);
            if (tag->field == &ShowEntry::tyStream)
                field = value.empty() ? std::string() : std::string(value.substr(1));
            else if (tag->field == &ShowEntry::year)
                field = FormatYear(std::string(value));
            else
                field = std::string(value);
        } else {
            report.log(Format("Unknown tag <%s>\r\n", std::string(rest.substr(0, nameEnd)).c_str()));
            report.log(Format("\ttag data <%s>\r\n", std::string(value).c_str()));
        }
        at = record.find('<', resume);
    }
    return entry;
}

} // namespace

void ParseListReply(const std::string& reply, ShowList* list, ClientReport& report)
{
    // The reply is text: it ends at its first NUL.
    const std::string_view text(reply.c_str());
    size_t position = 0;
    for (;;) {
        const size_t start = text.find('<', position);
        if (start == std::string_view::npos)
            return;
        // A last record without a line feed runs to the end of the text.
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view record = text.substr(start, end - start);
        position = end < text.size() ? end + 1 : end;
        // Skipped before the capacity test, so such a line neither takes a slot nor sets off the
        // full message.
        if (record.find("Tcl created pool") != std::string_view::npos)
            continue;
        if (list->count == ShowList::kCapacity) {
            report.log(Format("The show list is full: only the first %zu recordings are kept.\r\n",
                              ShowList::kCapacity));
            return;
        }
        // The slot is filled and its list-box line added before the count goes up, so list-box
        // lines and table indexes grow in the same order.
        ShowEntry& entry = list->entries[list->count];
        entry = ParseRecord(record, report);
        report.addShowLine(ShowLine(entry));
        ++list->count;
    }
}

// Widths pad and precisions cut, so columns line up: a 40-byte title shows its first 30 bytes. The
// part list comes last because its length is not limited.
std::string ShowLine(const ShowEntry& entry)
{
    return Format("%5.5s %-3.3s %-30.30s  %-25.25s  %5.5sm  %s", entry.date.c_str(), entry.day.c_str(),
                  entry.title.c_str(), entry.episodeTitle.c_str(), entry.totalSize.c_str(),
                  entry.tyStream.c_str());
}

std::string make_show_label(const ShowEntry& entry, const NamingOptions& naming)
{
    std::string label = entry.title;
    if (!entry.episodeTitle.empty())
        label += (naming.useSpaces ? " - " : "-") + entry.episodeTitle;
    if (naming.useDay)
        label += "-" + entry.day;
    if (naming.useDate)
        label += "-" + entry.year;
    if (naming.useStation)
        label += "-" + entry.station;
    // A name that is empty or begins with a dot would make a hidden file
    // (".ty", ".hack.ty").
    if (label.empty())
        label = entry.fsid.empty() ? "Untitled" : "Untitled-" + entry.fsid;
    for (char& c : label) {
        if (c != '.')
            break;
        c = '-';
    }
    return sanitize_file_name(label);
}

std::string PrintableText(std::string_view text)
{
    std::string shown(text);
    for (char& c : shown) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 32 && c != '\r' && c != '\n' && c != '\t') || byte > 126)
            c = '?';
    }
    return shown;
}

std::string sanitize_file_name(std::string text)
{
    // strchr also matches the terminator of its own set, so the second test is what leaves a NUL
    // byte in the text unchanged.
    for (char& c : text)
        if (std::strchr("/\\:*?\"<>", c) && c != '\0')
            c = '-';
    return text;
}

} // namespace vexlin::net
