#include "desktop/dvd/MenuMessages.h"

#include <cstdio>

namespace vexlin::dvd {

void PrintMenuMessage(MessageChannel channel, const std::string& text) {
    FILE* out = channel == MessageChannel::Error ? stderr : stdout;
    fputs(text.c_str(), out);
    // A box's text has no line end of its own.
    if (channel == MessageChannel::Box && (text.empty() || text.back() != '\n')) fputc('\n', out);
    fflush(out);
}

} // namespace vexlin::dvd
