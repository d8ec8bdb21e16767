// A window of the layer built from its template on Qt widgets.
#include "desktop/qtui/QtWindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QEventLoop>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSlider>
#include <QStyledItemDelegate>
#include <QTextBlock>
#include <QTextCursor>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <future>
#include <map>

#include "desktop/qtui/QtParts.h"
#include "desktop/ui/ListOrder.h"

namespace vexlin::qtui {

using ui::ControlKind;
namespace style = ui::style;

namespace {

// Windows edit controls end lines with CR LF; Qt's with LF.
QString ForDisplay(const std::string& text) {
    // The result is for showing only: "a\r\nb" becomes "a\nb", and a CR with no LF after it is
    // dropped too. The conversion can't be undone, so code that needs the original bytes has to
    // keep them elsewhere, as Control::text does.
    std::string shown;
    shown.reserve(text.size());
    for (char c : text)
        if (c != '\r') shown += c;
    return FromBytes(shown);
}

// A posted or sent window message on its way to the window's thread.
class MessageEvent : public QEvent {
public:
    static QEvent::Type kind() {
        static const int type = QEvent::registerEventType();
        return static_cast<QEvent::Type>(type);
    }
    MessageEvent(ui::WindowMessage message, std::shared_ptr<ui::Reply> reply)
        : QEvent(kind()), message(std::move(message)), reply(std::move(reply)) {}
    ~MessageEvent() override {
        if (reply && !answered) reply->set_value(std::nullopt); // the window went before it was handled
    }
    void answer(std::optional<intptr_t> result) {
        if (reply && !answered) reply->set_value(result);
        answered = true;
    }
    ui::WindowMessage message;
    std::shared_ptr<ui::Reply> reply;
    bool answered = false;
};

// The byte offset `bytes` of a multi-line edit's text (CR LF kept) as a
// position in its document (LF only, UTF-16); nothing when it falls inside
// a character.
std::optional<int> DisplayPosition(const std::string& text, size_t bytes) {
    if (bytes > text.size()) return std::nullopt;
    if (bytes < text.size() && (static_cast<unsigned char>(text[bytes]) & 0xC0) == 0x80) return std::nullopt;
    return static_cast<int>(ForDisplay(text.substr(0, bytes)).size());
}

} // namespace

// One control of the template with the widget made for it. The widget belongs to its Qt parent, so
// this record never deletes it. For a list box, `lines[i]` and row i of the widget must stay the
// same line: whatever changes one has to change the other in the same call.
struct Control {
    ui::ControlTemplate source;
    QWidget* widget = nullptr;
    std::vector<std::string> lines; // a list box's lines as bytes, in its order
    std::string text;               // a multi-line edit's text, CR LF kept
};

// The top-level widget: a dialog that hands its events to the controller.
class DialogWidget : public QDialog {
public:
    DialogWidget(QtWindow::Impl& impl, QWidget* parent);
    QtWindow::Impl& impl;

protected:
    void reject() override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// A picture control (id > 0) or the client area below the menu bar (id 0):
// the controller paints it and hears its mouse in its own coordinates.
class PictureWidget : public QWidget {
public:
    PictureWidget(QtWindow::Impl& impl, int id, QWidget* parent) : QWidget(parent), impl_(impl), id_(id) {}
    // The client area's size as the template or the controller set it.
    QSize preferred;
    QSize sizeHint() const override { return preferred.isValid() ? preferred : QWidget::sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QtWindow::Impl& impl_;
    int id_;
};

// Owner-drawn list lines.
class ItemDrawer : public QStyledItemDelegate {
public:
    ItemDrawer(QtWindow::Impl& impl, int id, QObject* parent) : QStyledItemDelegate(parent), impl_(impl), id_(id) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    QtWindow::Impl& impl_;
    int id_;
};

struct QtWindow::Impl : ui::Mailbox {
    QtWindow& self;
    QtWindowSystem& system;
    ui::DialogTemplate source;
    ui::dlgController& controller;
    QtWindow* owner;
    bool modal;
    DialogWidget* dialog = nullptr;
    PictureWidget* client = nullptr;
    QMenuBar* menuBar = nullptr;
    std::vector<QAction*> barMenus; // the menus of the bar, left to right (those at the right end too)
    ui::DialogUnits units;
    std::vector<Control> controls;
    std::map<int, QAction*> actions;
    std::map<int, QMenu*> popups;
    std::map<int, QTimer*> timers;
    bool ended = false;
    bool closing = false;
    int result = 0;
    QEventLoop* ownLoop = nullptr;
    // The key event a control passed on, which comes up to the window next:
    // it is not offered to the controller twice. Qt makes its events on the
    // stack, so the next one may have the same address: the event is known
    // by its address, type, key and time together.
    struct Offered {
        const QKeyEvent* event = nullptr;
        QEvent::Type type = QEvent::None;
        int key = 0;
        quint64 timestamp = 0;
        bool autoRepeat = false;
        void set(const QKeyEvent* e) { *this = {e, e->type(), e->key(), e->timestamp(), e->isAutoRepeat()}; }
        bool is(const QKeyEvent* e) const {
            return e == event && e->type() == type && e->key() == key && e->timestamp() == timestamp &&
                   e->isAutoRepeat() == autoRepeat;
        }
    } offered;
    const QEvent* resending = nullptr; // a held-back up on its way to its widget
    std::shared_ptr<ui::WindowHandle> handle = std::make_shared<ui::WindowHandle>(this);
    std::vector<QButtonGroup*> radioGroups;
    // A key's up on X11, held back until the next event shows whether it is
    // half of an auto-repeat pair (a down of the same key at the same time).
    // The up goes on to its widget after the controller, as any key does.
    struct HeldUp {
        ui::KeyEvent event;
        quint32 scanCode = 0;
        quint64 timestamp = 0;
        bool waiting = false;
        std::unique_ptr<QKeyEvent> original;
        QPointer<QWidget> receiver;
    } heldUp;
    QTimer* heldUpTimer = nullptr;
    void releaseHeldUp();
    // Move and size notifications begin once the window is shown, and only
    // for changes: Qt's placement of a new window is not the user's.
    bool placed = false;
    QPoint lastPosition;
    QSize lastClientSize;
    // A rectangle set before the window manager framed the window: the frame
    // it will add is not known yet, so the window is placed and sized again
    // once it is (a move and resize in between would put the client area,
    // not the frame, at the point, and make the window the frame's size too
    // big).
    std::optional<ui::Rect> unframedRect;
    QTimer* frameWait = nullptr;
    int frameWaitTicks = 0;
    bool reapplying = false;
    bool unframedMoveOnly = false;
    bool framed() const { return dialog->frameGeometry() != dialog->geometry(); }
    void applyRect(const ui::Rect& rect);
    void awaitFrame(const ui::Rect& rect);

