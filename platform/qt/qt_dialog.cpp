/*
 * Turns a layout table into a live Qt dialog and reports what the user does to a DialogEvents
 * object. QtDialogView keeps its own State for each control, indexed by ControlId, and the Qt
 * widgets mirror it. User input arrives through the button and scroll bar signals or through
 * ControlFilter, which sees focus and key events ahead of the widgets, and ends in a handler call.
 * Handlers may unload the dialog at any moment, so code that goes on after one asks Loaded()
 * again. Destroy hands the window to the platform, which deletes it once no handler is running.
 */
#include "platform/qt/qt_dialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QScrollBar>

#include <algorithm>
#include <cmath>
#include <map>

#include "engine/numbers.h"
#include "platform/qt/canvas_widget.h"
#include "platform/qt/qt_platform.h"
#include "res/resources.h"
#include "platform/common/close_request.h"

namespace tolvane::platform::qt {

namespace {

constexpr double kTwipsPerLogicalPixel = 15.0;

// Positions and sizes are rounded separately: 3000 twips give 200 logical pixels.
int Logical(int twips) { return Round(twips / kTwipsPerLogicalPixel); }

// Reads the application's palette at the time of the call, so a colour set earlier on a label
// doesn't follow a later palette change.
QColor SystemColour(SysColor c) {
  const QPalette palette = QApplication::palette();
  switch (c) {
    case SysColor::ButtonFace: return palette.color(QPalette::Window);
    case SysColor::ButtonText: return palette.color(QPalette::WindowText);
    case SysColor::Window: return palette.color(QPalette::Base);
    case SysColor::WindowText: return palette.color(QPalette::Text);
    case SysColor::Highlight: return palette.color(QPalette::Highlight);
    case SysColor::HighlightText: return palette.color(QPalette::HighlightedText);
  }
  return Qt::black;
}

// "\r\n" breaks lines; without a buddy, Qt would show the access key's ampersand itself.
QString LabelText(const std::string& caption, bool mnemonic) {
  std::string text;
  for (std::size_t i = 0; i < caption.size(); ++i) {
    const char c = caption[i];
    // Only the '\r' of a pair is dropped; the '\n' is copied on the next round and breaks the
    // line.
    if (c == '\r' && i + 1 < caption.size() && caption[i + 1] == '\n') continue;
    if (c == '&' && !mnemonic) {
      // A doubled ampersand stands for a literal one: "A && B" becomes "A & B", while "&Speed"
      // becomes "Speed". The extra ++i skips the second '&' so that it isn't read as a new access
      // key.
      if (i + 1 < caption.size() && caption[i + 1] == '&') text += caption[++i];
      continue;
    }
    text += c;
  }
  return QString::fromStdString(text);
}

// Esc is the Cancel button's, the close box asks the dialog's handlers first.
class DialogWindow final : public QDialog {
 public:
  using QDialog::QDialog;
  std::function<void()> onEscape, onClose;

 protected:
  void reject() override {
    // QDialog::reject is not called, so Esc by itself never hides the dialog; the Cancel button's
    // handler decides what happens.
    if (onEscape) onEscape();
  }
  void closeEvent(QCloseEvent* event) override {
    // Ignoring the event keeps the window open. It goes away only when the close request posted by
    // onClose ends in Destroy.
    event->ignore();
    if (onClose) onClose();
  }
};

class QtDialogView;

// Focus and character keys of the controls, before the controls see them.
class ControlFilter final : public QObject {
 public:
  explicit ControlFilter(QtDialogView& view) : view_(view) {}
  std::map<QObject*, ControlId> ids;
  std::map<QObject*, ControlId> clickTargets;  // labels, and the control a click on one focuses

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QtDialogView& view_;
};

// The dialog's picture box as a canvas: image in device pixels.
class PictureCanvas final : public Canvas {
 public:
  PictureCanvas(QtPlatform& p, QWidget* parent, const ControlDesc& desc) : core_(p, Qt::Widget, parent) {
    if (CanvasWidget* w = core_.Widget()) {
      w->setGeometry(Logical(desc.left), Logical(desc.top), Logical(desc.width), Logical(desc.height));
      const double dpr = w->devicePixelRatioF();
      // The size is rounded to logical pixels first and scaled afterwards, so the image matches
      // the widget's real size. At a ratio of 1.5, 3000 twips become 200 logical and then 300
      // device pixels.
      core_.SizeImage(static_cast<int>(std::lround(Logical(desc.width) * dpr)),
                      static_cast<int>(std::lround(Logical(desc.height) * dpr)));
      if (desc.border) w->setStyleSheet("border: 1px solid black");
    }
  }
  Surface& hdc() override { return core_.Hdc(); }
  Hwnd hwnd() const override { return core_.Handle(); }
  float Width() const override { return core_.WidthTwips(); }
  float Height() const override { return core_.HeightTwips(); }
  void Refresh() override { core_.Present(); }
  void Retire() { core_.Retire(); }

