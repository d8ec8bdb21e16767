// The key frame on screen: fetched from the key file, decoded, converted
// for the display options, decimated and drawn at the client origin; and
// saved as a bitmap.
#include "cutdesk/editor/EditorController.h"

namespace vexlin::cutdesk {

namespace {

// A bottom-up BGR image as the window layer draws pictures: top-down RGB.
void ToTopDownRgb(const RgbImage& from, ui::Image& to) {
    TopDownRgb(from, to.rgb);
    const bool whole = !to.rgb.empty();
    to.width = whole ? from.width : 0;
    to.height = whole ? from.height : 0;
}

} // namespace

bool EditorController::showKeyFrame(int index) {
    KeyRecordHeader header;
    std::vector<uint8_t> data;
    if (!keys_ || !keys_->fetchKeyRecord(index, &header, &data)) return false;
    // A record without a picture header shows nothing and keeps the time.
    if (!decoder_->decodeKeyFrame(data.data(), data.size(), &frame_)) return false;
    haveFrame_ = true;
    converter_->showFrame(frame_, settings_.both == 1 ? FieldDisplay::BothFields : FieldDisplay::DoubleFirstField,
                          shown_);
    drawImage(shown_);
    currentPts_ = header.pts;
    window().setText(ctl::CurrentBox, " " + formatCutTime(header.pts));
    ++framesShown_;
    return true;
}

void EditorController::drawImage(const RgbImage& image) {
    const RgbImage* drawn = &image;
    RgbImage decimated;
    if (settings_.resize == 1 || settings_.resize == 2) {
        decimated = Decimate(image, settings_.resize);
        drawn = &decimated;
    }
    if (drawn->width != drawnWidth_ || drawn->height != drawnHeight_) {
        drawnWidth_ = drawn->width;
        drawnHeight_ = drawn->height;
        layOut(drawnWidth_, drawnHeight_);
    }
    ToTopDownRgb(*drawn, picture_);
    window().invalidate(0);
}

void EditorController::showAgain() {
    if (keys_) showKeyFrame(window().sliderPosition(ctl::Slider));
}

void EditorController::saveBitmap(bool fixedAspect) {
    if (!keys_ || !haveFrame_) return;
    ui::Window& w = window();
    ui::FileDialogRequest request{"Save BMP As", lastFolder_, "", "bmp", {{"Bitmap Files", "*.bmp"}}};
    std::optional<std::string> path = w.system().saveFileName(&w, request);
    if (!path) return;
    rememberFolder(*path);
    RgbImage full;
    converter_->convertFrame(frame_, full);
    if (fixedAspect) full = FixedAspect(full);
    if (!WriteBmp(*path, full)) w.system().beep();
}

} // namespace vexlin::cutdesk
