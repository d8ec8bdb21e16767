// vexlin-dvd: the desktop program's "Make IFO" from the command line. The
// same build (menu drawn offscreen from a template or the defaults, then
// rasterpipe, mpeg2enc, subpack and dvdauthor), with the boxes printed.
#include <QApplication>
#include <QFontDatabase>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "desktop/app/DesktopResources.h"
#include "desktop/dvd/DvdBuild.h"
#include "desktop/dvd/MenuRender.h"
#include "desktop/dvd/MenuTemplate.h"
#include "desktop/qtui/QtWindow.h"
#include "engine/core/ProgramDirectory.h"
#include "engine/core/Version.h"

using namespace vexlin;
using namespace vexlin::dvd;

namespace {

// Turns the command line into a DvdJob, lays a menu template over it if one is named, and hands it
// to buildDvd. ConsoleHost stands between the build and the user: it prints the build's messages
// and progress and answers its questions from the options. Arguments are read left to right and
// their order counts, since chapter options apply to later VOBs and -x to the VOB before it. A
// refused command line ends with status 2, a failed template load or build with 1.
const char kUsage[] =
    "usage: vexlin-dvd -o DVDDIR [options] VOB [-x EXTRA.vob]... [VOB ...]\n"
    "  -o DVDDIR     the DVD directory (it must exist); VIDEO_TS is made in it\n"
    "  -t FILE.TMP   a menu template: title, fonts, cells, chapter settings\n"
    "  -T TITLE      the menu title\n"
    "  -c MODE       chapters of the VOBs after it: 0 cut points, 1 every N minutes (default), 2 user points\n"
    "  -n N          the minutes for mode 1 (default 5)\n"
    "  -x EXTRA.vob  a VOB appended to the title set of the VOB before it\n"
    "  -q 1|2        mpeg2enc quality (default 1)\n"
    "  -y            erase an earlier file set in DVDDIR without asking\n"
    "  -h, --help    this text\n"
    "  --version     the program's version\n"
    "Each VOB is one button and title set, titled with its file name.\n";

// The file name without its folder and without trailing ".vob", ".ty",
// ".mpg" and ".mpeg".
std::string TitleOf(const std::string& path)
{
    // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole path is kept.
    std::string name = path.substr(path.find_last_of('/') + 1);
    // Passes repeat until one cuts nothing, because endings can be stacked in any order.
    // "show.vob.ty" loses .ty in the first pass and .vob in the second, and the third ends the
    // loop.
    for (bool cut = true; cut;) {
        cut = false;
        for (const char* ext : {".vob", ".ty", ".mpg", ".mpeg"}) {
            const size_t n = std::strlen(ext);
            // The size must be greater, not equal, so a file named just ".vob" keeps its name and
            // the subtraction cannot wrap. The match is case-sensitive: "A.VOB" stays whole.
            if (name.size() > n && name.compare(name.size() - n, n, ext) == 0) {
                name.resize(name.size() - n);
                cut = true;
            }
        }
    }
    return name;
}

// Never waits for input, so a build can run from a script. It holds the window system by
// reference, so that object must outlive it.
class ConsoleHost : public BuildHost {
public:
    ConsoleHost(ui::WindowSystem& system, std::string tools, bool erase)
        : system_(system), tools_(std::move(tools)), erase_(erase)
    {
    }
    int messageBox(const std::string& text, const std::string& caption, uint32_t buttons) override
    {
        // Ends the message with exactly one newline if the text has none. The empty test comes
        // first because back() needs a character.
        std::printf("%s: %s%s", caption.c_str(), text.c_str(), text.empty() || text.back() != '\n' ? "\n" : "");
        // Any button set other than a plain Ok is treated as a yes/no question, and -y answers Yes
        // to each of them.
        if (buttons == ui::box::Ok)
            return ui::result::Ok;
        if (erase_) {
            std::printf("Yes (-y)\n");
            return ui::result::Yes;
        }
        std::printf("No: give -y to erase it\n");
        return ui::result::No;
    }
    void progressOpen(const std::vector<std::string>& items) override { items_ = items; }
    void progressAdvance() override
    {
        // items_ is a queue of steps still to finish, with the current one in front. An advance
        // past the end prints nothing.
        if (!items_.empty()) {
            std::printf("done: %s\n", items_.front().c_str());
            items_.erase(items_.begin());
        }
        // Output to a pipe or file is buffered in blocks, so without this the progress would show
        // up late.
        std::fflush(stdout);
    }
    void progressClose() override { items_.clear(); }
    bool drawMenu(DvdJob& job, MenuMode mode) override
    {
        // The renderer returns 0 for success, the build expects true.
        return RenderMenuFile(system_, job, mode, PrintMenuMessage) == 0;
    }
    void processMessages() override {}
    std::string toolFolder() const override { return tools_; }
    bool showToolOutput() const override { return false; }

private:
    ui::WindowSystem& system_;
    std::string tools_;
    bool erase_;
    std::vector<std::string> items_;
};

} // namespace