 private:
  CanvasCore core_;
};

class QtDialogView final : public DialogView {
 public:
  QtDialogView(QtPlatform& p, const DialogLayout& layout, DialogEvents& events)
      : p_(p), layout_(layout), events_(events), filter_(*this) {
    // The window has no Qt parent to delete it. It is registered with the platform below and
    // deleted after Retire.
    window_ = new DialogWindow(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                            Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                                            Qt::MSWindowsFixedSizeDialogHint);
    QFont font = window_->font();
    font.setPixelSize(10);
    window_->setFont(font);
    window_->setWindowTitle(QString::fromStdString(layout_.caption));
    if (layout_.showIcon) {
      QPixmap icon;
      const auto bytes = res::IconResource();
      if (icon.loadFromData(bytes.data(), static_cast<uint>(bytes.size()), "ICO")) window_->setWindowIcon(icon);
    }
    window_->setFixedSize(Logical(layout_.width), Logical(layout_.height));
    window_->move(Logical(layout_.left), Logical(layout_.top));
    // winId() makes Qt create the native window now, before it is shown, because the handle is
    // needed as the key for Register.
    hwnd_ = static_cast<Hwnd>(window_->winId());
    p_.Register(hwnd_, window_);
    p_.FormLoaded(true);
    BuildControls();
    window_->onEscape = [this] {
      QtPlatform::HandlerScope scope(p_);
      ClickRole(ButtonRole::Cancel);
    };
    // The posted action may run after this view is gone. It therefore carries its own copy of the
    // handle and a reference to the platform, and touches the view only if the handle is still
    // registered. Posting also lets closeEvent return before any handler runs.
    const Hwnd hwnd = hwnd_;
    QtPlatform& platform = p_;
    window_->onClose = [this, &platform, hwnd] {
      platform.PostToQueue([this, &platform, hwnd] {
        if (platform.Window(hwnd)) RequestUnload();
      });
    };
  }
  ~QtDialogView() override { Destroy(); }