    Impl(QtWindow& self, QtWindowSystem& system, const ui::DialogTemplate& source, ui::dlgController& controller,
         QtWindow* owner, bool modal)
        : self(self), system(system), source(source), controller(controller), owner(owner), modal(modal) {}

    Control* find(int id) {
        if (id == ui::kNoId) return nullptr;
        for (Control& c : controls)
            if (c.source.id == id) return &c;
        return nullptr;
    }
    int idOf(QObject* widget) const {
        for (const Control& c : controls)
            if (c.widget == widget) return c.source.id;
        return 0;
    }
    QListWidget* list(int id) {
        Control* c = find(id);
        return c && c->source.kind == ControlKind::ListBox ? static_cast<QListWidget*>(c->widget) : nullptr;
    }
    QComboBox* combo(int id) {
        Control* c = find(id);
        return c && c->source.kind == ControlKind::ComboBox ? static_cast<QComboBox*>(c->widget) : nullptr;
    }
    // A list box or a combo box: the controls with lines.
    Control* lined(int id) {
        Control* c = find(id);
        return c && (c->source.kind == ControlKind::ListBox || c->source.kind == ControlKind::ComboBox) ? c : nullptr;
    }

    // Mailbox
    bool onWindowThread() const override { return QThread::currentThread() == dialog->thread(); }
    std::optional<intptr_t> handleNow(const ui::WindowMessage& message) override {
        if (ended) return std::nullopt;
        return controller.message(message);
    }
    void enqueue(ui::WindowMessage message, std::shared_ptr<ui::Reply> reply) override {
        QCoreApplication::postEvent(dialog, new MessageEvent(std::move(message), std::move(reply)));
    }

