// The options a program's -h text lists and the options a manual page's
// OPTIONS section documents, read the same way from both, so that the two
// can be compared as sets.
#pragma once

#include <algorithm>
#include <cctype>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace vexlin::test {

// "-x" and "--long-name" tokens that start where a word may start.
inline void AddOptionTokens(const std::string& text, std::set<std::string>* options)
{
    static const std::regex token(R"((^|[\s,\[|(])(--?[A-Za-z][A-Za-z0-9-]*))");
    for (std::sregex_iterator it(text.begin(), text.end(), token), end; it != end; ++it)
        options->insert((*it)[2].str());
}

inline std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// The options of a usage text: every option of a synopsis line (a line
// that names the program first, after an optional "usage:"), and the
// option that opens a line of the option list with its ", "-joined
// aliases ("  -h, --help  this text", "    -j# Jump ..."). An option only
// named inside a sentence ("written by kelpo -k") is not one of them.
inline std::set<std::string> OptionsOfHelp(const std::string& help, const std::string& program)
{
    static const std::regex usagePrefix(R"(^\s*(usage:)?\s*)", std::regex::icase);
    static const std::regex listed(R"(^\s*(--?[A-Za-z][A-Za-z0-9-]*))");
    static const std::regex alias(R"(^[^\s,]*,\s*(--?[A-Za-z][A-Za-z0-9-]*))");
    std::set<std::string> options;
    std::istringstream lines(help);
    for (std::string line; std::getline(lines, line);) {
        const std::string rest = std::regex_replace(line, usagePrefix, "", std::regex_constants::format_first_only);
        const std::string firstWord = rest.substr(0, rest.find_first_of(" \t"));
        if (!firstWord.empty() && Lower(firstWord) == Lower(program)) {
            AddOptionTokens(rest.substr(firstWord.size()), &options);
            continue;
        }
        std::smatch match;
        std::string tail = line;
        if (!std::regex_search(tail, match, listed))
            continue;
        options.insert(match[1].str());
        tail = match.suffix();
        while (std::regex_search(tail, match, alias)) {
            options.insert(match[1].str());
            tail = match.suffix();
        }
    }
    return options;
}

// The roff text of a tag line as words: the font macro name, quotes,
// font changes and "\&" gone, "\-" a plain hyphen.
inline std::string PlainTag(std::string tag)
{
    tag = std::regex_replace(tag, std::regex(R"(^\.[A-Z]{1,2}\s+)"), "");
    tag = std::regex_replace(tag, std::regex(R"(\\f(\[[^\]]*\]|\(..|.))"), "");
    tag = std::regex_replace(tag, std::regex(R"(\\&)"), "");
    tag = std::regex_replace(tag, std::regex(R"(\\-)"), "-");
    tag.erase(std::remove(tag.begin(), tag.end(), '"'), tag.end());
    return tag;
}

// The options a manual page documents: the tags of the .TP paragraphs of
// its OPTIONS section (its .SS subsections included). `found` tells
// whether the page has the section at all.
inline std::set<std::string> OptionsOfPage(const std::string& roff, bool* found)
{
    std::set<std::string> options;
    *found = false;
    bool inOptions = false, tagNext = false;
    std::istringstream lines(roff);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(".SH", 0) == 0) {
            inOptions = PlainTag(line) == "OPTIONS";
            *found = *found || inOptions;
            tagNext = false;
        } else if (inOptions && tagNext) {
            AddOptionTokens(PlainTag(line), &options);
            tagNext = false;
        } else if (inOptions && (line == ".TP" || line.rfind(".TP ", 0) == 0)) {
            tagNext = true;
        }
    }
    return options;
}

// "-a -b" from {"-a", "-b"}.
inline std::string Joined(const std::set<std::string>& options)
{
    std::string text;
    for (const std::string& option : options)
        text += (text.empty() ? "" : " ") + option;
    return text;
}

} // namespace vexlin::test
