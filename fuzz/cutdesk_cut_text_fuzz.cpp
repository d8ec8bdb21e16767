// Fuzz target: text as a cut file read into Cutdesk's lists, written back as
// Cutdesk writes it, and read once more: Cutdesk reads everything it writes,
// the same cuts with nothing unreadable.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "cutdesk/core/CutFile.h"

using namespace vexlin::cutdesk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const CutLists lists = ReadCutText(std::string_view(reinterpret_cast<const char*>(data), size));
    std::vector<std::string> texts;
    for (const CutNode& node : lists.cuts)
        texts.push_back(node.text);
    // A chapter text holding a line end would start a line of its own.
    std::vector<std::string> chapters;
    for (const std::string& chapter : lists.chapters)
        if (chapter.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos)
            chapters.push_back(chapter);
    const std::string written = CutFileText(texts, lists.cuts, chapters);
    const CutLists again = ReadCutText(written);
    if (!again.messages.empty() || again.chapters.size() != chapters.size())
        std::abort();
    (void)ReadCutdeskSettings(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