    void build(const ui::MenuTemplate* menu);
    QWidget* makeControl(Control& control);
    void buildMenu(QMenu* into, const std::vector<ui::MenuItemTemplate>& items);
    // `receiver`: the widget the event is for, which gets it after the
    // controller unless the controller used it.
    bool forwardKey(QKeyEvent* event, bool down, int controlId, QWidget* receiver);
    bool forwardMouse(QMouseEvent* event, ui::MouseEvent::Kind kind, int controlId, QPoint at);
    // `asked`: the controller's own change, told even before the window shows.
    void noteMove(bool asked = false);
    void noteSize(bool asked = false);
    void setClientSize(int width, int height);
    QButtonGroup* radioGroupOf(QAbstractButton* button) const;
    void insertLine(Control& c, int index, const std::string& text);
};

namespace {

ui::MouseEvent::Button ButtonOf(Qt::MouseButton b) {
    switch (b) {
    case Qt::LeftButton: return ui::MouseEvent::Button::Left;
    case Qt::RightButton: return ui::MouseEvent::Button::Right;
    case Qt::MiddleButton: return ui::MouseEvent::Button::Middle;
    default: return ui::MouseEvent::Button::None;
    }
}

unsigned ButtonsOf(Qt::MouseButtons buttons) {
    return (buttons & Qt::LeftButton ? ui::mousebutton::Left : 0) | (buttons & Qt::RightButton ? ui::mousebutton::Right : 0) |
           (buttons & Qt::MiddleButton ? ui::mousebutton::Middle : 0);
}

} // namespace

bool QtWindow::Impl::forwardKey(QKeyEvent* event, bool down, int controlId, QWidget* receiver) {
    if (ended) return false;
    // X11 gives a held key as up and down pairs; the up of each pair is not
    // the key's end, so only the downs reach the controller, as repeats.
    // Qt marks the pairs it sees whole; the others are told by their time.
    if (!down && event->isAutoRepeat()) return false;
    bool pairs = heldUpTimer && event->nativeScanCode() != 0;
    bool repeat = event->isAutoRepeat();
    if (pairs && heldUp.waiting) {
        if (down && heldUp.scanCode == event->nativeScanCode() && heldUp.timestamp == event->timestamp()) {
            heldUp.waiting = false;
            heldUp.original.reset();
            heldUpTimer->stop();
            repeat = true;
        } else {
            releaseHeldUp();
            if (ended) return false;
        }
    }
    ui::KeyEvent k;
    k.key = LayerKey(*event);
    k.down = down;
    k.autoRepeat = repeat;
    k.shift = event->modifiers() & Qt::ShiftModifier;
    k.ctrl = event->modifiers() & Qt::ControlModifier;
    k.alt = event->modifiers() & Qt::AltModifier;
    // A modifier key's own event carries the state it leaves, on every platform.
    if (k.key == ui::key::Shift) k.shift = down;
    if (k.key == ui::key::Control) k.ctrl = down;
    if (k.key == ui::key::Alt) k.alt = down;
    k.controlId = controlId;
    if (pairs && !down) {
        heldUp.event = k;
        heldUp.scanCode = event->nativeScanCode();
        heldUp.timestamp = event->timestamp();
        heldUp.waiting = true;
        heldUp.original.reset(static_cast<QKeyEvent*>(event->clone()));
        heldUp.receiver = receiver;
        heldUpTimer->start();
        return true; // for now: the widget gets it once the controller has seen it
    }
    return controller.key(k);
}

void QtWindow::Impl::releaseHeldUp() {
    if (!heldUp.waiting) return;
    heldUp.waiting = false;
    heldUpTimer->stop();
    std::unique_ptr<QKeyEvent> original = std::move(heldUp.original);
    if (ended || controller.key(heldUp.event) || !heldUp.receiver || !original) return;
    resending = original.get();
    QApplication::sendEvent(heldUp.receiver, original.get());
    resending = nullptr;
}

bool QtWindow::Impl::forwardMouse(QMouseEvent* event, ui::MouseEvent::Kind kind, int controlId, QPoint at) {
    if (ended) return false;
    ui::MouseEvent m;
    m.kind = kind;
    m.button = kind == ui::MouseEvent::Kind::Move ? ui::MouseEvent::Button::None : ButtonOf(event->button());
    m.x = at.x();
    m.y = at.y();
    m.shift = event->modifiers() & Qt::ShiftModifier;
    m.ctrl = event->modifiers() & Qt::ControlModifier;
    m.alt = event->modifiers() & Qt::AltModifier;
    m.controlId = controlId;
    m.buttons = ButtonsOf(event->buttons());
    return controller.mouse(m);
}

void QtWindow::Impl::noteMove(bool asked) {
    if (reapplying) return;
    if ((!placed && !asked) || ended || dialog->pos() == lastPosition) return;
    lastPosition = dialog->pos();
    controller.move(lastPosition.x(), lastPosition.y());
}

void QtWindow::Impl::noteSize(bool asked) {
    if (reapplying) return;
    if ((!placed && !asked) || ended || client->size() == lastClientSize) return;
    lastClientSize = client->size();
    controller.size(lastClientSize.width(), lastClientSize.height());
}

QButtonGroup* QtWindow::Impl::radioGroupOf(QAbstractButton* button) const {
    for (QButtonGroup* group : radioGroups)
        if (group->buttons().contains(button)) return group;
    return nullptr;
}

DialogWidget::DialogWidget(QtWindow::Impl& impl, QWidget* parent) : QDialog(parent), impl(impl) {}

// QDialog calls this for Escape, and its own version would hide the dialog at once. Here the
// controller is only asked, and the window stays until something calls endDialog().
void DialogWidget::reject() {
    if (!impl.ended) impl.controller.close();
}

void DialogWidget::closeEvent(QCloseEvent* event) {
    if (impl.closing) {
        event->accept();
        return;
    }
    // Ignoring the event keeps the window open, so the controller can refuse to close or ask the
    // user first. If it calls endDialog(), that takes the window down by itself and doesn't depend
    // on this event.
    event->ignore();
    if (!impl.ended) impl.controller.close();
}

// Keys a control did not want come up here; the controller has seen them.
void DialogWidget::keyPressEvent(QKeyEvent* event) {
    if (event == impl.resending || impl.offered.is(event) || !impl.forwardKey(event, true, 0, this))
        QDialog::keyPressEvent(event);
}
void DialogWidget::keyReleaseEvent(QKeyEvent* event) {
    if (event == impl.resending || impl.offered.is(event) || !impl.forwardKey(event, false, 0, this))
        QDialog::keyReleaseEvent(event);
}
void DialogWidget::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (impl.placed) return;
    // Where Qt has put the new window is where it starts, not a move.
    impl.placed = true;
    impl.lastPosition = pos();
    impl.lastClientSize = impl.client->size();
}

void DialogWidget::moveEvent(QMoveEvent* event) {
    QDialog::moveEvent(event);
    impl.noteMove();
}

void DialogWidget::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    // Maximised counts as Normal, because only the minimised bit is examined. The system is told
    // after the controller, and gets this window so that it can tell which owner changed.
    if (event->type() != QEvent::WindowStateChange || impl.ended) return;
    ui::WindowState state = (windowState() & Qt::WindowMinimized) ? ui::WindowState::Minimised : ui::WindowState::Normal;
    impl.controller.stateChanged(state);
    impl.system.ownerStateChanged(&impl.self, state);
}

bool DialogWidget::event(QEvent* event) {
    if (event->type() == MessageEvent::kind()) {
        auto* m = static_cast<MessageEvent*>(event);
        m->answer(impl.handleNow(m->message));
        return true;
    }
    return QDialog::event(event);
}

bool DialogWidget::eventFilter(QObject* watched, QEvent* event) {
    // Only keys and mouse buttons go to the controller; every other event
    // (painting, moves, hovering) passes without looking for its control.
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
        break;
    default:
        return QDialog::eventFilter(watched, event);
    }
    QObject* control = watched;
    int id = impl.idOf(control);
    if (id <= 0 && watched->parent()) id = impl.idOf(control = watched->parent()); // a list's viewport
    // Pictures hear their mouse themselves, once (PictureWidget).
    if (id > 0 && event->type() >= QEvent::MouseButtonPress && event->type() <= QEvent::MouseMove) {
        if (dynamic_cast<PictureWidget*>(control)) return QDialog::eventFilter(watched, event);
        auto* mouse = static_cast<QMouseEvent*>(event);
        QPoint at = static_cast<QWidget*>(watched)->mapTo(static_cast<QWidget*>(control), mouse->position().toPoint());
        using Kind = ui::MouseEvent::Kind;
        Kind kind = event->type() == QEvent::MouseButtonPress     ? Kind::Down
                    : event->type() == QEvent::MouseButtonRelease ? Kind::Up
                    : event->type() == QEvent::MouseButtonDblClick ? Kind::DoubleClick
                                                                    : Kind::Move;
        // Moves only while a button is held, whatever the widget tracks.
        if (kind == Kind::Move && mouse->buttons() == Qt::NoButton) return QDialog::eventFilter(watched, event);
        if (impl.forwardMouse(mouse, kind, id, at)) return true;
        return QDialog::eventFilter(watched, event);
    }
    if (id > 0 && event != impl.resending) {
        auto* receiver = static_cast<QWidget*>(watched);
        switch (event->type()) {
        case QEvent::KeyPress:
            if (impl.forwardKey(static_cast<QKeyEvent*>(event), true, id, receiver)) return true;
            impl.offered.set(static_cast<QKeyEvent*>(event));
            break;
        case QEvent::KeyRelease:
            if (impl.forwardKey(static_cast<QKeyEvent*>(event), false, id, receiver)) return true;
            impl.offered.set(static_cast<QKeyEvent*>(event));
            break;
        default:
            break;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void PictureWidget::paintEvent(QPaintEvent*) {
    if (impl_.ended) return;
    QPainter painter(this);
    PainterCanvas canvas(painter, width(), height());
    impl_.controller.paint(id_, canvas);
}
// Taken here, so that a click is not offered again to the client area and
// the window under the picture.
void PictureWidget::mousePressEvent(QMouseEvent* event) {
    event->accept();
    impl_.forwardMouse(event, ui::MouseEvent::Kind::Down, id_, event->position().toPoint());
}
void PictureWidget::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    impl_.forwardMouse(event, ui::MouseEvent::Kind::Up, id_, event->position().toPoint());
}
void PictureWidget::mouseDoubleClickEvent(QMouseEvent* event) {
    event->accept();
    impl_.forwardMouse(event, ui::MouseEvent::Kind::DoubleClick, id_, event->position().toPoint());
}
void PictureWidget::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
    if (event->buttons() != Qt::NoButton)
        impl_.forwardMouse(event, ui::MouseEvent::Kind::Move, id_, event->position().toPoint());
}
void PictureWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (id_ == 0) impl_.noteSize();
}

void ItemDrawer::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    painter->save();
    // Moves the origin to the line's corner, so the controller draws each line from (0, 0)
    // wherever it is on screen. The surrounding save and restore stop the shift and the
    // composition mode from leaking into the next line.
    painter->translate(option.rect.topLeft());
    PainterCanvas canvas(*painter, option.rect.width(), option.rect.height());
    bool selected = option.state & QStyle::State_Selected;
    impl_.controller.drawItem(id_, index.row(), canvas, selected);
    if (selected) {
        // XOR with white inverts what the controller has just drawn: a channel of 0x30 becomes
        // 0xCF. The selection bar therefore has to come after drawItem(), and the colours the
        // controller chose end up reversed on selected lines.
        painter->setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        painter->fillRect(QRect(0, 0, option.rect.width(), option.rect.height()), Qt::white);
    }
    painter->restore();
}