  // --- the window ---
  Hwnd hwnd() const override { return hwnd_; }
  float Width() const override { return static_cast<float>(layout_.width); }
  float Height() const override { return static_cast<float>(layout_.height); }
  void Move(float left, float top) override {
    if (Loaded()) window_->move(Round(left / kTwipsPerLogicalPixel), Round(top / kTwipsPerLogicalPixel));
  }
  void Show() override {
    if (!Loaded()) return;
    window_->show();
    window_->raise();
    window_->activateWindow();
    // A repeated Show raises and activates the window again but queues no second Activate or
    // opening focus.
    if (shown_) return;
    shown_ = true;
    // Activation and then the opening focus come from the queue, after the window is mapped.
    QtPlatform& platform = p_;
    const Hwnd hwnd = hwnd_;
    platform.PostToQueue([this, &platform, hwnd] {
      if (platform.Window(hwnd)) events_.Activate();
    });
    // Queued actions run in the order they were posted, so Activate comes first. Its handler may
    // unload the dialog, which is why the handle is looked up again here.
    platform.PostToQueue([this, &platform, hwnd] {
      if (platform.Window(hwnd)) SetFocus(layout_.initialFocus != NoControl ? layout_.initialFocus : FirstFocus());
    });
  }
  void Refresh() override {
    if (Loaded()) window_->repaint();
  }
  void RequestUnload() override {
    RunCloseRequest(unloading_, events_, [this] { return Loaded(); }, [this] { Destroy(); });
  }
  // Becomes false as soon as Destroy has retired the handle, even if the widget itself is deleted
  // later.
  bool Loaded() const override { return p_.Window(hwnd_) != nullptr; }
  void MessageBox(const std::string& text, const std::string& title, MessageIcon) override {
    if (!Loaded()) return;
    QMessageBox box(QMessageBox::Critical, QString::fromStdString(title), QString::fromStdString(text),
                    QMessageBox::Ok, window_);
    // exec() runs an event loop of its own, in which queued actions can unload the dialog; hence
    // the second test below.
    box.exec();
    // Without a window manager nobody would give the focus back to the dialog.
    if (Loaded()) window_->activateWindow();
  }

  // --- controls ---
  int Value(ControlId bar) const override { return Valid(bar) ? state_[Index(bar)].value : 0; }
  void SetValue(ControlId bar, int value) override {
    if (!Loaded() || !Valid(bar) || Desc(bar).kind != ControlKind::VScrollBar) return;
    const ControlDesc& desc = Desc(bar);
    // Min may be the larger end, so the bounds are ordered first: with Min 9 and Max 1, a value of
    // 12 is clamped to 9.
    value = std::clamp(value, std::min(desc.min, desc.max), std::max(desc.min, desc.max));
    // An unchanged value raises no Change, which also ends the recursion when a Change handler
    // sets the same value again.
    if (value == state_[Index(bar)].value) return;
    state_[Index(bar)].value = value;
    if (auto* sb = qobject_cast<QScrollBar*>(state_[Index(bar)].widget.data())) {
      // With its signals blocked, the bar doesn't enter the valueChanged handler of MakeScrollBar;
      // the one Change comes from the call below.
      const QSignalBlocker block(sb);
      sb->setValue(InternalOf(desc, value));
    }
    events_.Change(bar);
  }
  std::string Caption(ControlId control) const override {
    return Valid(control) ? state_[Index(control)].caption : std::string();
  }
  void SetCaption(ControlId control, const std::string& text) override {
    if (!Loaded() || !Valid(control)) return;
    state_[Index(control)].caption = text;
    ShowCaption(control);
  }
  void SetColors(ControlId control, SysColor back, SysColor fore) override {
    if (!Loaded() || !Valid(control)) return;
    state_[Index(control)].back = back;
    state_[Index(control)].fore = fore;
    ShowColours(control);
  }
  ControlId Focused() const override { return Loaded() ? focus_ : NoControl; }
  void SetFocus(ControlId control) override {
    if (!Loaded() || !Valid(control) || Desc(control).focusOrder < 0) return;
    // In an active window this sends FocusIn at once, and the filter calls FocusMovedTo. The call
    // below then finds the focus already noted and does nothing.
    if (QWidget* w = state_[Index(control)].widget) w->setFocus(Qt::OtherFocusReason);
    // An inactive window takes the focus silently; the handlers hear of it all the same.
    FocusMovedTo(control);
  }
  Canvas& Picture(ControlId pictureBox) override { return *pictures_.at(pictureBox); }

