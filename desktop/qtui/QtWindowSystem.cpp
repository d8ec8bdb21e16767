// The Qt window system: modal and modeless windows, message boxes, file
// dialogs, fonts and pictures of windows.
#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QImage>
#include <QMessageBox>
#include <QPainter>
#include <QScreen>
#include <QTextLayout>
#include <QTimer>
#include <QUrl>
#include <QWindow>

#include <algorithm>

#include "desktop/qtui/QtParts.h"
#include "desktop/qtui/QtWindow.h"

namespace vexlin::qtui {

// Text crosses between the controllers and Qt as UTF-8. The length is passed along, so an embedded
// zero byte does not cut the text short. Bytes that are not valid UTF-8 become replacement
// characters, so such a string does not come back unchanged through ToBytes.
QString FromBytes(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }
std::string ToBytes(const QString& text) { return text.toUtf8().toStdString(); }

namespace {
QColor ColourOf(ui::Rgb c) { return QColor(c.r, c.g, c.b); }
// Null for a null window and for one that is not a QtWindow; either way the new window or box is
// made without an owner.
QtWindow* AsQt(ui::Window* window) { return dynamic_cast<QtWindow*>(window); }
QWidget* ParentOf(ui::Window* window) {
    QtWindow* qt = AsQt(window);
    return qt ? qt->widget() : nullptr;
}
} // namespace

void PainterCanvas::fillRect(const ui::Rect& r, ui::Rgb colour) {
    painter_.fillRect(QRect(r.left, r.top, r.width(), r.height()), ColourOf(colour));
}
// A one-pixel pen draws a rectangle one pixel wider and higher than its size, hence the - 1: a
// frame 10 wide from left 0 covers columns 0 to 9, the same ones fillRect would fill.
void PainterCanvas::frameRect(const ui::Rect& r, ui::Rgb colour) {
    painter_.setPen(ColourOf(colour));
    painter_.setBrush(Qt::NoBrush);
    painter_.drawRect(QRect(r.left, r.top, r.width() - 1, r.height() - 1));
}
// Qt places text by its baseline, while y here is the top of the line, so the ascent is added:
// with an ascent of 12, y = 20 puts the baseline at 32.
void PainterCanvas::drawText(int x, int y, const std::string& text, ui::Rgb colour) {
    painter_.setPen(ColourOf(colour));
    QFontMetrics metrics(painter_.font());
    painter_.drawText(x, y + metrics.ascent(), FromBytes(text));
}
void PainterCanvas::drawImage(int x, int y, const ui::Image& image) {
    if (image.width <= 0 || image.height <= 0 ||
        image.rgb.size() < static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 3)
        return;
    // Wraps the caller's pixels without copying them, so the picture must not outlive `image`. The
    // row length is given because rows are packed at three bytes a pixel, while QImage would
    // otherwise expect each to start on a four-byte boundary.
    QImage picture(image.rgb.data(), image.width, image.height, image.width * 3, QImage::Format_RGB888);
    painter_.drawImage(x, y, picture);
}
void PainterCanvas::setFont(const ui::Font& font) { painter_.setFont(FontOf(font)); }
// Measures in the font last set on the painter. The height is that of one line whatever the text
// holds, so an empty string has width 0 but still a line's height.
ui::Size PainterCanvas::textSize(const std::string& text) {
    QFontMetrics metrics(painter_.font());
    return {metrics.horizontalAdvance(FromBytes(text)), metrics.height()};
}

namespace {
// The lines a text takes in `width` pixels: broken at blanks when wrapping;
// with an ellipsis, a line too long ends in one, and so does the last line
// that fits in `height` when more would follow.
QStringList LaidLines(const QString& text, const QFont& font, int width, int height, uint32_t flags) {
    QFontMetrics metrics(font);
    QStringList lines;
    QStringList paragraphs = text.split('\n');
    for (const QString& paragraph : paragraphs) {
        if (!(flags & ui::textflag::WordWrap)) {
            lines << paragraph;
            continue;
        }
        QTextLayout layout(paragraph, font);
        QTextOption option;
        option.setWrapMode(QTextOption::WordWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        // Each line must get its width before its start and length are read, since setting the
        // width is what decides where it breaks. Trimming drops the blank left at the break, which
        // would otherwise shift centred or right-aligned lines.
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            lines << paragraph.mid(line.textStart(), line.textLength()).trimmed();
        }
        layout.endLayout();
        if (paragraph.isEmpty()) lines << QString();
    }
    bool elide = flags & ui::textflag::Ellipsis;
    int fit = std::max(1, height / std::max(metrics.height(), 1));
    if (elide && lines.size() > fit) {
        QString rest = lines.mid(fit - 1).join(' ');
        lines = lines.mid(0, fit - 1);
        lines << metrics.elidedText(rest, Qt::ElideRight, width);
    }
    // Catches lines that are too wide though their number fits: unwrapped text, or a single word
    // longer than the width, which word wrap cannot break.
    if (elide)
        for (QString& line : lines)
            if (metrics.horizontalAdvance(line) > width) line = metrics.elidedText(line, Qt::ElideRight, width);
    return lines;
}
} // namespace

void PainterCanvas::drawText(const ui::Rect& r, const std::string& text, ui::Rgb colour, uint32_t flags) {
    QFontMetrics metrics(painter_.font());
    QStringList lines = LaidLines(FromBytes(text), painter_.font(), r.width(), r.height(), flags);
    int lineHeight = metrics.height();
    int y = r.top;
    // Two lines of 15 in a height of 40 start 5 below the top. When the lines are taller than the
    // rectangle the offset is negative, and the clip cuts them at both top and bottom.
    if (flags & ui::textflag::VCentre) y += (r.height() - lineHeight * static_cast<int>(lines.size())) / 2;
    // Centre wins when both Centre and Right are set; with neither, text is aligned left.
    Qt::Alignment across = (flags & ui::textflag::Centre)  ? Qt::AlignHCenter
                           : (flags & ui::textflag::Right) ? Qt::AlignRight
                                                           : Qt::AlignLeft;
    // The clip set next replaces the painter's own, so save and restore keep it, and the pen, from
    // leaking into later drawing.
    painter_.save();
    painter_.setClipRect(QRect(r.left, r.top, r.width(), r.height()));
    painter_.setPen(ColourOf(colour));
    for (const QString& line : lines) {
        painter_.drawText(QRect(r.left, y, r.width(), lineHeight), static_cast<int>(across | Qt::AlignTop), line);
        y += lineHeight;
    }
    painter_.restore();
}

// Goes through DialogFont for its family substitutions and style hint. The 10 points are only a
// placeholder, as setPixelSize overrides them; Qt rejects a pixel size below 1, hence the minimum.
QFont FontOf(const ui::Font& font) {
    QFont qt = DialogFont(font.family, 10);
    qt.setPixelSize(std::max(font.pixelHeight, 1));
    qt.setBold(font.bold);
    qt.setUnderline(font.underline);
    return qt;
}

namespace {
// A picture in memory, painted through the same canvas as the windows.
class QtImageCanvas : public ui::ImageCanvas {
public:
    // The bitmap is at least 1 by 1 because a painter cannot open on an empty image, while canvas_
    // is given the size asked for. The font is set on painter_ itself, which canvas_ draws with,
    // so text has a known font before any setFont.
    QtImageCanvas(int width, int height)
        : image_(std::max(width, 1), std::max(height, 1), QImage::Format_RGB888), painter_(&fill(image_)),
          canvas_(painter_, width, height) {
        painter_.setFont(DialogFont("MS Sans Serif", 10));
    }
    int width() const override { return canvas_.width(); }
    int height() const override { return canvas_.height(); }
    void fillRect(const ui::Rect& rect, ui::Rgb colour) override { canvas_.fillRect(rect, colour); }
    void frameRect(const ui::Rect& rect, ui::Rgb colour) override { canvas_.frameRect(rect, colour); }
    void drawText(int x, int y, const std::string& text, ui::Rgb colour) override { canvas_.drawText(x, y, text, colour); }
    void drawImage(int x, int y, const ui::Image& image) override { canvas_.drawImage(x, y, image); }
    void setFont(const ui::Font& font) override { canvas_.setFont(font); }
    ui::Size textSize(const std::string& text) override { return canvas_.textSize(text); }
    void drawText(const ui::Rect& rect, const std::string& text, ui::Rgb colour, uint32_t flags) override {
        canvas_.drawText(rect, text, colour, flags);
    }
    // The raster painter draws straight into the picture's memory, so its
    // rows can be read while it stays open (const access: no copy is made).
    ui::Image image() const override {
        ui::Image out;
        out.width = canvas_.width();
        out.height = canvas_.height();
        out.rgb.resize(static_cast<size_t>(std::max(out.width, 0)) * std::max(out.height, 0) * 3);
        // Copied row by row because QImage pads its rows to four bytes and the result has none: at
        // a width of 5, 15 bytes are copied from each 16-byte row.
        for (int y = 0; y < out.height; ++y)
            std::copy_n(image_.constScanLine(y), static_cast<size_t>(out.width) * 3, &out.rgb[static_cast<size_t>(y) * out.width * 3]);
        return out;
    }

private:
    // Called from the initialiser list so that the picture is white before the painter opens on
    // it; a new QImage's pixels start out undefined.
    static QImage& fill(QImage& image) {
        image.fill(Qt::white);
        return image;
    }
    // The order of these three members matters: the painter needs the finished image and the
    // canvas needs the painter, and on destruction the painter must close before its image goes.
    QImage image_;
    QPainter painter_;
    PainterCanvas canvas_;
};
} // namespace

QFont DialogFont(const std::string& name, int points) {
    // A static initialiser, so the substitutions are registered once, on the first call, before
    // the first font is built here.
    static const bool substituted = [] {
        QFont::insertSubstitution("MS Sans Serif", "Liberation Sans");
        QFont::insertSubstitution("Courier New", "Liberation Mono");
        return true;
    }();
    (void)substituted;
    // The dialogs' "MS Sans Serif" 8 is the system's dialog font; a Linux
    // desktop's is 10 points.
    if (name == "MS Sans Serif" && points == 8) points = 10;
    QFont font(FromBytes(name), points);
    font.setStyleHint(name == "Courier New" ? QFont::TypeWriter : QFont::SansSerif);
    return font;
}

// Must be given the font the controls will really use, after DialogFont's changes: a template laid
// out with another font's units would not match its text.
ui::DialogUnits MeasureUnits(const QFont& font) {
    QFontMetrics metrics(font);
    ui::DialogUnits units;
    units.charWidth = ui::AverageCharWidth(metrics.horizontalAdvance(QString(ui::kAverageWidthSample)));
    units.charHeight = metrics.height();
    return units;
}

// Runs events while it waits, so handlers and timers fire inside this call and the window must
// stay alive throughout. Returns false when no usable shot was taken or the file could not be
// written.
bool SaveWindowPng(const QtWindow& window, const std::string& path) {
    QWidget* widget = window.widget();
    if (QGuiApplication::platformName() == "xcb") {
        // What the screen shows: the window manager's frame and title bar
        // around the window, once the manager has put them there.
        auto wait = [](int milliseconds) {
            QElapsedTimer clock;
            clock.start();
            while (clock.elapsed() < milliseconds) QApplication::processEvents(QEventLoop::AllEvents, 10);
        };
        bool frameless = window.source().flags & ui::dialog::NoCaption;
        // Frame and client geometry are equal until the manager's frame is known, so a difference
        // shows that it is there. A window without a caption may never differ and is not held to
        // that test.
        auto ready = [&] {
            QWindow* handle = widget->windowHandle();
            return handle && handle->isExposed() && widget->frameGeometry().width() > 1 &&
                   (frameless || widget->frameGeometry() != widget->geometry());
        };
        // Waits at most about 2 seconds (200 times 10 ms), then tries regardless. The five
        // attempts below add up to 1.5 seconds more.
        for (int i = 0; i < 200 && !ready(); ++i) wait(10);
        for (int attempt = 0; attempt < 5; ++attempt) {
            wait(300); // the manager paints its frame, the window itself
            // Read anew in each attempt, since the manager may still move or resize the window.
            // Window 0 is the whole screen, so the frame's screen coordinates select the part to
            // grab.
            QRect frame = widget->frameGeometry();
            QPixmap shot = widget->screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
            if (shot.size() == frame.size() && frame.width() > 1) return shot.save(FromBytes(path), "PNG");
        }
        return false;
    }
    // Without a window manager there is no frame: the window itself.
    return widget->grab().save(FromBytes(path), "PNG");
}

QtWindowSystem::QtWindowSystem(const ui::ResourceTable& resources)
    : resources_(resources), context_(std::make_unique<QObject>()) {
    // The loop ends when the program says so (or no window is left), not
    // when the last visible window closes: windows that hide on close stay.
    QApplication::setQuitOnLastWindowClosed(false);
}

QtWindowSystem::~QtWindowSystem() {
    // Oldest first, as owners usually are; an owned window outlives its owner.
    while (!modeless_.empty()) modeless_.erase(modeless_.begin());
    // Emptied here rather than by member destruction, which would destroy live_, declared later,
    // before these windows.
    doomed_.clear();
    if (busy_) QApplication::restoreOverrideCursor();
}

void QtWindowSystem::windowMade(QtWindow* window) { live_.push_back(window); }

// Walks live_ itself, so ownerGone must not create or destroy windows.
void QtWindowSystem::windowEnded(QtWindow* window) {
    for (QtWindow* w : live_)
        if (w->owner() == window) w->ownerGone();
}

// Owned windows are released first so that none keeps a pointer to this one. When the last window
// goes, the message loop ends with the code given to quit, or 0.
void QtWindowSystem::windowGone(QtWindow* window) {
    windowEnded(window);
    std::erase(live_, window);
    if (loop_ && live_.empty()) loop_->exit(quitCode_.value_or(0));
}

int QtWindowSystem::runMessageLoop() {
    // A quit made before the loop started is used up here: after quit(3) this call returns 3 at
    // once, and the next one runs normally.
    if (quitCode_) return *std::exchange(quitCode_, std::nullopt);
    if (live_.empty()) return 0;
    QEventLoop loop;
    // The outer loop is remembered so that calls can nest; quit and windowGone end the innermost
    // one.
    QEventLoop* outer = std::exchange(loop_, &loop);
    int code = loop.exec();
    loop_ = outer;
    quitCode_.reset();
    return code;
}

// Ends only the loop of runMessageLoop. Dialogs in runModal and runOwnLoop have loops of their
// own, which must finish before control gets back to it.
void QtWindowSystem::quit(int exitCode) {
    quitCode_ = exitCode;
    if (loop_) loop_->exit(exitCode);
}

std::vector<std::string> QtWindowSystem::fontFamilies() {
    std::vector<std::string> families;
    for (const QString& family : QFontDatabase::families()) families.push_back(ToBytes(family));
    std::sort(families.begin(), families.end());
    // Removes only neighbouring duplicates, so the sort has to come first.
    families.erase(std::unique(families.begin(), families.end()), families.end());
    return families;
}

std::unique_ptr<ui::ImageCanvas> QtWindowSystem::makeCanvas(int width, int height) {
    return std::make_unique<QtImageCanvas>(width, height);
}

void QtWindowSystem::setBusyCursor(bool on) {
    // Qt stacks override cursors, so only real changes get through: two calls with true and one
    // with false leave the normal cursor.
    if (on == busy_) return;
    busy_ = on;
    if (on) QApplication::setOverrideCursor(Qt::WaitCursor);
    else QApplication::restoreOverrideCursor();
}

// Handlers and zero-delay timers run inside this call, among them the one that empties doomed_, so
// a pointer to an ended window must not be kept across it.
void QtWindowSystem::processMessages() { QApplication::processEvents(); }

void QtWindowSystem::setShownHook(std::function<void(QtWindow&)> hook) { shownHook_ = std::move(hook); }

void QtWindowSystem::setBoxHook(std::function<int(const std::string&, const std::string&, uint32_t)> hook) {
    boxHook_ = std::move(hook);
}

void QtWindowSystem::windowShown(QtWindow& window) {
    if (shownHook_ && !window.ended()) shownHook_(window);
}

// Returns -1 for an unknown dialog without touching the controller. Otherwise the window lives on
// this stack frame and the controller is only borrowed, detached again before the window is
// destroyed. A dialog closed without endDialog counts as Cancel.
int QtWindowSystem::runModal(int dialogId, ui::dlgController& controller, ui::Window* owner) {
    const ui::DialogTemplate* source = resources_.dialog(dialogId);
    if (!source) return -1;
    QtWindow window(*this, *source, resources_.menu(source->menuId), controller, AsQt(owner), true);
    controller.attach(&window);
    controller.initDialog();
    // initDialog may already have ended the dialog; it is then never shown and its result is
    // returned directly.
    if (!window.ended()) {
        auto* dialog = static_cast<QDialog*>(window.widget());
        dialog->setWindowModality(Qt::ApplicationModal);
        // Queued before exec, which blocks, so that it fires inside the dialog's loop. With the
        // dialog as context, Qt drops the call if the dialog is destroyed first.
        QTimer::singleShot(0, dialog, [this, &window] { windowShown(window); });
        dialog->exec();
    }
    controller.attach(nullptr);
    return window.ended() ? window.result() : ui::result::Cancel;
}

int QtWindowSystem::runOwnLoop(int dialogId, ui::dlgController& controller, ui::Window* owner) {
    const ui::DialogTemplate* source = resources_.dialog(dialogId);
    if (!source) return -1;
    QtWindow window(*this, *source, resources_.menu(source->menuId), controller, AsQt(owner), false);
    controller.attach(&window);
    QEventLoop loop;
    // Set before initDialog so that the window already knows its loop if it is ended there, and
    // cleared after the loop so that no pointer to this local remains.
    SetOwnLoop(window, &loop);
    controller.initDialog();
    if (!window.ended()) {
        window.widget()->show();
        QTimer::singleShot(0, window.widget(), [this, &window] { windowShown(window); });
        loop.exec();
    }
    SetOwnLoop(window, nullptr);
    controller.attach(nullptr);
    return window.result();
}

// Takes the controller over. With an unknown dialog or no controller it returns nullptr, and a
// controller passed in is freed. The window returned still belongs to the system, and is returned
// even if initDialog ended it.
ui::Window* QtWindowSystem::createModeless(int dialogId, std::unique_ptr<ui::dlgController> controller,
                                           ui::Window* owner) {
    const ui::DialogTemplate* source = resources_.dialog(dialogId);
    if (!source || !controller) return nullptr;
    auto window = std::make_unique<QtWindow>(*this, *source, resources_.menu(source->menuId), *controller,
                                             AsQt(owner), false);
    QtWindow* raw = window.get();
    controller->attach(raw);
    // Listed before initDialog runs, so that destroyModeless can find the window if it ends there.
    // Moving the pointers does not move the objects, so `raw` and the window's controller
    // reference stay valid.
    modeless_.emplace_back(std::move(controller), std::move(window));
    modeless_.back().first->initDialog();
    if (!raw->ended()) {
        raw->widget()->show();
        // The window is looked up again when the timer fires, since by then it may have left
        // modeless_.
        QTimer::singleShot(0, raw->widget(), [this, raw] {
            for (auto& entry : modeless_)
                if (entry.second.get() == raw) windowShown(*raw);
        });
    }
    return raw;
}

void QtWindowSystem::destroyModeless(QtWindow* window) {
    for (auto it = modeless_.begin(); it != modeless_.end(); ++it) {
        if (it->second.get() != window) continue;
        // Freed once the call that ended it has returned (or with the system).
        doomed_.push_back(std::move(*it));
        modeless_.erase(it);
        QTimer::singleShot(0, context_.get(), [this] {
            // Moved to a local first, so a window that ends during this clean-up joins an empty
            // doomed_ with its own timer. When several windows end in one call, the first timer
            // frees them all and the later ones find nothing.
            std::vector<Modeless> freed = std::move(doomed_);
            doomed_.clear();
        });
        return;
    }
}

std::vector<QtWindow*> QtWindowSystem::modeless() const {
    std::vector<QtWindow*> out;
    for (const auto& entry : modeless_) out.push_back(entry.second.get());
    return out;
}

// Modeless windows follow their owner only between normal and minimised: a maximised one stays as
// it is when the owner is minimised, and an owner becoming maximised changes none.
void QtWindowSystem::ownerStateChanged(QtWindow* owner, ui::WindowState state) {
    for (auto& entry : modeless_) {
        QtWindow* w = entry.second.get();
        if (w->owner() != owner || w->ended()) continue;
        if (state == ui::WindowState::Minimised && w->state() == ui::WindowState::Normal) w->setState(state);
        if (state == ui::WindowState::Normal && w->state() == ui::WindowState::Minimised) w->setState(state);
    }
}

int QtWindowSystem::messageBox(ui::Window* owner, const std::string& text, const std::string& caption,
                               uint32_t flags) {
    // The hook's answer is returned as it is, so it must be one of the ui::result values the
    // caller expects.
    if (boxHook_) return boxHook_(text, caption, flags);
    QMessageBox box(ParentOf(owner));
    box.setWindowTitle(FromBytes(caption));
    box.setText(FromBytes(text));
    // The flags hold two fields: the low four bits choose the buttons, the next four the icon. An
    // unknown button value gives a lone OK, an unknown icon value none.
    if ((flags & 0xF0) == ui::box::IconWarning) box.setIcon(QMessageBox::Warning);
    else if ((flags & 0xF0) == ui::box::IconInformation) box.setIcon(QMessageBox::Information);
    switch (flags & 0x0F) {
    case ui::box::OkCancel: box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
    case ui::box::YesNoCancel: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel); break;
    case ui::box::YesNo: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
    default: box.setStandardButtons(QMessageBox::Ok); break;
    }
    switch (box.exec()) {
    case QMessageBox::Ok: return ui::result::Ok;
    case QMessageBox::Yes: return ui::result::Yes;
    case QMessageBox::No: return ui::result::No;
    default: return ui::result::Cancel;
    }
}

