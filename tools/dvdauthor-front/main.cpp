// dvdauthor (our front): takes the DVD build's two command lines and does
// them with the system's dvdauthor through its XML control file.
//   dvdauthor -o DIR --title -c0,S,... --instructions post=vmgm --file=VOB
//             [-c0,S,... --file=VOB]...
//       adds one title set (one title, a cell per VOB, the chapters at the
//       seconds given) whose title goes back to the menu when it ends;
//   dvdauthor -o DIR -T --menu [--button LxT-RxB,vtsN]... --file=MENU.mpg
//       writes the table of contents with the menu: MENU.mpg (Subpack's
//       stream) with the buttons added, button i playing title set N.
#include "MenuButtons.h"

#include "engine/core/ChildProcess.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using vexlin::front::MenuButton;

namespace {

// Turns either accepted command line into an XML control document and hands it to the system
// program as a child process. main checks the leading words and passes the rest to TitleSet or
// Menu, which check their arguments before anything is written in the output directory and then
// end in RunDvdauthor. They share one result convention: 0 is done, 1 is a failure already
// reported on stderr, and -1 is a wrong argument shape, for which main prints the usage. Temporary
// files are local ScratchFile objects, so they exist while the child runs and go when the function
// returns.
const char kUsage[] =
    "usage: dvdauthor -o DIR --title -c0[,SECONDS...] --instructions post=vmgm --file=VOB [-c0[,...] --file=VOB]...\n"
    "       dvdauthor -o DIR -T --menu [--button LxT-RxB,vtsN]... --file=MENU.mpg\n";

const char* SystemDvdauthor()
{
    const char* path = std::getenv("VEXLIN_SYSTEM_DVDAUTHOR");
    return path != nullptr && *path != '\0' ? path : "/usr/bin/dvdauthor";
}

// Escapes text for a double-quoted XML attribute. Tab, line feed and carriage return become
// character references because an XML parser turns the literal characters into spaces inside an
// attribute, and a path holding one would then name another file.
std::string Xml(const std::string& text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        case '\t': out += "&#9;"; break;
        case '\n': out += "&#10;"; break;
        case '\r': out += "&#13;"; break;
        default: out += c;
        }
    }
    return out;
}

// Searching backwards from position 0 can match only at the very start, so the rest of the text is
// not scanned.
bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// "0,300,600": whole seconds, the first 0.
bool ChapterSeconds(const std::string& list)
{
    // Refusing a leading comma here also keeps list[i - 1] below in range, since it is read only
    // when list[i] is a comma.
    if (list.empty() || list.front() == ',' || list.back() == ',')
        return false;
    // A comma may not follow another comma: "0,300" passes, "0,,300" and "0, 300" do not. As only
    // digits and commas get through, TitleSet can put the list into the XML without escaping it.
    for (size_t i = 0; i < list.size(); ++i)
        if (!(list[i] >= '0' && list[i] <= '9') && !(list[i] == ',' && list[i - 1] != ','))
            return false;
    return true;
}

// Appends the file to `bytes`, which may hold a part of it when the result is false.
bool ReadAll(const std::string& path, std::vector<uint8_t>& bytes)
{
    FILE* in = std::fopen(path.c_str(), "rb");
    if (in == nullptr)
        return false;
    uint8_t buffer[65536];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, in)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + got);
    // fread returns 0 both at the end of the file and on an error; only ferror tells them apart,
    // and it has to be asked before the stream is closed.
    const bool ok = !std::ferror(in);
    std::fclose(in);
    return ok;
}

// A file beside the DVD's own that the front removes again.
class ScratchFile {
public:
    ScratchFile(const std::string& dir, const char* suffix)
    {
        std::string pattern = dir + "/.dvdauthor-front-XXXXXX" + suffix;
        // mkstemps overwrites the six X characters in place, so it needs a writable,
        // NUL-terminated copy of the pattern, and the suffix length to find them.
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        fd_ = mkstemps(name.data(), static_cast<int>(std::strlen(suffix)));
        if (fd_ >= 0)
            path_ = name.data();
    }
    ~ScratchFile()
    {
        if (fd_ >= 0) {
            close(fd_);
            unlink(path_.c_str());
        }
    }
    bool ok() const { return fd_ >= 0; }
    const std::string& path() const { return path_; }
    // Writes straight to the descriptor with no buffer in between, so a child that opens path()
    // afterwards sees the bytes although the file is still open here.
    bool write(const void* data, size_t size)
    {
        const char* at = static_cast<const char*>(data);
        // One write call may take fewer bytes than offered, so the loop goes on from where it
        // stopped; a size of 0 succeeds at once.
        while (size > 0) {
            ssize_t put = ::write(fd_, at, size);
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0)
                return false;
            at += put;
            size -= static_cast<size_t>(put);
        }
        return true;
    }
    bool write(const std::string& text) { return write(text.data(), text.size()); }

