// How the recording server client reports back: the desktop program posts
// these to its main window, the tests record them.
#pragma once

#include <cstdint>
#include <string>

namespace vexlin::net {

class ClientReport {
public:
    virtual ~ClientReport() = default;
    virtual void log(const std::string& text) = 0;        // appended to the main window's log
    virtual void status(const std::string& text) = 0;     // replaces the status line
    virtual void clearShowLines() = 0;                    // empties the list box
    virtual void addShowLine(const std::string& line) = 0; // one list box line
    virtual void warning(const std::string& text) = 0;    // a warning box
    virtual void refreshFreeSpace() = 0;                  // the download drive's free space changed
    // A transfer's running total, at each whole MiB.
    virtual void progress(uint64_t bytes) = 0;
};

} // namespace vexlin::net
