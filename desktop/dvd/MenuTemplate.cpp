// The .TMP reader: an init block (VERSION:, NUMCELLS:), the header block
// and the cell block, line by line, stopping at the first error.
#include "desktop/dvd/MenuTemplate.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>

#include "desktop/dvd/MenuImages.h"

namespace vexlin::dvd {

namespace {

// Reads a menu template through a small state machine. loadMenuTemplate cuts the file into lines,
// drops comments and blanks, and passes the rest to TemplateReader::line, which chooses a handler
// by block_. Two init lines lead to Header, "HEADER:" to HeaderLines and "CELLS:" to Cells, and
// end() then checks the cell count. Most header values go into MenuFields and reach the job
// through StoreMenuFields; rectangles, the background and cell values go straight into the job. A
// failed load does not undo what earlier lines stored.
enum class Block { Init, Header, HeaderLines, Cells };

// The longest values the dialog holds (its fields' limits and the element's
// font name); a longer value is cut with a message.
constexpr size_t kDvdDirectoryLength = 250, kTitleLength = 175, kFontNameLength = 255;

// A line shorter than the key compares unequal. Case matters, and the key must start in the first
// column.
bool StartsWith(const std::string& line, const char* key) { return line.compare(0, strlen(key), key) == 0; }

bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (tolower(static_cast<unsigned char>(text[i])) != tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

// A decimal integer as atoi reads it (leading blanks, a sign, digits; 0 when
// there are none), kept within int. `end` is where the digits stopped.
bool ScanInt(const char*& at, int& value) {
    const char* p = at;
    while (isspace(static_cast<unsigned char>(*p))) ++p;
    bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    if (!isdigit(static_cast<unsigned char>(*p))) return false;
    long long number = 0;
    // Once number has passed INT_MAX, further digits are skipped over but not added, so long long
    // cannot overflow. "99999999999" stops growing at 9999999999 and is then cut to INT_MAX.
    for (; isdigit(static_cast<unsigned char>(*p)); ++p)
        if (number <= INT_MAX) number = number * 10 + (*p - '0');
    if (negative) number = -number;
    value = static_cast<int>(number < INT_MIN ? INT_MIN : number > INT_MAX ? INT_MAX : number);
    // Moved only on success; after a failure the caller's pointer and value are unchanged.
    at = p;
    return true;
}

int IntValue(const std::string& value) {
    const char* at = value.c_str();
    int number = 0;
    // "12abc" gives 12 and "abc" gives 0, so callers cannot tell a missing number from a written
    // 0.
    return ScanInt(at, number) ? number : 0;
}

// "%d,%d,%d,%d": the numbers that scan are stored, in order, up to the
// first that does not.
void ScanRect(const std::string& value, ui::Rect& rect) {
    int* fields[] = {&rect.left, &rect.top, &rect.right, &rect.bottom};
    const char* at = value.c_str();
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            // The comma must follow the digits directly, while blanks after it are skipped by
            // ScanInt. "10,20,x" sets left and top and leaves right and bottom as they were.
            if (*at != ',') return;
            ++at;
        }
        int number = 0;
        if (!ScanInt(at, number)) return;
        *fields[i] = number;
    }
}

class TemplateReader {
public:
    TemplateReader(DvdJob& job, MenuFields& fields, const std::vector<std::string>& titleFonts,
                   const MenuMessageSink& messages)
        : job_(job), fields_(fields), titleFonts_(titleFonts), messages_(messages) {}

    // One line without its line end (the values are the rest of it after
    // the key, as written); false after an error.
    bool line(const std::string& text) {
        // The handlers change block_ themselves, so the next line is judged by the new block.
        switch (block_) {
        case Block::Init: return initLine(text);
        case Block::Header:
            if (!StartsWith(text, "HEADER:"))
                return malformed("Found '" + text + "' but should have found 'HEADER:'\r\n");
            block_ = Block::HeaderLines;
            return true;
        case Block::HeaderLines: return headerLine(text);
        case Block::Cells: return cellLine(text);
        }
        return false;
    }

    bool end() {
        // A file that stops before "CELLS:" fails in either case. With no count read it ends here;
        // with a count of at least 1, the 0 cells seen fail the next test.
        if (block_ != Block::Cells && numCells_ == 0) return malformed("The file ends before its 'CELLS:' line.\r\n");
        if (cellCount_ != numCells_)
            return malformed("There are fewer cell definitions in the file than the specified count.\n");
        return true;
    }

    void box(const std::string& text) { Report(messages_, MessageChannel::Box, text); }

private:
    bool malformed(const std::string& what) {
        box("ERROR: Malformed template file.\r\n" + what);
        // Returning false lets handlers report and stop in a single return statement.
        return false;
    }

