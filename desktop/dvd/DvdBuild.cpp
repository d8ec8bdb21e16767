// The "Make IFO" command: the menu check and drawing, then the tools one
// after another, every exit status checked, every authoring command logged
// to make.sh.
#include "desktop/dvd/DvdBuild.h"

#include "engine/core/ChildProcess.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <fstream>

namespace vexlin::dvd {

namespace {

const char kCheckCaption[] = "Vexlin IFO Menu";
const char kBuildCaption[] = "Vexlin";

// stat follows symbolic links, so a link to a directory counts as one.
bool IsDirectory(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool Exists(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

// The last lines a failed tool wrote, for its message.
std::string LastLines(const std::string& output, int count)
{
    // Line ends at the very end are dropped first, so they don't count as lines. "a\nb\nc\n" with
    // count 2 ends after "c", walks back over two line feeds and gives "b\nc"; with fewer lines
    // than count the whole text is returned.
    size_t at = output.size();
    while (at > 0 && (output[at - 1] == '\n' || output[at - 1] == '\r'))
        --at;
    size_t end = at;
    for (int lines = 0; at > 0; --at) {
        if (output[at - 1] == '\n' && ++lines == count)
            break;
    }
    return output.substr(at, end - at);
}

// One build in progress: the host, the directories and the log.
class Build {
public:
    // dir_ gets the same form that checkMenu later writes back into the job, so paths made from
    // either one agree.
    Build(DvdJob& job, BuildHost& host) : job_(job), host_(host), dir_(BuildDirectory(job.dvdDirectory)) {}

    int run();

private:
    // Closes the progress list before the box comes up, and returns false so that a caller can end
    // with "return fail(...)".
    bool fail(const std::string& text)
    {
        host_.progressClose();
        host_.messageBox(text, kBuildCaption, ui::box::Ok);
        return false;
    }
    // Runs one step; `notStarted` is the step's message when the program
    // cannot be started.
    bool step(const std::string& name, const std::vector<std::string>& args, const std::string& notStarted);
    bool logCommand(const std::vector<std::string>& args);

    DvdJob& job_;
    BuildHost& host_;
    std::string dir_;
};

bool Build::step(const std::string& name, const std::vector<std::string>& args, const std::string& notStarted)
{
    // The host's message processing runs inside this call, so the window stays alive while the
    // step itself blocks until the tool has ended.
    ToolRun run = runTool(args, [this] { host_.processMessages(); }, host_.showToolOutput());
    if (!run.started)
        return fail(notStarted);
    if (run.succeeded())
        return true;
    char text[512];
    // A tool ended by a signal has no exit status (exitCode is still -1), so the signal is looked
    // at first.
    if (run.signal != 0)
        std::snprintf(text, sizeof text, "%s was ended by signal %d.\nThe DVD was not created.\n", name.c_str(),
                      run.signal);
    else
        std::snprintf(text, sizeof text, "%s failed with exit status %d.\nThe DVD was not created.\n", name.c_str(),
                      run.exitCode);
    std::string message = text;
    // The tail is empty when the tool wrote nothing or when its output was shown directly; the
    // message then has just the first two lines.
    if (!run.outputTail.empty())
        message += "\n" + LastLines(run.outputTail, 8) + "\n";
    return fail(message);
}

bool Build::logCommand(const std::vector<std::string>& args)
{
    const std::string path = dir_ + "/make.sh";
    // Must be asked before the stream opens, because opening for append creates the file.
    const bool fresh = !Exists(path);
    std::ofstream out(path, std::ios::app | std::ios::binary);
    if (fresh && out) {
        // Run again, the script makes the same VIDEO_TS: dvdauthor adds
        // title sets to those it finds, so it starts from none.
        out << "#!/bin/sh\n# The DVD authoring of this directory; run it again to rebuild VIDEO_TS.\nset -e\n"
            << "rm -rf " << ShellQuote(dir_ + "/VIDEO_TS") << "\n";
    }
    // Logged before the command runs, so make.sh also holds the command that failed.
    out << ShellCommandLine(args) << "\n";
    // Closed before the test: buffered text may reach the disk only now, and a full disk would
    // otherwise go unnoticed.
    out.close();
    if (!out) {
        fail("Error writing " + path + "\nThe DVD was not created.\n");
        return false;
    }
    if (fresh)
        chmod(path.c_str(), 0755);
    return true;
}

int Build::run()
{
    // menu.bmp is the mark of an earlier build. Any answer but Yes ends the build with the
    // directory untouched.
    if (Exists(dir_ + "/menu.bmp")) {
        int answer = host_.messageBox("Sorry... There are already files in that DVD output directly.\r\n\r\nDo you "
                                      "want to Erase the entire fileset in that DVD directory?\n",
                                      "Vexlin DVD Data Present", ui::box::YesNoCancel);
        if (answer != ui::result::Yes)
            return -1;
        if (cleanDvdDirectory(dir_, host_) != 0)
            return -1;
        usleep(10000);
    }

    // One item for each progressAdvance below: the first covers drawing and the three menu tools,
    // then one for each title set, then the menu. Two elements with VOBs give four items and four
    // advances. The condition in this loop has to stay the same as in the title set loop, or the
    // list gets out of step.
    std::vector<std::string> items{"Menu BMP"};
    for (const MenuElement& element : job_.elements)
        if (element.vob >= 0 && element.vob < static_cast<int>(job_.vobs.size()))
            items.push_back(job_.vobs[element.vob]);
    items.push_back("Create Menu");
    host_.progressOpen(items);

    // Only the first call warns about elements, so the user sees a warning once and not again for
    // the overlay. The reason for a failure has already been shown, so nothing but the list is
    // left to close.
    if (!checkMenu(job_, MenuMode::Menu, host_, true) || !checkMenu(job_, MenuMode::Overlay, host_, false)) {
        host_.progressClose();
        return -1;
    }

    const std::string tools = host_.toolFolder();
    if (!step("Rasterpipe", {tools + "/rasterpipe", dir_ + "/menu.bmp", dir_ + "/menu.yuv"},
              "There was an error running Rasterpipe...\nPlease check the directories for the .EXE and the menu.bmp "
              "file.\n"))
        return -1;

    std::string mpeg2enc = FindHelperProgram(tools, "mpeg2enc");
    if (mpeg2enc.empty())
        mpeg2enc = tools + "/mpeg2enc"; // not there: its start fails with the step's message
    if (!step("mpeg2enc",
              {mpeg2enc, "-q", std::to_string(job_.quality), "-f", "8", "-o", dir_ + "/menu.m2v", dir_ + "/menu.yuv"},
              "There was an error running mpg2enc...\nPlease check the directories for the .EXE.\n"))
        return -1;

    // Joins the encoded picture and the overlay into menu.mpg, the file MenuCommand gives to
    // dvdauthor.
    if (!step("Subpack", {tools + "/subpack", dir_ + "/menu.m2v", dir_ + "/overlay.bmp", dir_ + "/menu.mpg"},
              "There was an error running Subpack...\nPlease check the directories for the .EXE and the menu.bmp "
              "file.\n"))
        return -1;
    host_.progressAdvance();

    const std::string dvdauthor = tools + "/dvdauthor";
    for (const MenuElement& element : job_.elements) {
        // TitleSetCommand indexes job_.vobs without a check of its own; this line keeps a bad
        // index away from it.
        if (element.vob < 0 || element.vob >= static_cast<int>(job_.vobs.size()))
            continue;
        std::vector<std::string> args = TitleSetCommand(dvdauthor, job_, element);
        if (!logCommand(args) ||
            !step("DVDAuthor", args, "There was an error running DVDAuthor...\nPlease check the directories and "
                                     "libraries for it.\n"))
            return -1;
        host_.progressAdvance();
    }

    // Built only now: the buttons refer to title sets by number, and those exist once the loop
    // above is through.
    std::vector<std::string> args = MenuCommand(dvdauthor, job_);
    if (!logCommand(args) || !step("DVDAuthor -T", args,
                                   "There was an error running DVDAuthor -T...\nThe program was found it just didn't "
                                   "work.\nCheck the output file log!!!"))
        return -1;
    host_.progressAdvance();
    host_.progressClose();
    host_.messageBox("DVD successfully created!\n", kBuildCaption, ui::box::Ok);
    return 0;
}

} // namespace

std::string BuildDirectory(const std::string& dvdDirectory)
{
    std::string dir = dvdDirectory;
    // Takes off one slash at most and leaves the root alone: "/dvd/" gives "/dvd", "/" stays "/",
    // and an empty path stays empty.
    if (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    return dir;
}

bool checkMenu(DvdJob& job, MenuMode mode, BuildHost& host, bool warnElements)
{
    // Written back into the job, so the host draws into the same directory that is tested here.
    job.dvdDirectory = BuildDirectory(job.dvdDirectory);
    if (job.dvdDirectory.empty() || !IsDirectory(job.dvdDirectory)) {
        host.messageBox("Destination directory does not exist!", kCheckCaption, ui::box::Ok);
        return false;
    }
    // A loaded background picture is enough without a title.
    if (job.header.title.empty() && !job.header.background.loaded) {
        host.messageBox("Menu must have a title!", kCheckCaption, ui::box::Ok);
        return false;
    }
    // These are warnings only: drawing goes on after the box. The loop stops at the first element
    // that gives cause, so there is one box at most.
    if (warnElements && mode == MenuMode::Menu) {
        for (const MenuElement& element : job.elements) {
            if (element.vob < 0) {
                host.messageBox("There is currently an unused VOB!", kCheckCaption, ui::box::Ok);
                break;
            }
            if (element.title.rfind("Menu Element", 0) == 0) {
                host.messageBox("There is currently an unnamed Menu element!", kCheckCaption, ui::box::Ok);
                break;
            }
        }
    }
    return host.drawMenu(job, mode);
}

int buildDvd(DvdJob& job, BuildHost& host)
{
    return Build(job, host).run();
}

std::string chapterList(const std::string& vobPath, const MenuElement& element)
{
    std::ifstream in(vobPath + ".chp", std::ios::binary);
    if (!in)
        return "";
    // Reads "h:m:s.ms" into whole seconds; the part after the point must be there but is dropped.
    // The separators are read as fields of their own, so a full match counts seven: "00:05:30.250"
    // gives 330.
    auto seconds = [](const std::string& text) -> unsigned long {
        int h, m, s, ms;
        char c1[2], c2[2], c3[2];
        if (std::sscanf(text.c_str(), "%d%1[:]%d%1[:]%d%1[.]%d", &h, c1, &m, c2, &s, c3, &ms) != 7)
            return 4294967295ul; // -1 as an unsigned 32-bit count
        return static_cast<uint32_t>(h * 3600 + m * 60 + s);
    };
    std::string list;
    std::string line;
    while (std::getline(in, line)) {
        if (line.size() > 254)
            line.resize(254);
        // The keys compared below are six characters long with their blank, which is why the time
        // starts at position 6.
        auto starts = [&line](const char* key) { return line.rfind(key, 0) == 0; };
        switch (element.chapterMode) {
        case 0:
            if (starts("CHAP: ") || starts("CHP2: "))
                list += "," + std::to_string(seconds(line.substr(6)));
            break;
        case 1:
            // The test for more than zero minutes also keeps the loop below from running forever
            // on a step of 0.
            if (starts("STOP: ") && element.chapterMinutes > 0) {
                // An unreadable total would give a chapter every N minutes
                // for 136 years.
                const unsigned long total = seconds(line.substr(6));
                // Leaves the switch, not the loop: the lines after this one are still read.
                if (total == 4294967295ul)
                    break;
                const unsigned long every = static_cast<unsigned long>(element.chapterMinutes) * 60;
                // Starts one step in and stays below the total, so no chapter falls on the start
                // or the very end. Five minutes and a total of 720 seconds give ",300,600".
                for (unsigned long at = every; at < total; at += every)
                    list += "," + std::to_string(at);
            }
            break;
        case 2:
            if (starts("CHP2: "))
                list += "," + std::to_string(seconds(line.substr(6)));
            break;
        default:
            break;
        }
    }
    return list;
}

std::string ShellQuote(const std::string& argument)
{
    static const char kPlain[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-./,=+:@%";
    // An argument of plain characters stays readable in the log. An empty one has to be quoted, or
    // it would vanish from the command line.
    if (!argument.empty() && argument.find_first_not_of(kPlain) == std::string::npos)
        return argument;
    std::string quoted = "'";
    for (char c : argument) {
        // Nothing can be escaped inside single quotes, so the quote is closed, an escaped one
        // added and a new one opened: it's becomes 'it'\''s'.
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

std::string ShellCommandLine(const std::vector<std::string>& args)
{
    std::string line;
    for (const std::string& arg : args) {
        if (!line.empty())
            line += ' ';
        line += ShellQuote(arg);
    }
    return line;
}

std::vector<std::string> TitleSetCommand(const std::string& dvdauthor, const DvdJob& job, const MenuElement& element)
{
    const std::string dir = BuildDirectory(job.dvdDirectory);
    // The caller must have checked that element.vob is a valid index.
    const std::string& vob = job.vobs[element.vob];
    // Each -c0 option stands before the file it belongs to. With chapters at 300 and 600 it reads
    // "-c0,300,600", and without a chapter file just "-c0".
    std::vector<std::string> args{dvdauthor,    "-o", dir, "--title", "-c0" + chapterList(vob, element),
                                  "--instructions", "post=vmgm", "--file=" + vob};
    const std::string& extras = element.extraVobs;
    size_t at = 0;
    while (at < extras.size()) {
        size_t bar = extras.find('|', at);
        // The last path may lack its bar; it then runs to the end of the text.
        if (bar == std::string::npos)
            bar = extras.size();
        // Skips empty entries: "a.vob||b.vob|" adds two files, each with its own chapter option in
        // front.
        if (bar > at) {
            const std::string extra = extras.substr(at, bar - at);
            args.push_back("-c0" + chapterList(extra, element));
            args.push_back("--file=" + extra);
        }
        at = bar + 1;
    }
    return args;
}

std::vector<std::string> MenuCommand(const std::string& dvdauthor, const DvdJob& job)
{
    const std::string dir = BuildDirectory(job.dvdDirectory);
    std::vector<std::string> args{dvdauthor, "-o", dir, "-T", "--menu"};
    // Title sets are numbered in the order they were made: elements without
    // a VOB made none.
    int titleSet = 0;
    for (const MenuElement& element : job.elements) {
        // Has to skip the same elements as the title set loop in Build::run, or buttons would lead
        // to the wrong title set.
        if (element.vob < 0 || element.vob >= static_cast<int>(job.vobs.size()))
            continue;
        // Set by the host while drawing, so this function is of use only after checkMenu has
        // succeeded. A rectangle from 100,50 to 300,90 on the first element gives
        // "99x49-301x91,vts1".
        const ui::Rect& r = element.buttonRect;
        char button[96];
        // Widened by a pixel, but kept on the 720 x 480 picture.
        std::snprintf(button, sizeof button, "%dx%d-%dx%d,vts%d", std::max(r.left - 1, 0), std::max(r.top - 1, 0),
                      std::min(r.right + 1, kMenuWidth), std::min(r.bottom + 1, kMenuHeight), ++titleSet);
        args.push_back("--button");
        args.push_back(button);
    }
    args.push_back("--file=" + dir + "/menu.mpg");
    return args;
}

} // namespace vexlin::dvd
