// The window layer on Qt 6 Widgets. QtWindowSystem builds each window from
// its template (controls placed in dialog units of the template's font),
// runs modal dialogs in their own loop and modeless windows beside them, and
// turns Qt's signals and events into the controller's notifications. Qt's
// headers stay in the .cpp files, so this header builds without them.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "desktop/ui/Controller.h"
#include "desktop/ui/Resource.h"
#include "desktop/ui/WindowHandle.h"

class QEventLoop;
class QObject;
class QWidget;

namespace vexlin::qtui {

class QtWindowSystem;

class QtWindow : public ui::Window {
public:
    QtWindow(QtWindowSystem& system, const ui::DialogTemplate& source, const ui::MenuTemplate* menu,
             ui::dlgController& controller, QtWindow* owner, bool modal);
    ~QtWindow() override;

    // Window
    int dialogId() const override;
    ui::WindowSystem& system() override;
    void setCaption(const std::string& text) override;
    std::string caption() const override;
    void setText(int id, const std::string& text) override;
    std::string text(int id) const override;
    void replaceText(int id, size_t from, size_t to, const std::string& text) override;
    void setTextLimit(int id, size_t characters) override;
    void enable(int id, bool on) override;
    bool isEnabled(int id) const override;
    void show(int id, bool on) override;
    bool isShown(int id) const override;
    void setReadOnly(int id, bool on) override;
    void setChecked(int id, bool on) override;
    bool isChecked(int id) const override;
    void setFocus(int id) override;
    int focus() const override;
    void checkMenuItem(int id, bool on) override;
    bool isMenuItemChecked(int id) const override;
    void enableMenuItem(int id, bool on) override;
    bool isMenuItemEnabled(int id) const override;
    void setMenuItemText(int id, const std::string& text) override;
    std::string menuItemText(int id) const override;
    void appendMenuItem(int popupId, int id, const std::string& text) override;
    void removeMenuItem(int id) override;
    void enableMenuBarPosition(int position, bool on) override;
    void listClear(int id) override;
    int listAdd(int id, const std::string& text) override;
    void listInsert(int id, int index, const std::string& text) override;
    void listDelete(int id, int index) override;
    void listSetLines(int id, std::vector<std::string> lines) override;
    int listCount(int id) const override;
    std::string listText(int id, int index) const override;
    int listFindPrefix(int id, const std::string& prefix, int start) const override;
    void listSelect(int id, int index, bool on) override;
    void listSelectAll(int id, bool on) override;
    void listSetCurrent(int id, int index) override;
    int listCurrent(int id) const override;
    std::vector<int> listSelection(int id) const override;
    void sliderSetRange(int id, int minimum, int maximum) override;
    void sliderSetPosition(int id, int position) override;
    int sliderPosition(int id) const override;
    void invalidate(int id) override;
    ui::Rect controlRect(int id) const override;
    void setControlRect(int id, const ui::Rect& rect) override;
    ui::Rect clientRect() const override;
    void setClientSize(int width, int height) override;
    void setTimer(int timerId, int milliseconds) override;
    void killTimer(int timerId) override;
    ui::Rect rect() const override;
    void setRect(const ui::Rect& rect) override;
    void setState(ui::WindowState state) override;
    ui::WindowState state() const override;
    std::shared_ptr<ui::WindowHandle> handle() override;
    void endDialog(int result) override;

    // For tests and the picture program.
    QWidget* widget() const;
    QWidget* clientArea() const;             // below the menu bar
    QWidget* control(int id) const;          // nullptr when there is none
    QWidget* controlAt(size_t index) const;  // in template order
    const ui::DialogTemplate& source() const;
    ui::DialogUnits units() const;
    bool ended() const;
    int result() const;
    QtWindow* owner() const; // nullptr once the owner has ended
    void ownerGone();        // becomes a window of its own
    ui::dlgController& controller();
    // Saves the window as a PNG: what the screen shows of it, frame and all,
    // when a window manager frames it, otherwise the window inside its frame.
    bool savePng(const std::string& path) const;

    struct Impl;
    Impl& impl() { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
};

class QtWindowSystem : public ui::WindowSystem {
public:
    // Needs a QApplication; builds windows from `resources`.
    explicit QtWindowSystem(const ui::ResourceTable& resources);
    ~QtWindowSystem() override;

    int runModal(int dialogId, ui::dlgController& controller, ui::Window* owner) override;
    int runOwnLoop(int dialogId, ui::dlgController& controller, ui::Window* owner) override;
    ui::Window* createModeless(int dialogId, std::unique_ptr<ui::dlgController> controller, ui::Window* owner) override;
    int messageBox(ui::Window* owner, const std::string& text, const std::string& caption, uint32_t flags) override;
    void beep() override;
    std::optional<std::string> openFileName(ui::Window* owner, const ui::FileDialogRequest& request) override;
    std::optional<std::string> saveFileName(ui::Window* owner, const ui::FileDialogRequest& request) override;
    bool openUrl(const std::string& url) override;
    int runMessageLoop() override;
    void quit(int exitCode) override;
    std::vector<std::string> fontFamilies() override;
    std::unique_ptr<ui::ImageCanvas> makeCanvas(int width, int height) override;
    void setBusyCursor(bool on) override;
    void processMessages() override;

    // Runs once each window is on the screen, inside a modal dialog's loop:
    // tests click its real widgets there, the picture program saves it.
    void setShownHook(std::function<void(QtWindow&)> hook);
    // Message boxes answered without showing them (tests, pictures); with
    // none set, boxes are shown.
    void setBoxHook(std::function<int(const std::string& text, const std::string& caption, uint32_t flags)> hook);
    const ui::ResourceTable& resources() const { return resources_; }
    std::vector<QtWindow*> modeless() const;

    // Used by the windows.
    void windowMade(QtWindow* window);
    void windowEnded(QtWindow* window); // the windows it owns lose their owner
    void windowGone(QtWindow* window);
    void windowShown(QtWindow& window);
    void destroyModeless(QtWindow* window);
    void ownerStateChanged(QtWindow* owner, ui::WindowState state);

private:
    const ui::ResourceTable& resources_;
    std::function<void(QtWindow&)> shownHook_;
    std::function<int(const std::string&, const std::string&, uint32_t)> boxHook_;
    using Modeless = std::pair<std::unique_ptr<ui::dlgController>, std::unique_ptr<QtWindow>>;
    std::vector<Modeless> modeless_;
    std::vector<Modeless> doomed_; // ended, freed once the call that ended them is over
    std::vector<QtWindow*> live_;
    std::unique_ptr<QObject> context_; // for deferred work that must not outlive the system
    QEventLoop* loop_ = nullptr;
    std::optional<int> quitCode_;
    bool busy_ = false;
};

} // namespace vexlin::qtui