    bool initLine(const std::string& text) {
        if (StartsWith(text, "VERSION:")) {
            int version = IntValue(text.substr(strlen("VERSION:")));
            if (version != kTemplateVersion) {
                box("ERROR: Wrong version of template file.\r\nFound version " + std::to_string(version) +
                    ", should be " + std::to_string(kTemplateVersion));
                return false;
            }
        } else if (StartsWith(text, "NUMCELLS:")) {
            int count = IntValue(text.substr(strlen("NUMCELLS:")));
            // Text that is not a number arrives as 0 and is refused here as well.
            if (count < 1 || count > kMaxTemplateCells) {
                box("ERROR: Too many cells specified: " + std::to_string(count) + ".\r\nMust be between 1 and 99.");
                return false;
            }
            // Each loaded vob needs a cell: with 5 vobs, NUMCELLS:4 is refused. The cast is fine
            // because count is at least 1 by now.
            if (static_cast<size_t>(count) < job_.vobs.size()) {
                box("ERROR: Too few cells specified: " + std::to_string(count) + ".\r\nThere are " +
                    std::to_string(job_.vobs.size()) + " vobs loaded for this menu.");
                return false;
            }
            numCells_ = count;
        } else {
            return malformed("Found '" + text + "' before locating all of the init block.\r\n");
        }
        // Counts accepted lines, whichever of the two keys comes first.
        if (++initLines_ == 2) block_ = Block::Header;
        return true;
    }

    bool headerLine(const std::string& text) {
        // substr would throw if the line were shorter than the key; the StartsWith before each
        // call rules that out.
        auto after = [&](const char* key) { return text.substr(strlen(key)); };
        if (StartsWith(text, "DVDDIR:")) fields_.dvdDirectory = limited(after("DVDDIR:"), kDvdDirectoryLength);
        else if (StartsWith(text, "TITLE:")) fields_.title = limited(after("TITLE:"), kTitleLength);
        else if (StartsWith(text, "FONT:")) selectTitleFont(after("FONT:"));
        else if (StartsWith(text, "SIZE:")) fields_.titleSize = IntValue(after("SIZE:"));
        else if (StartsWith(text, "ALIGN:")) fields_.titleAlign = IntValue(after("ALIGN:"));
        else if (StartsWith(text, "UNDERLINE:")) fields_.underline = IntValue(after("UNDERLINE:")) == 1;
        else if (StartsWith(text, "RECT:")) ScanRect(after("RECT:"), job_.header.titleRect);
        else if (StartsWith(text, "BITMAP:")) loadBackground(after("BITMAP:"));
        else if (StartsWith(text, "CELLS:")) block_ = Block::Cells;
        else return malformed("Found '" + text + "' in the Header block.\r\n");
        return true;
    }

    bool cellLine(const std::string& text) {
        if (StartsWith(text, "CELL:")) {
            // With NUMCELLS:4 the fifth "CELL:" is an error. This also keeps cell_ below numCells_
            // when it indexes the job's cells.
            if (cellCount_ >= numCells_)
                return malformed("There are more cells definitions in the file than the specified count.\n");
            // The first "CELL:" selects index 0; the lines after it set that cell until the next
            // "CELL:".
            cell_ = cellCount_++;
            return true;
        }
        // Before the first "CELL:" no cell is being set: such a line is as
        // much out of place as an unknown key.
        if (cell_ < 0) return malformed("Found '" + text + "' in the Cell block.\r\n");
        auto after = [&](const char* key) { return text.substr(strlen(key)); };
        // Cells beyond the elements only hold their rectangle.
        MenuElement unused;
        // Lines for a cell without an element are still parsed, so a wrong key is an error there
        // too, but their values vanish with this scratch element.
        MenuElement& element = static_cast<size_t>(cell_) < job_.elements.size() ? job_.elements[cell_] : unused;
        if (StartsWith(text, "RECT:")) ScanRect(after("RECT:"), job_.cells[cell_]);
        else if (StartsWith(text, "FONT:")) element.fontName = limited(after("FONT:"), kFontNameLength);
        else if (StartsWith(text, "SIZE:")) element.fontSize = IntValue(after("SIZE:"));
        else if (StartsWith(text, "ALIGN:")) element.align = IntValue(after("ALIGN:"));
        else if (StartsWith(text, "CHAPMODE:")) element.chapterMode = IntValue(after("CHAPMODE:"));
        else if (StartsWith(text, "CHAPMINS:")) element.chapterMinutes = IntValue(after("CHAPMINS:"));
        else return malformed("Found '" + text + "' in the Cell block.\r\n");
        return true;
    }