void QtWindowSystem::beep() { QApplication::beep(); }

namespace {
// Turns patterns parted by semicolons into Qt's form: "Text" with "*.txt;*.log" becomes "Text
// (*.txt *.log)", and the entries are joined with ";;".
QString FilterText(const ui::FileDialogRequest& request) {
    QStringList filters;
    for (const auto& [description, patterns] : request.filters)
        filters << FromBytes(description) + " (" + FromBytes(patterns).replace(';', ' ') + ")";
    return filters.join(";;");
}
// Qt reports a cancelled dialog as an empty path, which becomes nullopt here.
std::optional<std::string> Chosen(const QString& path) {
    if (path.isEmpty()) return std::nullopt;
    return ToBytes(path);
}
} // namespace

std::optional<std::string> QtWindowSystem::openFileName(ui::Window* owner, const ui::FileDialogRequest& request) {
    return Chosen(QFileDialog::getOpenFileName(ParentOf(owner), FromBytes(request.title), FromBytes(request.directory),
                                               FilterText(request), nullptr, QFileDialog::DontUseNativeDialog));
}

// Built as an object because the static getSaveFileName offers no default suffix. Qt adds that
// suffix only to a name typed without one.
std::optional<std::string> QtWindowSystem::saveFileName(ui::Window* owner, const ui::FileDialogRequest& request) {
    QFileDialog dialog(ParentOf(owner), FromBytes(request.title), FromBytes(request.directory), FilterText(request));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(FromBytes(request.defaultExtension));
    if (!request.fileName.empty()) dialog.selectFile(FromBytes(request.fileName));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return Chosen(dialog.selectedFiles().front());
}

// True means the address was handed to the desktop, not that a page was opened.
bool QtWindowSystem::openUrl(const std::string& url) { return QDesktopServices::openUrl(QUrl(FromBytes(url))); }

} // namespace vexlin::qtui