QWidget* QtWindow::Impl::makeControl(Control& c) {
    const ui::ControlTemplate& t = c.source;
    QWidget* w = nullptr;
    int id = t.id;
    switch (t.kind) {
    case ControlKind::Label: {
        auto* label = new QLabel(FromBytes(t.text), client);
        label->setTextFormat(Qt::PlainText);
        label->setAlignment((t.style & style::RightAlign ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignTop);
        w = label;
        break;
    }
    case ControlKind::Button:
    case ControlKind::DefaultButton: {
        auto* button = new QPushButton(FromBytes(t.text), client);
        button->setDefault(t.kind == ControlKind::DefaultButton);
        button->setAutoDefault(t.kind == ControlKind::DefaultButton);
        if (t.style & style::Repeat) {
            // The controller's timer makes the repeats (Qt's own auto-repeat stays off).
            QObject::connect(button, &QPushButton::pressed, dialog, [this, id] {
                if (!ended) controller.command(id, ui::notify::Pressed);
            });
            QObject::connect(button, &QPushButton::released, dialog, [this, id] {
                if (!ended) controller.command(id, ui::notify::Released);
            });
        } else {
            QObject::connect(button, &QPushButton::clicked, dialog, [this, id] {
                if (!ended) controller.command(id, ui::notify::Clicked);
            });
        }
        w = button;
        break;
    }
    case ControlKind::RadioButton:
    case ControlKind::CheckBox: {
        QAbstractButton* button = t.kind == ControlKind::RadioButton
                                      ? static_cast<QAbstractButton*>(new QRadioButton(FromBytes(t.text), client))
                                      : new QCheckBox(FromBytes(t.text), client);
        button->setChecked(t.style & style::Checked);
        if (t.kind == ControlKind::RadioButton) {
            // A run of adjacent radio buttons is one group; style::Group starts another.
            bool follows = &c != &controls.front() && (&c - 1)->source.kind == ControlKind::RadioButton;
            if (!follows || (t.style & style::Group) || radioGroups.empty()) {
                auto* group = new QButtonGroup(dialog);
                group->setExclusive(true);
                radioGroups.push_back(group);
            }
            radioGroups.back()->addButton(button);
        }
        QObject::connect(button, &QAbstractButton::clicked, dialog, [this, id] {
            if (!ended) controller.command(id, ui::notify::Clicked);
        });
        w = button;
        break;
    }
    case ControlKind::Edit:
        if (t.style & style::MultiLine) {
            auto* edit = new QPlainTextEdit(client);
            edit->setReadOnly(t.style & style::ReadOnly);
            // Nobody undoes in a read-only edit, and the document would keep
            // every append and trim of a log for it: memory without bound.
            edit->setUndoRedoEnabled(!(t.style & style::ReadOnly));
            edit->setLineWrapMode(QPlainTextEdit::NoWrap);
            c.text = t.text;
            edit->setPlainText(ForDisplay(t.text));
            w = edit;
        } else {
            auto* edit = new QLineEdit(FromBytes(t.text), client);
            edit->setReadOnly(t.style & style::ReadOnly);
            if (t.style & style::DigitsOnly)
                edit->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), edit));
            QObject::connect(edit, &QLineEdit::textEdited, dialog, [this, id] {
                if (!ended) controller.command(id, ui::notify::EditChange);
            });
            w = edit;
        }
        break;
    case ControlKind::ListBox: {
        auto* list = new QListWidget(client);
        if (t.style & style::ExtendedSel) list->setSelectionMode(QAbstractItemView::ExtendedSelection);
        else if (t.style & style::MultipleSel) list->setSelectionMode(QAbstractItemView::MultiSelection);
        else list->setSelectionMode(QAbstractItemView::SingleSelection);
        list->setUniformItemSizes(true);
        if (t.style & style::OwnerDraw) list->setItemDelegate(new ItemDrawer(*this, id, list));
        QObject::connect(list, &QListWidget::itemSelectionChanged, dialog, [this, id] {
            if (!ended) controller.command(id, ui::notify::SelChange);
        });
        QObject::connect(list, &QListWidget::itemDoubleClicked, dialog, [this, id] {
            if (!ended) controller.command(id, ui::notify::DoubleClick);
        });
        list->viewport()->installEventFilter(dialog);
        w = list;
        break;
    }
    case ControlKind::Slider: {
        auto* slider = new QSlider(Qt::Horizontal, client);
        // Once for each new position, whether dragged, clicked or keyed; the
        // controller's own settings block the signal.
        QObject::connect(slider, &QSlider::valueChanged, dialog, [this, id](int) {
            if (!ended) controller.command(id, ui::notify::SliderMoved);
        });
        w = slider;
        break;
    }
    case ControlKind::ComboBox: {
        auto* box = new QComboBox(client);
        bool editable = !(t.style & style::DropDownList);
        box->setEditable(editable);
        box->setInsertPolicy(QComboBox::NoInsert);
        box->setMaxVisibleItems(12);
        if (editable) {
            box->setEditText(FromBytes(t.text));
            QObject::connect(box->lineEdit(), &QLineEdit::textEdited, dialog, [this, id] {
                if (!ended) controller.command(id, ui::notify::EditChange);
            });
        }
        QObject::connect(box, &QComboBox::activated, dialog, [this, id](int) {
            if (!ended) controller.command(id, ui::notify::SelChange);
        });
        w = box;
        break;
    }
    case ControlKind::GroupBox:
        w = new QGroupBox(FromBytes(t.text), client);
        break;
    case ControlKind::Picture:
        w = new PictureWidget(*this, id, client);
        break;
    }
    ui::PixelRect r = units.toPixels(t.x, t.y, t.width, t.height);
    w->setGeometry(r.x, r.y, r.width, r.height);
    w->setEnabled(!(t.style & style::Disabled));
    w->setVisible(!(t.style & style::Hidden));
    w->installEventFilter(dialog);
    return w;
}