  // From the controls.
  void FocusMovedTo(ControlId control) {
    // focus_ is updated before the handlers run, so a nested call sees the new state. Suppose the
    // focus goes from A to B and A's LostFocus handler sets it back to A: the inner call reports
    // LostFocus for B and GotFocus for A, and the outer one then skips GotFocus for B.
    if (control == focus_ || !Loaded()) return;
    const ControlId old = focus_;
    focus_ = control;
    if (old != NoControl) events_.LostFocus(old);
    if (Loaded() && focus_ == control) events_.GotFocus(control);
  }
  // False when the handler swallowed the key.
  bool CharacterKey(ControlId control, int keyAscii) {
    // A handler swallows the key by setting its code to 0, so the code is tested after the call.
    events_.KeyPress(control, keyAscii);
    return keyAscii != 0;
  }
  QtPlatform& platform() { return p_; }

 private:
  // The widgets belong to the dialog window, so the pointer turns null when Qt deletes them. Value
  // and caption are kept here and can still be read after that.
  struct State {
    QPointer<QWidget> widget;
    int value = 0;
    std::string caption;
    SysColor back = SysColor::ButtonFace, fore = SysColor::ButtonText;
  };

  // A ControlId is an index into layout_.controls. The loops over the controls use this test as
  // their end condition.
  bool Valid(ControlId c) const { return c >= 0 && c < static_cast<ControlId>(layout_.controls.size()); }
  static std::size_t Index(ControlId c) { return static_cast<std::size_t>(c); }
  const ControlDesc& Desc(ControlId c) const { return layout_.controls[Index(c)]; }

  // The bar's own value counts from its top end.
  static int InternalOf(const ControlDesc& desc, int value) {
    return desc.max >= desc.min ? value - desc.min : desc.min - value;
  }
  // The inverse of InternalOf: with Min 9 and Max 1, a bar position of 2 gives 7 again.
  static int ValueOf(const ControlDesc& desc, int internal) {
    return desc.max >= desc.min ? desc.min + internal : desc.min - internal;
  }

  void BuildControls() {
    // Sized once before the loop, so that the reference s stays valid and later code can index by
    // id.
    state_.resize(layout_.controls.size());
    for (ControlId id = 0; Valid(id); ++id) {
      const ControlDesc& desc = Desc(id);
      State& s = state_[Index(id)];
      s.value = desc.value, s.caption = desc.caption, s.back = desc.back, s.fore = desc.fore;
      switch (desc.kind) {
        case ControlKind::PictureBox: {
          auto pic = std::make_unique<PictureCanvas>(p_, window_, desc);
          s.widget = p_.Window(pic->hwnd());
          pictures_[id] = std::move(pic);
          break;
        }
        case ControlKind::CommandButton: s.widget = MakeButton(id, desc); break;
        case ControlKind::Label: s.widget = new QLabel(window_); break;
        case ControlKind::VScrollBar: s.widget = MakeScrollBar(id, desc); break;
      }
      // A picture box has already placed itself in the PictureCanvas constructor.
      if (desc.kind != ControlKind::PictureBox)
        s.widget->setGeometry(Logical(desc.left), Logical(desc.top), Logical(desc.width), Logical(desc.height));
      if (desc.focusOrder >= 0) {
        s.widget->setFocusPolicy(Qt::StrongFocus);
        s.widget->installEventFilter(&filter_);
        filter_.ids[s.widget] = id;
      } else {
        s.widget->setFocusPolicy(Qt::NoFocus);
      }
    }
    // Labels need a second pass, because a label may refer to a control with a higher id whose
    // widget doesn't exist during the first.
    for (ControlId id = 0; Valid(id); ++id) {
      const ControlDesc& desc = Desc(id);
      if (desc.kind != ControlKind::Label) continue;
      auto* label = static_cast<QLabel*>(state_[Index(id)].widget.data());
      // The buddy must be set before ShowCaption, which looks at it to decide whether ampersands
      // stay in the text.
      if (desc.accessTarget != NoControl && Valid(desc.accessTarget)) label->setBuddy(state_[Index(desc.accessTarget)].widget);
      if (desc.clickTarget != NoControl && Valid(desc.clickTarget)) {
        label->installEventFilter(&filter_);
        filter_.clickTargets[label] = desc.clickTarget;
      }
      if (desc.border) {
        label->setFrameStyle(QFrame::Box | QFrame::Plain);
        label->setLineWidth(1);
      }
      label->setAlignment(desc.align == TextAlign::Center ? Qt::AlignCenter : Qt::AlignLeft | Qt::AlignTop);
      // A framed text box wraps a line that this font makes too long instead of cutting it.
      label->setWordWrap(desc.border && !desc.autoSize && desc.align == TextAlign::Left);
      // A label paints no background of its own by default, so the back colour would not show
      // without this.
      label->setAutoFillBackground(true);
      ShowCaption(id);
      ShowColours(id);
    }
    SetTabOrder();
  }

