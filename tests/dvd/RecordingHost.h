// A BuildHost for tests: answers the boxes from a script, records every box
// and the progress list, and draws the menu and overlay bitmaps itself
// (each element's cell framed, as the renderer's button rectangles are),
// so the build's own steps are tested apart from the renderer.
#pragma once

#include "desktop/dvd/DvdBuild.h"

#include <cstdio>
#include <deque>
#include <string>
#include <vector>

namespace vexlin::test {

class RecordingHost : public dvd::BuildHost {
public:
    struct Box {
        std::string text, caption;
        uint32_t buttons;
    };

    std::string tools = VEXLIN_BIN_DIR;
    // Used up from the front, one for each question, so a script lists them in the order the build
    // asks.
    std::deque<int> answers; // for questions; Yes when empty
    std::vector<Box> boxes;
    std::vector<std::string> progress;
    // Stays true when a build returns without closing its progress list, which lets a test catch
    // an early exit that forgot to.
    bool progressOpen_ = false;
    int advances = 0, drawings = 0, waits = 0;

    int messageBox(const std::string& text, const std::string& caption, uint32_t buttons) override
    {
        boxes.push_back({text, caption, buttons});
        // A box with only an Ok button is a notice: it is recorded but takes no answer from the
        // script.
        if (buttons == ui::box::Ok)
            return ui::result::Ok;
        if (answers.empty())
            return ui::result::Yes;
        int answer = answers.front();
        answers.pop_front();
        return answer;
    }
    void progressOpen(const std::vector<std::string>& items) override
    {
        progress = items;
        progressOpen_ = true;
    }
    void progressAdvance() override
    {
        // Counted even when the list is already empty, so a surplus advance still shows.
        ++advances;
        if (!progress.empty())
            progress.erase(progress.begin());
    }
    void progressClose() override { progressOpen_ = false; }
    bool drawMenu(dvd::DvdJob& job, dvd::MenuMode mode) override
    {
        ++drawings;
        // The rectangles must be set before either picture is written, because InCellText reads
        // them. Cells are matched to elements by index, so job.cells needs an entry for each
        // element with a VOB.
        for (size_t i = 0; i < job.elements.size(); ++i)
            if (job.elements[i].vob >= 0)
                job.elements[i].buttonRect = job.cells[i];
        return mode == dvd::MenuMode::Menu ? WriteMenu(job) : WriteOverlay(job);
    }
    void processMessages() override { ++waits; }
    std::string toolFolder() const override { return tools; }
    bool showToolOutput() const override { return false; }

    std::string lastText() const { return boxes.empty() ? "" : boxes.back().text; }

private:
    static void Put32(std::string& out, uint32_t v)
    {
        // Lowest byte first, as BMP requires: 720 (0x2D0) becomes D0 02 00 00.
        for (int i = 0; i < 4; ++i)
            out += static_cast<char>(v >> (8 * i));
    }
    static void Put16(std::string& out, uint16_t v)
    {
        out += static_cast<char>(v);
        out += static_cast<char>(v >> 8);
    }
    static std::string Header(uint32_t fileSize, uint32_t offset, uint16_t bits, uint32_t imageSize, uint32_t colours)
    {
        std::string h = "BM";
        Put32(h, fileSize);
        Put32(h, 0);
        Put32(h, offset);
        // The 14-byte file header ends here and the 40-byte info header begins. The positive
        // height of 480 means rows are stored bottom up, hence the writers' loops from 479 down to
        // 0.
        Put32(h, 40);
        Put32(h, 720);
        Put32(h, 480);
        Put16(h, 1);
        Put16(h, bits);
        Put32(h, 0);
        Put32(h, imageSize);
        Put32(h, 2835);
        Put32(h, 2835);
        Put32(h, colours);
        Put32(h, colours);
        return h;
    }
    // Both pictures use this one test, so the overlay's pixels coincide with the menu's text. A
    // cell of 20,85 to 330,125 gives x 30..319 and y 97..112.
    static bool InCellText(const dvd::DvdJob& job, int x, int y)
    {
        for (const dvd::MenuElement& e : job.elements) {
            const ui::Rect& r = e.buttonRect;
            if (e.vob >= 0 && x >= r.left + 10 && x < r.right - 10 && y >= r.top + 12 && y < r.bottom - 12)
                return true;
        }
        return false;
    }
    static bool Write(const std::string& path, const std::string& bytes)
    {
        FILE* out = std::fopen(path.c_str(), "wb");
        if (out == nullptr)
            return false;
        bool ok = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
        // Closing comes first in the condition so that the file is closed even after a short
        // write; a failed final flush also counts as failure.
        return std::fclose(out) == 0 && ok;
    }
    bool WriteMenu(const dvd::DvdJob& job)
    {
        // 720 * 480 * 3 = 1036800 bytes of pixels after 54 of header. A row of 2160 bytes is a
        // multiple of 4, so it needs no padding.
        std::string bmp = Header(1036854, 54, 24, 1036800, 0);
        for (int row = 479; row >= 0; --row)
            for (int x = 0; x < 720; ++x) {
                const bool text = InCellText(job, x, row);
                bmp += static_cast<char>(text ? 255 : 128);
                bmp += static_cast<char>(text ? 255 : 128);
                bmp += static_cast<char>(text ? 255 : 0);
            }
        return Write(job.dvdDirectory + "/menu.bmp", bmp);
    }
    bool WriteOverlay(const dvd::DvdJob& job)
    {
        std::string bmp = Header(346678, 1078, 8, 345600, 256);
        // The explicit length keeps the zero bytes, which would otherwise end the string. Entry 0
        // is black, entry 1 white, and the other 254 fill the 1024-byte palette that puts the
        // pixels at 1078.
        bmp += std::string("\0\0\0\0\xff\xff\xff\0", 8) + std::string(254 * 4, '\0');
        for (int row = 479; row >= 0; --row)
            for (int x = 0; x < 720; ++x)
                bmp += static_cast<char>(InCellText(job, x, row) ? 1 : 0);
        return Write(job.dvdDirectory + "/overlay.bmp", bmp);
    }
};

} // namespace vexlin::test