int main(int argc, char** argv)
{
    DvdJob job;
    std::string templatePath;
    std::string title;
    bool erase = false;
    // Running values, copied into each VOB's element as it is read. With "a.vob -c 0 b.vob", a.vob
    // gets mode 1 and b.vob mode 0.
    int chapterMode = 1, chapterMinutes = 5;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "-h" || arg == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (arg == "--version") {
            return PrintVersion("vexlin-dvd");
        } else if (arg == "-y") {
            erase = true;
        } else if (arg.size() == 2 && arg[0] == '-' && std::strchr("otTcnxq", arg[1]) != nullptr) {
            if (!hasValue) {
                std::fprintf(stderr, "vexlin-dvd: %s needs a value\n%s", arg.c_str(), kUsage);
                return 2;
            }
            // The next argument is taken whatever it looks like: "-o -y" names a directory "-y"
            // and leaves erase off.
            const std::string value = argv[++i];
            switch (arg[1]) {
            case 'o': job.dvdDirectory = value; break;
            case 't': templatePath = value; break;
            case 'T': title = value; break;
            case 'c': chapterMode = std::atoi(value.c_str()); break;
            // atoi gives 0 for text that is no number, which the range check below refuses.
            case 'n': chapterMinutes = std::atoi(value.c_str()); break;
            case 'q': job.quality = std::atoi(value.c_str()); break;
            case 'x':
                // back() needs an element, so an extra with no VOB before it is refused.
                if (job.elements.empty()) {
                    std::fprintf(stderr, "vexlin-dvd: -x %s comes before any VOB\n", value.c_str());
                    return 2;
                }
                // Each name is followed by a bar, the last one too: two extras give
                // "a.vob|b.vob|".
                job.elements.back().extraVobs += value + "|";
                break;
            }
            if ((arg == "-c" && (chapterMode < 0 || chapterMode > 2)) || (arg == "-n" && chapterMinutes < 1) ||
                (arg == "-q" && job.quality != 1 && job.quality != 2)) {
                std::fprintf(stderr, "vexlin-dvd: bad value for %s: %s\n", arg.c_str(), value.c_str());
                return 2;
            }
        } else if (!arg.empty() && arg[0] == '-') {
            std::fprintf(stderr, "vexlin-dvd: unknown option %s\n%s", arg.c_str(), kUsage);
            return 2;
        } else {
            if (static_cast<int>(job.elements.size()) == kMaxElements) {
                std::fprintf(stderr, "vexlin-dvd: a menu holds at most %d VOBs\n", kMaxElements);
                return 2;
            }
            MenuElement element;
            element.title = TitleOf(arg);
            // Taken before the push_back below, so the size is the index the new VOB is about to
            // get.
            element.vob = static_cast<int>(job.vobs.size());
            element.chapterMode = chapterMode;
            element.chapterMinutes = chapterMinutes;
            job.vobs.push_back(arg);
            job.elements.push_back(element);
        }
    }
    // A missing -o is accepted when a template is named, as the template can supply the directory.
    if (job.vobs.empty() || (job.dvdDirectory.empty() && templatePath.empty())) {
        std::fputs(kUsage, stderr);
        return 2;
    }

    // Drawn offscreen: no display is needed.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Qt picks its platform while this object is built, so the variable has to be set first. The
    // font list below needs the application too.
    QApplication application(argc, argv);
    qtui::QtWindowSystem system(app::DesktopResources());

    if (!templatePath.empty()) {
        // Filled with the command line's values and the default font before the load, then copied
        // back into the job field by field.
        MenuFields fields;
        fields.dvdDirectory = job.dvdDirectory;
        fields.title = title;
        fields.titleFont = job.header.titleFont;
        std::vector<std::string> fonts;
        for (const QString& family : QFontDatabase::families())
            fonts.push_back(family.toStdString());
        // Noted before the load, which is handed both job and fields, so the test below reflects
        // the option alone.
        const bool optionDirectory = !job.dvdDirectory.empty();
        if (loadMenuTemplate(templatePath, job, fields, fonts, PrintMenuMessage) != 0) {
            std::printf("Load Template Error'ed out...\n");
            return 1;
        }
        if (!optionDirectory)
            job.dvdDirectory = fields.dvdDirectory; // -o wins over DVDDIR:
        // A title from -T replaces the template's; without one the template's stands.
        if (!title.empty())
            fields.title = title;
        job.header.title = fields.title;
        // An empty font name keeps the job's default. Size, alignment and underline have no
        // option, so they are taken over as they are.
        if (!fields.titleFont.empty())
            job.header.titleFont = fields.titleFont;
        job.header.titleSize = fields.titleSize;
        job.header.titleAlign = fields.titleAlign;
        job.header.underline = fields.underline;
    } else {
        job.header.title = title;
    }

    // The tools are looked for in this program's own directory.
    ConsoleHost host(system, ProgramDirectory(argv[0]), erase);
    return buildDvd(job, host) == 0 ? 0 : 1;
}