// Adds the items to `into` in order and calls itself for each popup. Separators get no entry in
// the maps, so they can't be addressed by id.
void QtWindow::Impl::buildMenu(QMenu* into, const std::vector<ui::MenuItemTemplate>& items) {
    for (const ui::MenuItemTemplate& item : items) {
        if (item.flags & ui::menu::Separator) {
            into->addSeparator();
            continue;
        }
        if (item.flags & ui::menu::Popup) {
            QMenu* sub = into->addMenu(FromBytes(item.text));
            sub->menuAction()->setEnabled(!(item.flags & ui::menu::Disabled));
            popups[item.id] = sub;
            actions[item.id] = sub->menuAction();
            buildMenu(sub, item.items);
            continue;
        }
        QAction* action = into->addAction(FromBytes(item.text));
        // "Ctrl-X" or "Ctrl+S" after the tab is an accelerator; other keys
        // reach the controller's key() as they are.
        if (size_t tab = item.text.find('\t'); tab != std::string::npos) {
            QString accelerator = FromBytes(item.text.substr(tab + 1));
            // QKeySequence wants a plus sign. "Ctrl-X" has its dash at index 4 and becomes
            // "Ctrl+X". The length test below needs a sixth character, so a bare "Ctrl+" sets no
            // shortcut.
            if (accelerator.startsWith("Ctrl-", Qt::CaseInsensitive)) accelerator[4] = '+';
            if (accelerator.startsWith("Ctrl+", Qt::CaseInsensitive) && accelerator.size() > 5) {
                QKeySequence sequence(accelerator);
                if (!sequence.isEmpty()) {
                    action->setShortcut(sequence);
                    action->setShortcutContext(Qt::WindowShortcut);
                }
            }
        }
        action->setEnabled(!(item.flags & ui::menu::Disabled));
        // Only items that start out checked are made checkable here; checkMenuItem() does it later
        // for the others when they are first checked.
        if (item.flags & ui::menu::Checked) {
            action->setCheckable(true);
            action->setChecked(true);
        }
        int id = item.id;
        QObject::connect(action, &QAction::triggered, dialog, [this, id] {
            if (!ended) controller.command(id, ui::notify::Clicked);
        });
        actions[id] = action;
    }
}

void QtWindow::Impl::build(const ui::MenuTemplate* menu) {
    QWidget* parent = owner ? owner->widget() : nullptr;
    dialog = new DialogWidget(*this, parent);
    Qt::WindowFlags flags = Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (source.flags & ui::dialog::Minimisable) flags |= Qt::WindowMinimizeButtonHint;
    if (source.flags & ui::dialog::NoCaption) flags = Qt::Dialog | Qt::FramelessWindowHint;
    if (source.flags & ui::dialog::TopMost) flags |= Qt::WindowStaysOnTopHint;
    dialog->setWindowFlags(flags);
    dialog->setWindowTitle(FromBytes(source.caption));
    dialog->setFont(DialogFont(source.fontName, source.fontPoints));
    units = MeasureUnits(dialog->font());

    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (menu) {
        menuBar = new QMenuBar(dialog);
        // The menus from the first right-justified one on go on a second bar
        // in the first bar's right corner.
        QMenuBar* bar = menuBar;
        for (const ui::MenuItemTemplate& top : menu->items) {
            if ((top.flags & ui::menu::RightJustify) && bar == menuBar) {
                bar = new QMenuBar(menuBar);
                menuBar->setCornerWidget(bar, Qt::TopRightCorner);
            }
            QMenu* popup = bar->addMenu(FromBytes(top.text));
            popup->menuAction()->setEnabled(!(top.flags & ui::menu::Disabled));
            popups[top.id] = popup;
            actions[top.id] = popup->menuAction();
            barMenus.push_back(popup->menuAction());
            buildMenu(popup, top.items);
        }
        layout->setMenuBar(menuBar);
    }
    client = new PictureWidget(*this, 0, dialog);
    ui::PixelRect size = units.toPixels(0, 0, source.width, source.height);
    client->setFixedSize(size.width, size.height);
    layout->addWidget(client);
    for (const ui::ControlTemplate& t : source.controls) {
        controls.push_back(Control{t, nullptr, {}, {}});
    }
    for (Control& c : controls) c.widget = makeControl(c);
    if (source.flags & ui::dialog::Resizable) {
        client->setMinimumSize(0, 0);
        client->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        client->preferred = QSize(size.width, size.height);
        client->resize(size.width, size.height);
        dialog->resize(dialog->sizeHint());
    } else {
        layout->setSizeConstraint(QLayout::SetFixedSize);
    }
    if (QGuiApplication::platformName() == "xcb") {
        // The down of a repeat pair follows its up at once; 30 ms is ample.
        heldUpTimer = new QTimer(dialog);
        heldUpTimer->setSingleShot(true);
        heldUpTimer->setInterval(30);
        QObject::connect(heldUpTimer, &QTimer::timeout, dialog, [this] { releaseHeldUp(); });
    }
    layout->activate();
    lastPosition = dialog->pos();
    lastClientSize = client->size();
}

void QtWindow::Impl::insertLine(Control& c, int index, const std::string& text) {
    if (index < 0 || index > static_cast<int>(c.lines.size())) index = static_cast<int>(c.lines.size());
    c.lines.insert(c.lines.begin() + index, text);
    QSignalBlocker block(c.widget);
    if (auto* list = qobject_cast<QListWidget*>(c.widget)) {
        list->insertItem(index, FromBytes(text));
    } else if (auto* box = qobject_cast<QComboBox*>(c.widget)) {
        QString kept = box->currentText();
        bool none = box->currentIndex() < 0;
        box->insertItem(index, FromBytes(text));
        if (none) box->setCurrentIndex(-1); // a first line is not chosen by being added
        if (none && box->isEditable()) box->setEditText(kept);
    }
}

// ---- QtWindow ----

QtWindow::QtWindow(QtWindowSystem& system, const ui::DialogTemplate& source, const ui::MenuTemplate* menu,
                   ui::dlgController& controller, QtWindow* owner, bool modal)
    : impl_(std::make_unique<Impl>(*this, system, source, controller, owner, modal)) {
    impl_->build(menu);
    system.windowMade(this);
}

QtWindow::~QtWindow() {
    impl_->handle->detach();
    impl_->ended = true;
    impl_->closing = true;
    for (auto& [id, timer] : impl_->timers) timer->stop();
    if (impl_->frameWait) impl_->frameWait->stop();
    // The windows it owns are children of its widget: they go on without it.
    impl_->system.windowGone(this);
    delete impl_->dialog; // with the messages still queued for it: their sends fail
}

std::shared_ptr<ui::WindowHandle> QtWindow::handle() { return impl_->handle; }

void QtWindow::ownerGone() {
    impl_->owner = nullptr;
    QWidget* d = impl_->dialog;
    if (!d->parentWidget()) return;
    bool shown = d->isVisible();
    d->setParent(nullptr, d->windowFlags());
    if (shown) d->show();
}

int QtWindow::dialogId() const { return impl_->source.id; }
ui::WindowSystem& QtWindow::system() { return impl_->system; }
QWidget* QtWindow::widget() const { return impl_->dialog; }
QWidget* QtWindow::clientArea() const { return impl_->client; }
const ui::DialogTemplate& QtWindow::source() const { return impl_->source; }
ui::DialogUnits QtWindow::units() const { return impl_->units; }
bool QtWindow::ended() const { return impl_->ended; }
int QtWindow::result() const { return impl_->result; }
QtWindow* QtWindow::owner() const { return impl_->owner; }
ui::dlgController& QtWindow::controller() { return impl_->controller; }