  QWidget* MakeButton(ControlId id, const ControlDesc& desc) {
    auto* b = new QPushButton(QString::fromStdString(desc.caption), window_);
    b->setAutoDefault(true);
    if (desc.role == ButtonRole::Default) b->setDefault(true);
    // filter_ is the context object, so the connection ends with the view even if the button lives
    // on for a while.
    QObject::connect(b, &QPushButton::clicked, &filter_, [this, id] {
      QtPlatform::HandlerScope scope(p_);
      // Handlers hear of the focus change before the click, also when ClickRole presses the button
      // from code. They may unload the dialog, so Loaded() is tested before Click.
      FocusMovedTo(id);
      if (Loaded()) events_.Click(id);
    });
    return b;
  }

  QWidget* MakeScrollBar(ControlId id, const ControlDesc& desc) {
    auto* sb = new QScrollBar(Qt::Vertical, window_);
    sb->setRange(0, std::abs(desc.max - desc.min));
    sb->setSingleStep(desc.smallChange);
    sb->setPageStep(desc.largeChange);
    // Set before the signal is connected, so the opening value raises no Change.
    sb->setValue(InternalOf(desc, desc.value));
    sb->setTracking(false);  // a drag reports once, at the release
    QObject::connect(sb, &QScrollBar::valueChanged, &filter_, [this, id](int internal) {
      QtPlatform::HandlerScope scope(p_);
      const int value = ValueOf(Desc(id), internal);
      // Skips positions that SetValue or an earlier signal has already recorded.
      if (value == state_[Index(id)].value) return;
      state_[Index(id)].value = value;
      events_.Change(id);
    });
    // Clicking a bar gives it the focus.
    QObject::connect(sb, &QScrollBar::actionTriggered, &filter_, [this, id](int) {
      QtPlatform::HandlerScope scope(p_);
      // actionTriggered comes before the bar's value changes, so the focus handlers run ahead of
      // Change.
      if (Loaded() && focus_ != id) SetFocus(id);
    });
    return sb;
  }

  void SetTabOrder() {
    std::vector<ControlId> order;
    for (ControlId id = 0; Valid(id); ++id)
      if (Desc(id).focusOrder >= 0) order.push_back(id);
    std::sort(order.begin(), order.end(), [this](ControlId a, ControlId b) { return Desc(a).focusOrder < Desc(b).focusOrder; });
    // Each call puts the second widget directly after the first, so the pairs must be chained from
    // front to back. With fewer than two controls there is nothing to chain.
    for (std::size_t i = 1; i < order.size(); ++i)
      QWidget::setTabOrder(state_[Index(order[i - 1])].widget, state_[Index(order[i])].widget);
  }

  void ShowCaption(ControlId id) {
    const ControlDesc& desc = Desc(id);
    QWidget* w = state_[Index(id)].widget;
    if (!w) return;
    if (auto* label = qobject_cast<QLabel*>(w)) {
      label->setText(LabelText(state_[Index(id)].caption, label->buddy() != nullptr));
      // Must follow setText, since the new size is measured from the text.
      if (desc.autoSize) label->adjustSize();
    } else if (auto* button = qobject_cast<QPushButton*>(w)) {
      button->setText(QString::fromStdString(state_[Index(id)].caption));
    }
  }

