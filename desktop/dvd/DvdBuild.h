// Making a DVD file set from a laid-out DvdJob: the menu is drawn and saved
// as menu.bmp and overlay.bmp, then rasterpipe, mpeg2enc, subpack and our
// dvdauthor front run one after another in the DVD directory, each command
// of the authoring logged to make.sh. Everything that needs a window (the
// questions and boxes, the progress list, drawing the menu, the message
// processing while a tool runs) goes through BuildHost, so the dialog and
// the console program drive the same build.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "desktop/dvd/DvdJob.h"
#include "desktop/dvd/MenuRender.h"

namespace vexlin::dvd {

class BuildHost {
public:
    virtual ~BuildHost() = default;
    // A message box; `buttons` and the answer are ui::box:: and
    // ui::result:: values. Every box is a warning box.
    virtual int messageBox(const std::string& text, const std::string& caption, uint32_t buttons) = 0;
    // The progress list: opened with its items, each advance removes the
    // first item, close ends it.
    virtual void progressOpen(const std::vector<std::string>& items) = 0;
    virtual void progressAdvance() = 0;
    virtual void progressClose() = 0;
    // Draws the menu of `job` in `mode` (never Preview here) and saves it
    // into the DVD directory: "menu.bmp" for Menu, "overlay.bmp" for
    // Overlay. Sets each element's buttonRect. False when the picture could
    // not be saved (the host has said why).
    virtual bool drawMenu(DvdJob& job, MenuMode mode) = 0;
    // Called about every 100 ms while a tool runs (the window's message
    // processing).
    virtual void processMessages() = 0;
    // Where rasterpipe, subpack and dvdauthor are, and where mpeg2enc is
    // looked for before PATH: the program directory.
    virtual std::string toolFolder() const = 0;
    // The "Show DOS Window" option: tools write to our own standard output
    // and error instead of into the collected tail shown when one fails.
    virtual bool showToolOutput() const = 0;
};

// The DVD directory as the build uses it: trailing "/" removed.
std::string BuildDirectory(const std::string& dvdDirectory);

// The check before drawing (messages with the caption "Vexlin IFO Menu"),
// then the drawing in `mode` through the host. `warnElements` gives the one
// warning about an unused VOB or an unnamed element (the first drawing of
// a build). Normalises job.dvdDirectory. Returns whether drawing went on
// and succeeded. The dialog stores its fields (title, fonts, directory)
// into the job and DVDDIR before calling.
bool checkMenu(DvdJob& job, MenuMode mode, BuildHost& host, bool warnElements);

// The "Make IFO" command. Returns 0 after "DVD successfully created!",
// -1 when the build ended early (the host was told why).
int buildDvd(DvdJob& job, BuildHost& host);

struct ToolRun {
    bool started = false;
    int exitCode = -1; // when it exited
    int signal = 0;    // the signal that ended it, 0 when it exited
    std::string error; // why it did not start
    std::string outputTail;
    bool succeeded() const { return started && signal == 0 && exitCode == 0; }
};

// Starts args[0] (a path) with `args` as its argument vector, no shell,
// standard input from /dev/null; waits for it, calling `whileWaiting`
// about every 100 ms. With `showOutput` off the tool's standard output and
// error are collected (the last 4 KiB kept) rather than shown.
ToolRun runTool(const std::vector<std::string>& args, const std::function<void()>& whileWaiting, bool showOutput);

// The chapter times of `vobPath` for dvdauthor in the chapter mode of
// `element`: ",%lu" for each from "<vobPath>.chp"; "" when there is none.
std::string chapterList(const std::string& vobPath, const MenuElement& element);

// Removes an earlier file set from `dvdDirectory` (make.sh, menu.bmp,
// menu.m2v, menu.mpg, menu.yuv, overlay.bmp; VIDEO_TS emptied, kept).
// Returns 0, or -1 after a message through `host` (caption "Vexlin DVD
// Cleanup") or on standard output.
int cleanDvdDirectory(const std::string& dvdDirectory, BuildHost& host);

// One argument as the shell reads it back unchanged; the command log's
// lines are arguments joined by blanks.
std::string ShellQuote(const std::string& argument);
std::string ShellCommandLine(const std::vector<std::string>& args);

// The dvdauthor front's two command lines, as argument vectors.
std::vector<std::string> TitleSetCommand(const std::string& dvdauthor, const DvdJob& job, const MenuElement& element);
std::vector<std::string> MenuCommand(const std::string& dvdauthor, const DvdJob& job);

} // namespace vexlin::dvd