QWidget* QtWindow::control(int id) const {
    Control* c = impl_->find(id);
    return c ? c->widget : nullptr;
}
QWidget* QtWindow::controlAt(size_t index) const {
    return index < impl_->controls.size() ? impl_->controls[index].widget : nullptr;
}

void QtWindow::setCaption(const std::string& text) { impl_->dialog->setWindowTitle(FromBytes(text)); }
std::string QtWindow::caption() const { return ToBytes(impl_->dialog->windowTitle()); }

void QtWindow::setText(int id, const std::string& text) {
    Control* c = impl_->find(id);
    if (!c) return;
    if (auto* box = qobject_cast<QComboBox*>(c->widget)) {
        if (box->isEditable()) box->setEditText(FromBytes(text).left(box->lineEdit()->maxLength()));
        return;
    }
    if (auto* label = qobject_cast<QLabel*>(c->widget)) label->setText(FromBytes(text));
    else if (auto* button = qobject_cast<QAbstractButton*>(c->widget)) button->setText(FromBytes(text));
    else if (auto* line = qobject_cast<QLineEdit*>(c->widget)) line->setText(FromBytes(text));
    else if (auto* group = qobject_cast<QGroupBox*>(c->widget)) group->setTitle(FromBytes(text));
    else if (auto* edit = qobject_cast<QPlainTextEdit*>(c->widget)) {
        c->text = text;
        edit->setPlainText(ForDisplay(text));
        edit->verticalScrollBar()->setValue(edit->verticalScrollBar()->maximum());
    }
}

std::string QtWindow::text(int id) const {
    Control* c = impl_->find(id);
    if (!c) return {};
    if (auto* label = qobject_cast<QLabel*>(c->widget)) return ToBytes(label->text());
    if (auto* button = qobject_cast<QAbstractButton*>(c->widget)) return ToBytes(button->text());
    if (auto* line = qobject_cast<QLineEdit*>(c->widget)) return ToBytes(line->text());
    if (auto* group = qobject_cast<QGroupBox*>(c->widget)) return ToBytes(group->title());
    if (qobject_cast<QPlainTextEdit*>(c->widget)) return c->text;
    if (auto* box = qobject_cast<QComboBox*>(c->widget)) {
        if (box->isEditable()) return ToBytes(box->currentText());
        int at = box->currentIndex();
        return at >= 0 && at < static_cast<int>(c->lines.size()) ? c->lines[at] : std::string();
    }
    return {};
}

void QtWindow::replaceText(int id, size_t from, size_t to, const std::string& text) {
    std::string current = this->text(id);
    from = std::min(from, current.size());
    to = std::clamp(to, from, current.size());
    Control* c = impl_->find(id);
    auto* edit = c ? qobject_cast<QPlainTextEdit*>(c->widget) : nullptr;
    if (!edit) {
        current.replace(from, to - from, text);
        setText(id, current);
        return;
    }
    // In the document itself, so the view stays where the user has it: at
    // the end it follows the new text, scrolled up it stays put.
    QScrollBar* bar = edit->verticalScrollBar();
    bool following = bar->value() == bar->maximum();
    int kept = bar->value();
    std::optional<int> start = DisplayPosition(c->text, from), end = DisplayPosition(c->text, to);
    c->text.replace(from, to - from, text);
    if (start && end) {
        QTextCursor cursor(edit->document());
        cursor.setPosition(*start);
        cursor.setPosition(*end, QTextCursor::KeepAnchor);
        cursor.insertText(ForDisplay(text));
    } else {
        edit->setPlainText(ForDisplay(c->text));
    }
    bar->setValue(following ? bar->maximum() : std::min(kept, bar->maximum()));
}

void QtWindow::setTextLimit(int id, size_t characters) {
    QWidget* w = control(id);
    auto* box = qobject_cast<QComboBox*>(w);
    auto* line = box ? box->lineEdit() : qobject_cast<QLineEdit*>(w);
    if (!line) return;
    int limit = characters == 0 || characters > 32767 ? 32767 : static_cast<int>(characters);
    line->setMaxLength(limit);
}

void QtWindow::enable(int id, bool on) {
    if (QWidget* w = control(id)) w->setEnabled(on);
}
bool QtWindow::isEnabled(int id) const {
    QWidget* w = control(id);
    return w && w->isEnabled();
}
void QtWindow::show(int id, bool on) {
    if (QWidget* w = control(id)) w->setVisible(on);
}
bool QtWindow::isShown(int id) const {
    QWidget* w = control(id);
    return w && !w->isHidden();
}
void QtWindow::setReadOnly(int id, bool on) {
    QWidget* w = control(id);
    if (auto* line = qobject_cast<QLineEdit*>(w)) line->setReadOnly(on);
    else if (auto* edit = qobject_cast<QPlainTextEdit*>(w)) edit->setReadOnly(on);
}
void QtWindow::setChecked(int id, bool on) {
    auto* button = qobject_cast<QAbstractButton*>(control(id));
    if (!button) return;
    QButtonGroup* group = impl_->radioGroupOf(button);
    if (group && !on) {
        // An exclusive group keeps its checked button; this one goes off alone.
        group->setExclusive(false);
        button->setChecked(false);
        group->setExclusive(true);
        return;
    }
    button->setChecked(on);
}
bool QtWindow::isChecked(int id) const {
    auto* button = qobject_cast<QAbstractButton*>(control(id));
    return button && button->isChecked();
}
void QtWindow::setFocus(int id) {
    if (QWidget* w = control(id)) w->setFocus(Qt::OtherFocusReason);
    else if (id == 0) impl_->dialog->setFocus(Qt::OtherFocusReason);
}
int QtWindow::focus() const {
    QWidget* w = impl_->dialog->focusWidget();
    return w ? impl_->idOf(w) : 0;
}