  // Colours are stored for any control but shown on labels only; other widgets keep the palette
  // they have.
  void ShowColours(ControlId id) {
    auto* label = qobject_cast<QLabel*>(state_[Index(id)].widget.data());
    if (!label) return;
    QPalette palette = label->palette();
    palette.setColor(QPalette::Window, SystemColour(state_[Index(id)].back));
    palette.setColor(QPalette::WindowText, SystemColour(state_[Index(id)].fore));
    label->setPalette(palette);
  }

  void ClickRole(ButtonRole role) {
    for (ControlId id = 0; Valid(id); ++id)
      if (Desc(id).kind == ControlKind::CommandButton && Desc(id).role == role) {
        // click() emits the same signal as a mouse click, so the handlers run the same way, and a
        // disabled button stays silent. Only the first button with the role is considered.
        if (auto* b = qobject_cast<QPushButton*>(state_[Index(id)].widget.data())) b->click();
        return;
      }
  }

  ControlId FirstFocus() const {
    ControlId best = NoControl;
    for (ControlId c = 0; Valid(c); ++c) {
      const int order = Desc(c).focusOrder;
      // The strict comparison lets the lower id win a tie: orders 3, 1, 1 select the second
      // control.
      if (order >= 0 && (best == NoControl || order < Desc(best).focusOrder)) best = c;
    }
    return best;
  }

  void Destroy() {
    // Reached from a close request and again from the destructor; the flag makes sure that the
    // handle is retired and FormLoaded(false) reported only once.
    if (destroyed_) return;
    destroyed_ = true;
    // The canvases go first, while the window that is the parent of their widgets still exists;
    // Retire below may delete it at once.
    for (auto& [id, pic] : pictures_) pic->Retire();
    if (window_) {
      // Both callbacks hold a pointer to this view, and the window can outlive it while it waits
      // for deletion.
      window_->onEscape = nullptr;
      window_->onClose = nullptr;
    }
    p_.Retire(hwnd_);
    p_.FormLoaded(false);
  }

  QtPlatform& p_;
  DialogLayout layout_;
  // Held by reference, so the handlers' object must outlive the view, whereas the layout above is
  // a copy.
  DialogEvents& events_;
  // Its destruction removes the event filters and signal connections from widgets that are still
  // waiting to be deleted.
  ControlFilter filter_;
  QPointer<DialogWindow> window_;
  Hwnd hwnd_ = 0;
  std::vector<State> state_;
  std::map<ControlId, std::unique_ptr<PictureCanvas>> pictures_;
  ControlId focus_ = NoControl;
  bool shown_ = false, unloading_ = false, destroyed_ = false;
};

bool ControlFilter::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonPress) {
    auto target = clickTargets.find(watched);
    if (target != clickTargets.end() && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
      // Returning true below keeps the press from the label; other mouse buttons fall through.
      QtPlatform::HandlerScope scope(view_.platform());
      view_.SetFocus(target->second);
      return true;
    }
  }
  auto it = ids.find(watched);
  if (it == ids.end()) return false;
  const ControlId id = it->second;
  if (event->type() == QEvent::FocusIn) {
    QtPlatform::HandlerScope scope(view_.platform());
    view_.FocusMovedTo(id);
  } else if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    const QString text = key->text();
    // Keys such as the arrows have no text and go straight to the control. Shift is allowed, as it
    // is already part of the character.
    if (text.size() != 1 || (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) return false;
    const int code = text.at(0).unicode();
    if (code < 32 || code > 126) return false;  // Enter, Esc and Tab keep their own meaning
    QtPlatform::HandlerScope scope(view_.platform());
    // Qt expects true to stop an event, hence the negation: a swallowed key never reaches the
    // control.
    return !view_.CharacterKey(id, code);
  }
  return false;
}

}  // namespace

std::unique_ptr<DialogView> QtDialogFactory::CreateDialog(const DialogLayout& layout, DialogEvents& events) {
  return std::make_unique<QtDialogView>(p_, layout, events);
}

}  // namespace tolvane::platform::qt