    // The first font that begins with the given name wins, so the order of titleFonts_ decides
    // between "Arial" and "Arial Black" for "arial". Without a match the field keeps its value and
    // no message is sent.
    void selectTitleFont(const std::string& name) {
        for (const std::string& font : titleFonts_)
            if (StartsWithNoCase(font, name)) {
                fields_.titleFont = font;
                return;
            }
    }

    void loadBackground(const std::string& path) {
        // A picture that fails to load does not stop the template. The label is cleared, this box
        // follows loadImage's own message, and reading goes on.
        if (loadImage(path, job_.header.background, messages_) == 0) {
            fields_.backgroundLabel = path;
        } else {
            fields_.backgroundLabel.clear();
            box("Failed to read the Bitmap '" + path + "'");
        }
    }

    std::string limited(const std::string& value, size_t length) {
        // A value of exactly the permitted length passes without a warning.
        if (value.size() <= length) return value;
        box("WARNING: A template value is longer than " + std::to_string(length) +
            " characters; it was cut to:\r\n" + value.substr(0, length));
        return value.substr(0, length);
    }

    // References to the caller's objects, which must outlive the reader; results are written into
    // them as the lines are read.
    DvdJob& job_;
    MenuFields& fields_;
    const std::vector<std::string>& titleFonts_;
    const MenuMessageSink& messages_;
    Block block_ = Block::Init;
    int initLines_ = 0;
    int numCells_ = 0;
    int cellCount_ = 0;
    // -1 until the first "CELL:", which is how cellLine recognises a setting that comes too early.
    int cell_ = -1;
};

struct FileCloser {
    void operator()(FILE* file) const { fclose(file); }
};

} // namespace

int loadMenuTemplate(const std::string& path, DvdJob& job, MenuFields& fields,
                     const std::vector<std::string>& titleFonts, const MenuMessageSink& messages) {
    std::unique_ptr<FILE, FileCloser> file(fopen(path.c_str(), "rb"));
    if (!file) {
        Report(messages, MessageChannel::Box, "ERROR! Could not open template '" + path + "'\n");
        return -1;
    }
    TemplateReader reader(job, fields, titleFonts, messages);
    // One physical line at a time, up to its LF: its text is what comes
    // before the first CR or LF, of which no more than the longest line is
    // kept (so a file without line ends takes no more memory than a line).
    std::string text;
    int lineNumber = 0;
    int c = fgetc(file.get());
    while (c != EOF) {
        ++lineNumber;
        text.clear();
        // Only a "#" in the very first column makes a comment; after a blank it is ordinary text.
        const bool comment = c == '#';
        bool blank = true, ended = false, overlong = false;
        for (; c != EOF; c = fgetc(file.get())) {
            if (c == '\n') {
                // Reads one character ahead, so c already holds the next line's first character or
                // EOF. A final LF therefore adds no empty line, and a last line without an LF is
                // still handled.
                c = fgetc(file.get());
                break;
            }
            if (c != ' ' && c != '\t' && c != '\r') blank = false;
            if (c == '\r') ended = true;
            // Characters after a CR are consumed up to the LF but not kept, which drops the CR of
            // a CRLF line end.
            if (ended) continue;
            if (text.size() < kTemplateLineLength) text.push_back(static_cast<char>(c));
            else overlong = true;
        }
        // Comes before the length warning, so a long comment is skipped silently. Skipped lines
        // still count in lineNumber.
        if (comment || blank) continue;
        if (overlong)
            reader.box("WARNING: Line " + std::to_string(lineNumber) + " of the template is longer than " +
                       std::to_string(kTemplateLineLength) + " characters; the rest of it is ignored.");
        // The reader has already sent its message, so nothing more is reported here.
        if (!reader.line(text)) return -1;
    }
    return reader.end() ? 0 : -1;
}

void StoreMenuFields(const MenuFields& fields, DvdJob& job) {
    job.dvdDirectory = fields.dvdDirectory;
    MenuHeader& header = job.header;
    header.title = fields.title;
    header.titleSize = fields.titleSize;
    // An empty name means that no font was chosen, and the job's present font stays.
    if (!fields.titleFont.empty()) header.titleFont = fields.titleFont;
    header.titleAlign = fields.titleAlign;
    header.underline = fields.underline;
}

std::string TemplatesFolder(const std::string& workingDirectory) {
    // "/srv/dvd" and "/srv/dvd/" both give "/srv/dvd/templates".
    if (!workingDirectory.empty() && workingDirectory.back() == '/') return workingDirectory + "templates";
    return workingDirectory + "/templates";
}

} // namespace vexlin::dvd