void QtWindow::checkMenuItem(int id, bool on) {
    auto it = impl_->actions.find(id);
    if (it == impl_->actions.end()) return;
    if (on) it->second->setCheckable(true);
    it->second->setChecked(on);
}
bool QtWindow::isMenuItemChecked(int id) const {
    auto it = impl_->actions.find(id);
    return it != impl_->actions.end() && it->second->isChecked();
}
void QtWindow::enableMenuItem(int id, bool on) {
    if (auto it = impl_->actions.find(id); it != impl_->actions.end()) it->second->setEnabled(on);
}
bool QtWindow::isMenuItemEnabled(int id) const {
    auto it = impl_->actions.find(id);
    return it != impl_->actions.end() && it->second->isEnabled();
}
void QtWindow::setMenuItemText(int id, const std::string& text) {
    if (auto it = impl_->actions.find(id); it != impl_->actions.end()) it->second->setText(FromBytes(text));
}
std::string QtWindow::menuItemText(int id) const {
    auto it = impl_->actions.find(id);
    return it == impl_->actions.end() ? std::string() : ToBytes(it->second->text());
}
void QtWindow::appendMenuItem(int popupId, int id, const std::string& text) {
    auto popup = impl_->popups.find(popupId);
    if (popup == impl_->popups.end()) return;
    QAction* action = popup->second->addAction(FromBytes(text));
    Impl* impl = impl_.get();
    QObject::connect(action, &QAction::triggered, impl->dialog, [impl, id] {
        if (!impl->ended) impl->controller.command(id, ui::notify::Clicked);
    });
    impl_->actions[id] = action;
}
void QtWindow::removeMenuItem(int id) {
    auto it = impl_->actions.find(id);
    if (it == impl_->actions.end() || impl_->popups.count(id)) return;
    delete it->second;
    impl_->actions.erase(it);
}
void QtWindow::enableMenuBarPosition(int position, bool on) {
    if (position >= 0 && position < static_cast<int>(impl_->barMenus.size())) impl_->barMenus[position]->setEnabled(on);
}