private:
    int fd_ = -1;
    std::string path_;
};

// Returns 0 or 1 and never -1, so a failure of the child does not bring up the usage text.
int RunDvdauthor(const std::string& dir, const std::string& xml)
{
    ScratchFile control(dir, ".xml");
    if (!control.ok() || !control.write(xml)) {
        std::fprintf(stderr, "dvdauthor: cannot write the control file in %s: %s\n", dir.c_str(),
                     std::strerror(errno));
        return 1;
    }
    // The child gets only the path of the control file, so `control` has to stay in scope until
    // this call is over.
    vexlin::ChildRun run = vexlin::RunAttachedProgram({SystemDvdauthor(), "-x", control.path()});
    if (!run.started) {
        std::fprintf(stderr, "dvdauthor: cannot start %s: %s\n", SystemDvdauthor(), run.error.c_str());
        return 1;
    }
    if (!run.succeeded()) {
        std::fprintf(stderr, "dvdauthor: %s failed (exit status %d, signal %d)\n", SystemDvdauthor(), run.exitCode,
                     run.signal);
        return 1;
    }
    return 0;
}

// Returns -1 when the arguments are out of shape, and 1 when the shape is right but a value is
// refused. The XML is built only after all pairs have passed.
int TitleSet(const std::string& dir, const std::vector<std::string>& args)
{
    // args: -c.. --instructions post=vmgm --file=.. [-c.. --file=..]...
    if (args.size() < 4 || args[1] != "--instructions" || args[2] != "post=vmgm")
        return -1;
    // The first cell's chapters and VOB sit on either side of the
    // instructions; the others follow as pairs.
    std::vector<std::pair<std::string, std::string>> pairs{{args[0], args[3]}};
    // What follows the first four arguments must pair up: six arguments give two cells, five leave
    // one over.
    if ((args.size() - 4) % 2 != 0)
        return -1;
    for (size_t i = 4; i < args.size(); i += 2)
        pairs.emplace_back(args[i], args[i + 1]);
    std::vector<std::pair<std::string, std::string>> cells; // chapters, VOB
    for (const auto& [chapterArg, fileArg] : pairs) {
        // "--file=" is 7 characters long, so a size of 7 means that no file name follows.
        if (!StartsWith(chapterArg, "-c") || !StartsWith(fileArg, "--file=") || fileArg.size() == 7)
            return -1;
        if (fileArg.back() == '|') {
            // dvdauthor runs a file name ending in '|' as a shell command.
            std::fprintf(stderr, "dvdauthor: %s: a file name ending in '|' would be run as a command\n",
                         fileArg.c_str() + 7);
            return 1;
        }
        const std::string chapters = chapterArg.substr(2);
        if (!ChapterSeconds(chapters)) {
            std::fprintf(stderr, "dvdauthor: bad chapter list '%s'\n", chapters.c_str());
            return 1;
        }
        cells.emplace_back(chapters, fileArg.substr(7));
    }
    std::string xml = "<dvdauthor dest=\"" + Xml(dir) + "\">\n <titleset>\n  <titles>\n   <pgc>\n";
    // The cells become vob elements of a single pgc, in command-line order, so they play one after
    // another as one title.
    for (const auto& [chapters, vob] : cells)
        xml += "    <vob file=\"" + Xml(vob) + "\" chapters=\"" + chapters + "\"/>\n";
    xml += "    <post>call vmgm menu 1;</post>\n   </pgc>\n  </titles>\n </titleset>\n</dvdauthor>\n";
    return RunDvdauthor(dir, xml);
}

