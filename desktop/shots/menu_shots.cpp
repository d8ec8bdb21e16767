// Renders DVD menus as the build draws them and saves each as a PNG, so
// that the menus and our templates can be looked at: the dialog's default
// layout, each template of the templates folder with sample titles, and
// the highlight overlay of one. Runs in the build's program folder (the
// templates are found there) on the offscreen platform. Usage: menu_shots [OUTPUT_DIR]
#include <stdlib.h>
#include <unistd.h>

#include <QApplication>
#include <QImage>

#include <cstdio>
#include <string>

#include "desktop/app/DesktopResources.h"
#include "desktop/dvd/MenuRender.h"
#include "desktop/dvd/MenuTemplate.h"
#include "desktop/qtui/QtWindow.h"

using namespace vexlin;

namespace {

const char* const kTitles[] = {"Nature Hour: Deep Sea", "Evening News",      "Cooking - Pasta Night",
                               "Space Walk",            "Bonus Interview",   "Credits",
                               "The Longest Documentary Title Anyone Ever Recorded", "Cartoons",
                               "Old Seasons"};

dvd::DvdJob SampleJob(int count) {
    dvd::DvdJob job;
    for (int i = 0; i < count; ++i) {
        job.vobs.push_back(std::string("/home/me/dvd/") + kTitles[i] + ".vob");
        dvd::MenuElement element;
        element.title = kTitles[i];
        element.vob = i;
        job.elements.push_back(element);
    }
    return job;
}

bool SavePng(const ui::Image& image, const std::string& path) {
    QImage picture(image.rgb.data(), image.width, image.height, image.width * 3, QImage::Format_RGB888);
    if (!picture.save(QString::fromStdString(path), "PNG")) {
        fprintf(stderr, "menu_shots: could not write %s\n", path.c_str());
        return false;
    }
    printf("%s\n", path.c_str());
    return true;
}

bool Render(ui::WindowSystem& system, dvd::DvdJob& job, dvd::MenuMode mode, const std::string& path) {
    auto canvas = system.makeCanvas(dvd::kMenuWidth, dvd::kMenuHeight);
    dvd::drawMenu(job, mode, *canvas);
    ui::Image image = canvas->image();
    // The overlay as the highlight maker sees it: two colours, white
    // wherever the drawing is not pure black.
    if (mode == dvd::MenuMode::Overlay)
        for (size_t i = 0; i + 2 < image.rgb.size(); i += 3)
            if (image.rgb[i] || image.rgb[i + 1] || image.rgb[i + 2]) image.rgb[i] = image.rgb[i + 1] = image.rgb[i + 2] = 255;
    return SavePng(image, path);
}

} // namespace

int main(int argc, char** argv) {
    std::string output = argc > 1 ? argv[1] : "docs";
    if (!output.empty() && output[0] != '/') {
        char* cwd = getcwd(nullptr, 0);
        output = std::string(cwd ? cwd : ".") + "/" + output;
        free(cwd);
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    qtui::QtWindowSystem system(app::DesktopResources());
    // The templates and the pictures they name are found from the build's
    // program folder, where the templates are linked.
    if (chdir(VEXLIN_BIN_DIR) != 0) return 1;
    char* cwd = getcwd(nullptr, 0);
    std::string workingDirectory = cwd ? cwd : ".";
    free(cwd);

    int failures = 0;
    // The dialog's start: default cells and fonts, six titles, the boxes shown.
    dvd::DvdJob plain = SampleJob(6);
    plain.header.title = "My Recordings";
    plain.header.showMenuBoxes = true;
    failures += !Render(system, plain, dvd::MenuMode::Menu, output + "/dvd-menu.png");
    failures += !Render(system, plain, dvd::MenuMode::Overlay, output + "/dvd-menu-overlay.png");

    const std::vector<std::string> fonts = system.fontFamilies();
    for (const char* name : {"TWOCOL", "LIST", "GRID"}) {
        dvd::DvdJob job = SampleJob(name == std::string("LIST") ? 7 : 9);
        dvd::MenuFields fields;
        const std::string path = dvd::TemplatesFolder(workingDirectory) + "/" + name + ".TMP";
        int result = dvd::loadMenuTemplate(path, job, fields, fonts, [](dvd::MessageChannel, const std::string& text) {
            fprintf(stderr, "menu_shots: %s\n", text.c_str());
        });
        if (result != 0) {
            ++failures;
            continue;
        }
        dvd::StoreMenuFields(fields, job);
        std::string lower = name;
        for (char& c : lower) c = static_cast<char>(tolower(c));
        failures += !Render(system, job, dvd::MenuMode::Menu, output + "/dvd-menu-" + lower + ".png");
    }
    return failures ? 1 : 0;
}
