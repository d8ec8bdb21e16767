// Pieces the Qt windows share: the canvas over a QPainter, the dialog font
// and its dialog units, and the picture of a window.
#pragma once

#include <string>

#include "desktop/ui/Resource.h"
#include "desktop/ui/Window.h"

class QEventLoop;
class QFont;
class QKeyEvent;
class QPainter;
class QString;

namespace vexlin::qtui {

class QtWindow;

class PainterCanvas : public ui::Canvas {
public:
    PainterCanvas(QPainter& painter, int width, int height) : painter_(painter), width_(width), height_(height) {}
    int width() const override { return width_; }
    int height() const override { return height_; }
    void fillRect(const ui::Rect& rect, ui::Rgb colour) override;
    void frameRect(const ui::Rect& rect, ui::Rgb colour) override;
    void drawText(int x, int y, const std::string& text, ui::Rgb colour) override;
    void drawImage(int x, int y, const ui::Image& image) override;
    void setFont(const ui::Font& font) override;
    ui::Size textSize(const std::string& text) override;
    void drawText(const ui::Rect& rect, const std::string& text, ui::Rgb colour, uint32_t flags) override;

private:
    QPainter& painter_;
    int width_, height_;
};

// A font of the layer as Qt draws it (the Windows names mapped as DialogFont does).
QFont FontOf(const ui::Font& font);

// The font a template names, with the Windows names mapped to the
// metric-compatible Liberation faces.
QFont DialogFont(const std::string& name, int points);
ui::DialogUnits MeasureUnits(const QFont& font);

// The layer's texts are UTF-8 bytes.
QString FromBytes(const std::string& text);
std::string ToBytes(const QString& text);

// The layer's key code of a Qt key event (QtKeys.cpp).
int LayerKey(const QKeyEvent& event);

bool SaveWindowPng(const QtWindow& window, const std::string& path);
void SetOwnLoop(QtWindow& window, QEventLoop* loop);

} // namespace vexlin::qtui