// Reads the leading --button pairs, then requires exactly one last argument, the menu file. The
// buttons' order in the vector settles their names, in the stream and in the XML alike.
int Menu(const std::string& dir, const std::vector<std::string>& args)
{
    std::vector<MenuButton> buttons;
    size_t i = 0;
    // A --button with no value after it ends the loop and then fails the --file= check below,
    // which gives the usage.
    for (; i + 1 < args.size() && args[i] == "--button"; i += 2) {
        MenuButton b;
        int used = 0;
        // %n stores how many characters were read and does not count among the 5 conversions.
        // "10x20-110x60,vts3" reads 17 characters of 17; with an "x" added it still reads 17, but
        // of 18, and is refused. The limits also keep the coordinates within the 16 bits that
        // ButtonData writes for them.
        if (std::sscanf(args[i + 1].c_str(), "%dx%d-%dx%d,vts%d%n", &b.left, &b.top, &b.right, &b.bottom,
                        &b.titleSet, &used) != 5 ||
            used != static_cast<int>(args[i + 1].size()) || b.left < 0 || b.top < 0 || b.right <= b.left ||
            b.bottom <= b.top || b.right > 720 || b.bottom > 576 || b.titleSet < 1 || b.titleSet > 99) {
            std::fprintf(stderr, "dvdauthor: bad button '%s'\n", args[i + 1].c_str());
            return 1;
        }
        buttons.push_back(b);
    }
    // The count is compared first, so args[i] exists when it is looked at, even with an empty
    // argument list.
    if (i + 1 != args.size() || !StartsWith(args[i], "--file=") || args[i].size() == 7)
        return -1;
    // 36 is the DVD format's limit, and it fits the single byte in which ButtonData stores the
    // count.
    if (buttons.size() > 36) {
        std::fprintf(stderr, "dvdauthor: a menu holds at most 36 buttons, not %zu\n", buttons.size());
        return 1;
    }
    const std::string menuPath = args[i].substr(7);
    std::vector<uint8_t> stream;
    if (!ReadAll(menuPath, stream)) {
        std::fprintf(stderr, "dvdauthor: cannot read %s: %s\n", menuPath.c_str(), std::strerror(errno));
        return 1;
    }
    std::string error;
    // With no buttons the stream is used as it is, and need not hold a sub-picture.
    if (!buttons.empty() && !vexlin::front::AddButtonData(stream, buttons, error)) {
        std::fprintf(stderr, "dvdauthor: %s: %s\n", menuPath.c_str(), error.c_str());
        return 1;
    }
    // The buttons go into a copy, and the caller's menu file is not changed.
    ScratchFile menu(dir, ".mpg");
    if (!menu.ok() || !menu.write(stream.data(), stream.size())) {
        std::fprintf(stderr, "dvdauthor: cannot write the menu stream in %s: %s\n", dir.c_str(),
                     std::strerror(errno));
        return 1;
    }
    ScratchFile palette(dir, ".yuv");
    if (!palette.ok() || !palette.write(vexlin::front::PaletteText())) {
        std::fprintf(stderr, "dvdauthor: cannot write the palette in %s: %s\n", dir.c_str(), std::strerror(errno));
        return 1;
    }
    std::string xml = "<dvdauthor dest=\"" + Xml(dir) + "\" jumppad=\"0\">\n <vmgm>\n  <menus>\n"
                      "   <video format=\"ntsc\" aspect=\"4:3\"/>\n   <pgc entry=\"title\" palette=\"" +
                      Xml(palette.path()) + "\">\n";
    // The names pair these commands with the rectangles in the stream. Both sides call ButtonName
    // with the same index, so `buttons` must not be reordered after AddButtonData.
    for (size_t b = 0; b < buttons.size(); ++b)
        xml += "    <button name=\"" + vexlin::front::ButtonName(b) + "\">jump title " +
               std::to_string(buttons[b].titleSet) + ";</button>\n";
    // An endless pause keeps the menu on screen after its video has ended.
    xml += "    <vob file=\"" + Xml(menu.path()) + "\" pause=\"inf\"/>\n   </pgc>\n  </menus>\n </vmgm>\n</dvdauthor>\n";
    return RunDvdauthor(dir, xml);
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    int result = -1;
    if (args.size() >= 3 && args[0] == "-o" && !args[1].empty()) {
        const std::string dir = args[1];
        if (args[2] == "--title")
            result = TitleSet(dir, std::vector<std::string>(args.begin() + 3, args.end()));
        else if (args.size() >= 4 && args[2] == "-T" && args[3] == "--menu")
            result = Menu(dir, std::vector<std::string>(args.begin() + 4, args.end()));
    }
    // Covers both a command line that matched neither form and a -1 from TitleSet or Menu.
    if (result < 0) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    return result;
}