void QtWindow::listClear(int id) {
    Control* c = impl_->lined(id);
    if (!c) return;
    QSignalBlocker block(c->widget);
    if (QListWidget* list = impl_->list(id)) list->clear();
    else impl_->combo(id)->clear();
    c->lines.clear();
}
int QtWindow::listAdd(int id, const std::string& text) {
    Control* c = impl_->lined(id);
    if (!c) return -1;
    int at = (c->source.style & style::Sorted) ? ui::SortedInsertIndex(c->lines, text) : static_cast<int>(c->lines.size());
    impl_->insertLine(*c, at, text);
    return at;
}
void QtWindow::listInsert(int id, int index, const std::string& text) {
    if (Control* c = impl_->lined(id)) impl_->insertLine(*c, index, text);
}
void QtWindow::listDelete(int id, int index) {
    Control* c = impl_->lined(id);
    if (!c || index < 0 || index >= static_cast<int>(c->lines.size())) return;
    QSignalBlocker block(c->widget);
    if (QListWidget* list = impl_->list(id)) {
        delete list->takeItem(index);
    } else {
        // The chosen line going leaves no line chosen (Qt would choose its neighbour).
        QComboBox* box = impl_->combo(id);
        bool chosen = box->currentIndex() == index;
        QString kept = box->currentText();
        box->removeItem(index);
        if (chosen) {
            box->setCurrentIndex(-1);
            if (box->isEditable()) box->setEditText(kept);
        }
    }
    c->lines.erase(c->lines.begin() + index);
}
void QtWindow::listSetLines(int id, std::vector<std::string> lines) {
    Control* c = impl_->lined(id);
    if (!c) return;
    if (c->source.style & style::Sorted) std::stable_sort(lines.begin(), lines.end(), ui::ListBefore);
    QStringList shown;
    shown.reserve(static_cast<qsizetype>(lines.size()));
    for (const std::string& line : lines) shown.append(FromBytes(line));
    QSignalBlocker block(c->widget);
    if (QListWidget* list = impl_->list(id)) {
        list->setUpdatesEnabled(false);
        list->clear();
        list->addItems(shown);
        list->setUpdatesEnabled(true);
    } else {
        QComboBox* box = impl_->combo(id);
        QString kept = box->currentText();
        box->clear();
        box->addItems(shown);
        box->setCurrentIndex(-1);
        if (box->isEditable()) box->setEditText(kept);
    }
    c->lines = std::move(lines);
}
int QtWindow::listCount(int id) const {
    Control* c = impl_->lined(id);
    return c ? static_cast<int>(c->lines.size()) : 0;
}
std::string QtWindow::listText(int id, int index) const {
    Control* c = impl_->lined(id);
    if (!c || index < 0 || index >= static_cast<int>(c->lines.size())) return {};
    return c->lines[index];
}
int QtWindow::listFindPrefix(int id, const std::string& prefix, int start) const {
    Control* c = impl_->lined(id);
    if (!c) return -1;
    for (int i = std::max(start, 0); i < static_cast<int>(c->lines.size()); ++i)
        if (ui::StartsWithNoCase(c->lines[i], prefix)) return i;
    return -1;
}
void QtWindow::listSelect(int id, int index, bool on) {
    if (impl_->combo(id)) {
        if (on) listSetCurrent(id, index);
        return;
    }
    QListWidget* list = impl_->list(id);
    if (!list) return;
    if (index == -1) {
        listSelectAll(id, on);
        return;
    }
    QSignalBlocker block(list);
    if (QListWidgetItem* item = list->item(index)) {
        if (list->selectionMode() == QAbstractItemView::SingleSelection && on) list->setCurrentRow(index);
        item->setSelected(on);
    }
}
void QtWindow::listSelectAll(int id, bool on) {
    QListWidget* list = impl_->list(id);
    if (!list || list->selectionMode() == QAbstractItemView::SingleSelection || list->count() == 0) return;
    // One selection change for the whole range: line by line, each line is
    // a change of its own with its repaint.
    QSignalBlocker block(list);
    QItemSelectionModel* model = list->selectionModel();
    if (on) {
        QItemSelection all(list->model()->index(0, 0), list->model()->index(list->count() - 1, 0));
        model->select(all, QItemSelectionModel::Select);
    } else {
        model->clearSelection();
    }
}
void QtWindow::listSetCurrent(int id, int index) {
    if (QComboBox* box = impl_->combo(id)) {
        QSignalBlocker block(box);
        QString kept = box->currentText();
        box->setCurrentIndex(index >= 0 && index < box->count() ? index : -1);
        if (box->isEditable() && box->currentIndex() < 0) box->setEditText(kept);
        return;
    }
    QListWidget* list = impl_->list(id);
    if (!list) return;
    QSignalBlocker block(list);
    list->clearSelection();
    if (index >= 0 && index < list->count()) {
        list->setCurrentRow(index);
        list->item(index)->setSelected(true);
    }
}
int QtWindow::listCurrent(int id) const {
    if (QComboBox* box = impl_->combo(id)) return box->currentIndex();
    QListWidget* list = impl_->list(id);
    if (!list) return -1;
    if (list->selectionMode() == QAbstractItemView::SingleSelection) {
        QList<QListWidgetItem*> selected = list->selectedItems();
        return selected.isEmpty() ? -1 : list->row(selected.front());
    }
    return list->currentRow();
}
std::vector<int> QtWindow::listSelection(int id) const {
    std::vector<int> rows;
    if (QComboBox* box = impl_->combo(id)) {
        if (box->currentIndex() >= 0) rows.push_back(box->currentIndex());
        return rows;
    }
    QListWidget* list = impl_->list(id);
    if (!list) return rows;
    for (const QModelIndex& index : list->selectionModel()->selectedRows()) rows.push_back(index.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

void QtWindow::sliderSetRange(int id, int minimum, int maximum) {
    if (auto* slider = qobject_cast<QSlider*>(control(id))) {
        QSignalBlocker block(slider);
        slider->setRange(minimum, maximum);
    }
}
void QtWindow::sliderSetPosition(int id, int position) {
    if (auto* slider = qobject_cast<QSlider*>(control(id))) {
        QSignalBlocker block(slider);
        slider->setValue(position);
    }
}
int QtWindow::sliderPosition(int id) const {
    auto* slider = qobject_cast<QSlider*>(control(id));
    return slider ? slider->value() : 0;
}

void QtWindow::invalidate(int id) {
    if (QWidget* w = id == 0 ? impl_->client : control(id)) w->update();
}

ui::Rect QtWindow::controlRect(int id) const {
    QWidget* w = control(id);
    if (!w) return {};
    QRect r = w->geometry();
    return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}
void QtWindow::setControlRect(int id, const ui::Rect& rect) {
    if (QWidget* w = control(id)) w->setGeometry(rect.left, rect.top, std::max(rect.width(), 0), std::max(rect.height(), 0));
}
ui::Rect QtWindow::clientRect() const { return {0, 0, impl_->client->width(), impl_->client->height()}; }
void QtWindow::setClientSize(int width, int height) {
    impl_->setClientSize(width, height);
    impl_->noteSize(true);
}

void QtWindow::Impl::setClientSize(int width, int height) {
    width = std::max(width, 1), height = std::max(height, 1);
    if (source.flags & ui::dialog::Resizable) {
        client->preferred = QSize(width, height);
        client->resize(width, height);
        dialog->resize(width, height + (menuBar ? menuBar->sizeHint().height() : 0));
    } else {
        client->setFixedSize(width, height); // the layout sizes the window around it
        dialog->layout()->activate();
    }
}

void QtWindow::setTimer(int timerId, int milliseconds) {
    QTimer*& timer = impl_->timers[timerId];
    if (!timer) {
        timer = new QTimer(impl_->dialog);
        Impl* impl = impl_.get();
        QObject::connect(timer, &QTimer::timeout, impl->dialog, [impl, timerId] {
            if (!impl->ended) impl->controller.timer(timerId);
        });
    }
    timer->setTimerType(Qt::PreciseTimer); // repeats at 25 ms must not drift by 5 %
    timer->start(std::max(milliseconds, 1));
}
void QtWindow::killTimer(int timerId) {
    auto it = impl_->timers.find(timerId);
    if (it == impl_->timers.end()) return;
    it->second->stop();
    it->second->deleteLater();
    impl_->timers.erase(it);
}

ui::Rect QtWindow::rect() const {
    QRect r = impl_->dialog->frameGeometry();
    return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}
void QtWindow::setRect(const ui::Rect& rect) {
    // The same size as now is a move: once framed, the window keeps its
    // client area and only its frame goes to the point.
    const ui::Rect now = this->rect();
    impl_->unframedMoveOnly = rect.width() == now.width() && rect.height() == now.height();
    impl_->applyRect(rect);
    if (!(impl_->source.flags & ui::dialog::NoCaption) && !impl_->framed()) impl_->awaitFrame(rect);
    impl_->noteMove(true);
    impl_->noteSize(true);
}

void QtWindow::Impl::applyRect(const ui::Rect& rect) {
    int frameWidth = dialog->frameGeometry().width() - dialog->width();
    int frameHeight = dialog->frameGeometry().height() - dialog->height();
    dialog->move(rect.left, rect.top);
    int width = std::max(rect.width() - frameWidth, 1), height = std::max(rect.height() - frameHeight, 1);
    setClientSize(width, height - (menuBar ? menuBar->sizeHint().height() : 0));
}

void QtWindow::Impl::awaitFrame(const ui::Rect& rect) {
    unframedRect = rect;
    frameWaitTicks = 0;
    if (!frameWait) {
        frameWait = new QTimer(dialog);
        frameWait->setInterval(10);
        QObject::connect(frameWait, &QTimer::timeout, dialog, [this] {
            // Counted from the show on: a window without a manager (or one
            // that never frames it) keeps the rectangle as it was set.
            if (ended || !unframedRect) return frameWait->stop();
            if (!dialog->isVisible()) return;
            if (!framed()) {
                if (++frameWaitTicks > 300) unframedRect.reset(), frameWait->stop();
                return;
            }
            frameWait->stop();
            // Told once, with where it ends, not with the steps on the way.
            reapplying = true;
            const ui::Rect asked = *std::exchange(unframedRect, std::nullopt);
            if (unframedMoveOnly) dialog->move(asked.left, asked.top);
            else applyRect(asked);
            reapplying = false;
            lastPosition = dialog->pos();
            lastClientSize = client->size();
            controller.move(lastPosition.x(), lastPosition.y());
            if (!ended) controller.size(lastClientSize.width(), lastClientSize.height());
        });
    }
    frameWait->start();
}
void QtWindow::setState(ui::WindowState state) {
    switch (state) {
    case ui::WindowState::Normal: impl_->dialog->showNormal(); break;
    case ui::WindowState::Minimised: impl_->dialog->showMinimized(); break;
    case ui::WindowState::Hidden: impl_->dialog->hide(); break;
    }
}
ui::WindowState QtWindow::state() const {
    if (impl_->dialog->isHidden()) return ui::WindowState::Hidden;
    return impl_->dialog->isMinimized() ? ui::WindowState::Minimised : ui::WindowState::Normal;
}

void QtWindow::endDialog(int result) {
    if (impl_->ended) return;
    impl_->handle->detach();
    impl_->ended = true;
    impl_->result = result;
    impl_->system.windowEnded(this);
    for (auto& [id, timer] : impl_->timers) timer->stop();
    impl_->closing = true;
    if (impl_->modal) {
        impl_->dialog->done(result);
    } else if (impl_->ownLoop) {
        impl_->dialog->hide();
        impl_->ownLoop->quit();
    } else {
        impl_->dialog->hide();
        impl_->system.destroyModeless(this);
    }
}

bool QtWindow::savePng(const std::string& path) const { return SaveWindowPng(*this, path); }

// Used by the system for windows with their own loop.
void SetOwnLoop(QtWindow& window, QEventLoop* loop) { window.impl().ownLoop = loop; }

} // namespace vexlin::qtui
