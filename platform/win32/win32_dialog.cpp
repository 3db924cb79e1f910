#include "platform/win32/win32_dialog.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <vector>

#include "platform/win32/dpi.h"
#include "platform/win32/gdi_handles.h"
#include "platform/win32/window_kit.h"
#include "platform/common/close_request.h"

namespace tolvane::platform::win32 {

namespace {

// Child ids are the controls' indices plus this, clear of IDOK and IDCANCEL.
constexpr int kIdBase = 100;
constexpr UINT kMsgInitialFocus = WM_APP + 2;
constexpr UINT kMsgCheckOwner = WM_APP + 3;
constexpr UINT_PTR kOwnerTimer = 1;
constexpr UINT kOwnerCheckMs = 250;
// Below this the text would be too small to read; a screen that small shows what fits.
constexpr int kSmallestDpi = 48;

int SysColorIndex(SysColor c) {
  switch (c) {
    case SysColor::ButtonFace:
      return COLOR_BTNFACE;
    case SysColor::ButtonText:
      return COLOR_BTNTEXT;
    case SysColor::Window:
      return COLOR_WINDOW;
    case SysColor::WindowText:
      return COLOR_WINDOWTEXT;
    case SysColor::Highlight:
      return COLOR_HIGHLIGHT;
    case SysColor::HighlightText:
      return COLOR_HIGHLIGHTTEXT;
  }
  return COLOR_BTNFACE;
}

// The part of a control that changes at run time; the design stays in ControlDesc. Value and
// caption remain readable after the window is gone, while the handle is then null.
struct ControlState {
  HWND hwnd = nullptr;
  int value = 0;
  std::string caption;
  SysColor back = SysColor::ButtonFace;
  SysColor fore = SysColor::ButtonText;
};

class Win32Dialog final : public DialogView, public ImageWindow, public MessageFilter {
 public:
  Win32Dialog(Win32Platform& p, const DialogLayout& layout, DialogEvents& events)
      : ImageWindow(p), layout_(layout), events_(events), state_(layout.controls.size()) {
    image_ = std::make_unique<Bitmap>(0, 0);
    dc_.Select(image_.get());
    CreateWindowExA(kExStyle(layout), kDialogClass, layout.caption.c_str(), kStyle,
                    PxX(static_cast<float>(layout.left)), PxY(static_cast<float>(layout.top)), 0,
                    0, nullptr, nullptr, GetModuleHandleA(nullptr),
                    static_cast<ImageWindow*>(this));
    if (!hwnd_) return;
    // Laid out at the DPI of the monitor it opens on, or smaller where that would not fit it.
    frameDpi_ = DpiOfWindow(hwnd_);
    UseDpi(FittingDpi(WorkAreaOf(hwnd_)));
    const SIZE size = WindowSize();
    SetWindowPos(hwnd_, nullptr, 0, 0, size.cx, size.cy,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    p_.FormWindowMade();
    for (std::size_t i = 0; i < layout_.controls.size(); ++i) {
      const ControlDesc& desc = layout_.controls[i];
      state_[i] = {nullptr, desc.value, desc.caption, desc.back, desc.fore};
    }
    // Tab follows the order in which the controls are made: focusable ones first, by their order.
    std::vector<ControlId> order;
    for (ControlId c = 0; c < Count(); ++c) order.push_back(c);
    std::stable_sort(order.begin(), order.end(), [this](ControlId a, ControlId b) {
      const int fa = Desc(a).focusOrder, fb = Desc(b).focusOrder;
      if ((fa < 0) != (fb < 0)) return fa >= 0;
      return fa >= 0 && fa < fb;
    });
    for (ControlId c : order) MakeControl(c);
    p_.AddFilter(this);
  }
  ~Win32Dialog() override {
    p_.RemoveFilter(this);
    pictures_.clear();
    if (hwnd_) DestroyWindow(hwnd_);
    if (ownFont_) DeleteObject(ownFont_);
  }

  // --- the window ---
  Hwnd hwnd() const override { return handle_; }
  float Width() const override { return width_; }
  float Height() const override { return height_; }
  // Wherever it is asked to go, all of it stays on the monitor it lands on, clear of the taskbar.
  void Move(float left, float top) override {
    if (!hwnd_) return;
    const SIZE size = WindowSize();
    const POINT at = InsideWorkArea({PxX(left), PxY(top)}, size);
    SetWindowPos(hwnd_, nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  // The owner of a top-level window, which the system keeps it above. The owner is another
  // program's, and what it does (restored from the taskbar, say) may send the dialog nothing at
  // all (under Wine nothing), so the dialog looks at its place a few times a second as well.
  void SetOwner(Hwnd owner) override {
    if (!hwnd_) return;
    SetWindowLongPtrA(hwnd_, GWLP_HWNDPARENT, static_cast<LONG_PTR>(owner));
    SetTimer(hwnd_, kOwnerTimer, kOwnerCheckMs, nullptr);
  }
  // A disabled owner made the active window (Wine then raises it over the dialog) takes no input:
  // the dialog comes back above it, active, as a click on a disabled window activates its popup.
  // An owner stacked over it without being made active (restored, under Wine) is put back below.
  void ComeBackAboveOwner() {
    HWND owner = hwnd_ ? GetWindow(hwnd_, GW_OWNER) : nullptr;
    if (!owner || IsWindowEnabled(owner)) return;
    const bool ownerActive = GetForegroundWindow() == owner;
    if (!ownerActive && !Stacked(owner, hwnd_)) return;
    SetWindowPos(hwnd_, HWND_TOP, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | (ownerActive ? 0 : SWP_NOACTIVATE));
    if (ownerActive) ::SetForegroundWindow(hwnd_);
  }
  // Whether `upper` lies above `lower` in the order of top-level windows.
  static bool Stacked(HWND upper, HWND lower) {
    for (HWND w = GetWindow(upper, GW_HWNDNEXT); w; w = GetWindow(w, GW_HWNDNEXT))
      if (w == lower) return true;
    return false;
  }
  void Show() override {
    if (!hwnd_) return;
    ShowWindow(hwnd_, SW_SHOW);
    UpdateWindow(hwnd_);
    ::SetForegroundWindow(hwnd_);
    if (shown_) return;
    shown_ = true;
    PostMessageA(hwnd_, kMsgActivate, 0, 0);
    PostMessageA(hwnd_, kMsgInitialFocus, 0, 0);
  }
  void Refresh() override {
    if (hwnd_)
      RedrawWindow(hwnd_, nullptr, nullptr,
                   RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  }
  void RequestUnload() override {
    RunCloseRequest(
        unloading_, events_, [this] { return hwnd_ != nullptr; },
        [this] {
          if (hwnd_) DestroyWindow(hwnd_);
        });
  }
  bool Loaded() const override { return hwnd_ != nullptr; }
  void MessageBox(const std::string& text, const std::string& title, MessageIcon) override {
    MessageBoxA(hwnd_, text.c_str(), title.c_str(), MB_OK | MB_ICONERROR);
  }

  // --- controls ---
  int Value(ControlId bar) const override { return Valid(bar) ? State(bar).value : 0; }
  // Sets a scroll bar's value, moves its thumb and reports the change. An equal value returns
  // early, so a handler that sets the same value again does not loop. The event comes last, after
  // the new value is stored, so the handler reads it and may even close the dialog.
  void SetValue(ControlId bar, int value) override {
    if (!hwnd_ || !Valid(bar) || Desc(bar).kind != ControlKind::VScrollBar) return;
    const ControlDesc& desc = Desc(bar);
    // The limits are ordered first because a bar may run downwards, with min above max, and
    // std::clamp needs the lower bound first.
    value = std::clamp(value, std::min(desc.min, desc.max), std::max(desc.min, desc.max));
    ControlState& s = State(bar);
    if (value == s.value) return;
    s.value = value;
    SetScrollPos(s.hwnd, SB_CTL, PositionOf(bar, value), TRUE);
    events_.Change(bar);
  }
  std::string Caption(ControlId control) const override {
    return Valid(control) ? State(control).caption : std::string();
  }
  void SetCaption(ControlId control, const std::string& text) override {
    if (!hwnd_ || !Valid(control)) return;
    ControlState& s = State(control);
    s.caption = text;
    // A picture box only remembers its caption. For the others the text is stored before
    // FitToText, which measures the stored copy.
    if (s.hwnd && Desc(control).kind != ControlKind::PictureBox) {
      SetWindowTextA(s.hwnd, text.c_str());
      if (Desc(control).autoSize) FitToText(control);
    }
  }
  void SetColors(ControlId control, SysColor back, SysColor fore) override {
    if (!hwnd_ || !Valid(control)) return;
    State(control).back = back;
    State(control).fore = fore;
    // A label asks for its colours through WM_CTLCOLORSTATIC when it repaints, so the repaint is
    // what brings the new ones in.
    if (HWND h = State(control).hwnd) InvalidateRect(h, nullptr, TRUE);
  }
  ControlId Focused() const override { return focus_; }
  void SetFocus(ControlId control) override {
    if (!hwnd_ || !Valid(control) || Desc(control).focusOrder < 0 || control == focus_) return;
    ::SetFocus(State(control).hwnd);
    // Reports the change at once, so LostFocus and GotFocus have run when SetFocus returns instead
    // of waiting for the next message.
    AfterMessage();
  }
  // Throws std::out_of_range for a control that is not a picture box.
  Canvas& Picture(ControlId pictureBox) override { return *pictures_.at(pictureBox); }

  // --- MessageFilter ---
  bool PreTranslate(MSG& msg) override {
    if (!hwnd_ || (msg.hwnd != hwnd_ && !IsChild(hwnd_, msg.hwnd))) return false;
    if (msg.message == WM_SYSCHAR && std::isalnum(static_cast<int>(msg.wParam))) {
      AccessKey(static_cast<char>(msg.wParam));  // Alt with a letter
      return true;
    }
    // Printable characters go to the KeyPress event instead of the control. Those below a blank,
    // such as Tab (9), Enter (13) and Escape (27), go on to the dialog handling below.
    if (msg.message == WM_CHAR && focus_ != NoControl && msg.wParam >= ' ') {
      int keyAscii = static_cast<int>(msg.wParam);
      events_.KeyPress(focus_, keyAscii);
      return true;
    }
    // Handles Tab, arrows, Enter and Escape, and dispatches the dialog's remaining messages
    // itself. Enter and Escape come back to OnMessage as DM_GETDEFID and WM_COMMAND.
    return IsDialogMessageA(hwnd_, &msg) != FALSE;
  }
  void AfterMessage() override {
    if (!hwnd_) return;
    const ControlId now = ControlOf(GetFocus());
    if (now == NoControl || now == focus_) return;  // focus outside the dialog: nothing changes
    const ControlId old = focus_;
    // Updated before the events, so Focused() already names the new control inside LostFocus.
    focus_ = now;
    if (old != NoControl) events_.LostFocus(old);
    // LostFocus may close the dialog or move the focus on. If focus goes from 2 to 5 and the
    // handler for 2 sends it to 7, the nested call reports 5 lost and 7 gained, and this one stays
    // silent about 5.
    if (hwnd_ && focus_ == now) events_.GotFocus(now);
  }

 private:
  bool HasImage() const override { return false; }

  static constexpr DWORD kStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
  static DWORD kExStyle(const DialogLayout& layout) {
    return WS_EX_CONTROLPARENT | (layout.showIcon ? 0 : WS_EX_DLGMODALFRAME);
  }

  // The layout's DPI and the system's message font at it (the stock font where there is none).
  // Returns the font it replaces, for deletion once no control uses it.
  HFONT UseDpi(int dpi) {
    layoutDpi_ = dpi;
    HFONT old = ownFont_;
    ownFont_ = NewMessageFont(dpi);
    // font_ may be the stock font, which is not deleted, so ownFont_ holds just the font made
    // here.
    font_ = ownFont_ ? ownFont_ : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    return old;
  }

  // The design size, frame included; grown where this system's frame and caption would cut off
  // controls, so every control shows with the design's left margin around the last ones.
  SIZE WindowSize() {
    const SIZE size = SizeAt(layoutDpi_);
    width_ = static_cast<float>(size.cx) * p_.TwipsPerPixelX();
    height_ = static_cast<float>(size.cy) * p_.TwipsPerPixelY();
    return size;
  }
  // The window's size with its controls laid out at `dpi`, its frame at its monitor's.
  SIZE SizeAt(int dpi) const {
    int right = 0, bottom = 0;
    for (const ControlDesc& c : layout_.controls) {
      right = std::max(right, c.left + c.width);
      bottom = std::max(bottom, c.top + c.height);
    }
    int margin = layout_.controls.empty() ? 0 : layout_.controls.front().left;
    for (const ControlDesc& c : layout_.controls) margin = std::min(margin, c.left);
    const auto px = [dpi](int twips) { return Round(static_cast<double>(twips) * dpi / 1440.0); };
    RECT need{0, 0, px(right + margin), px(bottom + margin)};
    AdjustWindowRectForDpi(need, kStyle, kExStyle(layout_), frameDpi_);
    return {std::max<LONG>(px(layout_.width), need.right - need.left),
            std::max<LONG>(px(layout_.height), need.bottom - need.top)};
  }

  // The largest layout DPI, up to the monitor's, at which the whole window fits the work area: a
  // 300 % screen 800 pixels high cannot hold the dialog at 300 %.
  int FittingDpi(const RECT& work) const {
    const LONG w = work.right - work.left, h = work.bottom - work.top;
    int dpi = frameDpi_;
    for (; dpi > kSmallestDpi; --dpi) {
      const SIZE size = SizeAt(dpi);
      if (size.cx <= w && size.cy <= h) break;
    }
    return dpi;
  }

  static RECT WorkAreaOf(HMONITOR monitor) {
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    if (monitor && GetMonitorInfoA(monitor, &info)) return info.rcWork;
    RECT all{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &all, 0);
    return all;
  }
  static RECT WorkAreaOf(HWND hwnd) {
    return WorkAreaOf(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST));
  }
  // The top-left corner that keeps a window of that size wholly in the work area of the monitor
  // it would be most on; the work area's corner where it is the larger.
  static POINT InsideWorkArea(POINT at, SIZE size) {
    const RECT want{at.x, at.y, at.x + size.cx, at.y + size.cy};
    const RECT work = WorkAreaOf(MonitorFromRect(&want, MONITOR_DEFAULTTONEAREST));
    at.x = std::max(work.left, std::min(at.x, work.right - size.cx));
    at.y = std::max(work.top, std::min(at.y, work.bottom - size.cy));
    return at;
  }

  // Moved to a monitor of another DPI (or that monitor's scaling changed): font, controls and
  // frame at the new DPI, in the place the system suggests, shrunk and kept inside the work area
  // where that monitor cannot hold it.
  void DpiChanged(int dpi, const RECT& suggested) {
    frameDpi_ = dpi;
    const RECT work = WorkAreaOf(MonitorFromRect(&suggested, MONITOR_DEFAULTTONEAREST));
    HFONT old = UseDpi(FittingDpi(work));
    for (ControlId c = 0; c < Count(); ++c) PlaceControl(c);
    if (old) DeleteObject(old);
    SIZE size = WindowSize();
    if (layoutDpi_ == dpi) size = {suggested.right - suggested.left, suggested.bottom - suggested.top};
    const POINT at = InsideWorkArea({suggested.left, suggested.top}, size);
    SetWindowPos(hwnd_, nullptr, at.x, at.y, size.cx, size.cy, SWP_NOZORDER | SWP_NOACTIVATE);
  }

  void PlaceControl(ControlId c) {
    const ControlDesc& desc = Desc(c);
    if (auto pic = pictures_.find(c); pic != pictures_.end()) {
      pic->second->Relayout(layoutDpi_, static_cast<float>(desc.left), static_cast<float>(desc.top),
                            static_cast<float>(desc.width), static_cast<float>(desc.height));
      return;
    }
    HWND h = State(c).hwnd;
    if (!h) return;
    SendMessageA(h, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    SetWindowPos(h, nullptr, LayoutPx(static_cast<float>(desc.left)),
                 LayoutPx(static_cast<float>(desc.top)), LayoutPx(static_cast<float>(desc.width)),
                 LayoutPx(static_cast<float>(desc.height)), SWP_NOZORDER | SWP_NOACTIVATE);
    // Fitted after the new font is set, because the text's extent changes with it.
    if (desc.autoSize) FitToText(c);
    InvalidateRect(h, nullptr, TRUE);
  }
  // The child windows die with their parent, so their handles are cleared to keep later calls from
  // using them.
  void WindowGone() override {
    p_.FormWindowGone();
    for (ControlState& s : state_) s.hwnd = nullptr;
  }

  bool OnMessage(UINT msg, WPARAM w, LPARAM l, LRESULT& result) override {
    switch (msg) {
      case kMsgActivate:
        events_.Activate();
        return true;
      case kMsgInitialFocus:
        if (layout_.initialFocus != NoControl) SetFocus(layout_.initialFocus);
        return true;
      case kMsgCheckOwner:
        ComeBackAboveOwner();
        return true;
      case WM_TIMER:
        if (w != kOwnerTimer) return false;
        ComeBackAboveOwner();
        return true;
      case WM_ACTIVATE:
        if (LOWORD(w) == WA_INACTIVE) PostMessageA(hwnd_, kMsgCheckOwner, 0, 0);
        // Back from another window: the focus returns to the control that had it.
        if (LOWORD(w) != WA_INACTIVE && focus_ != NoControl && State(focus_).hwnd) {
          ::SetFocus(State(focus_).hwnd);
          return true;
        }
        return false;
      case WM_CLOSE:
        RequestUnload();
        return true;
      case WM_DPICHANGED:
        DpiChanged(HIWORD(w), *reinterpret_cast<const RECT*>(l));
        return true;
      case WM_COMMAND:
        Command(LOWORD(w), HIWORD(w));
        return true;
      case DM_GETDEFID:
        if (const ControlId def = ButtonWithRole(ButtonRole::Default); def != NoControl) {
          result = MAKELONG(def + kIdBase, DC_HASDEFID);
          return true;
        }
        return false;
      case WM_VSCROLL:
        Scrolled(ControlOf(reinterpret_cast<HWND>(l)), LOWORD(w));
        return true;
      case WM_CTLCOLORSTATIC:
        if (const ControlId c = ControlOf(reinterpret_cast<HWND>(l)); c != NoControl) {
          result = Colour(reinterpret_cast<HDC>(w), c);
          return true;
        }
        return false;
      default:
        return false;
    }
  }

  void Command(int id, int code) {
    if (id == IDOK) return ClickRole(ButtonRole::Default);
    if (id == IDCANCEL) return ClickRole(ButtonRole::Cancel);
    const ControlId c = id - kIdBase;
    if (Valid(c) && Desc(c).kind == ControlKind::CommandButton && code == BN_CLICKED)
      events_.Click(c);
    else if (Valid(c) && Desc(c).kind == ControlKind::Label && code == STN_CLICKED && Desc(c).clickTarget != NoControl)
      SetFocus(Desc(c).clickTarget);
  }

  void ClickRole(ButtonRole role) {
    if (const ControlId c = ButtonWithRole(role); c != NoControl) events_.Click(c);
  }

  // The first button in layout order wins when several have the role.
  ControlId ButtonWithRole(ButtonRole role) const {
    for (ControlId c = 0; c < Count(); ++c)
      if (Desc(c).kind == ControlKind::CommandButton && Desc(c).role == role) return c;
    return NoControl;
  }

  // The typed letter is raised to upper case, so the layout's accessKey has to be upper case to
  // match. The first match ends the search: a button is focused and clicked, while another control
  // passes the focus to its accessTarget.
  void AccessKey(char letter) {
    const char key = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    for (ControlId c = 0; c < Count(); ++c) {
      const ControlDesc& desc = Desc(c);
      if (desc.accessKey != key) continue;
      if (desc.kind == ControlKind::CommandButton) {
        SetFocus(c);
        // The focus events just sent may have closed the dialog.
        if (hwnd_) events_.Click(c);
      } else if (desc.accessTarget != NoControl) {
        SetFocus(desc.accessTarget);
      }
      return;
    }
  }

  // The scroll bar's position runs from 0 at its top end to |max - min| at its bottom end.
  int PositionOf(ControlId bar, int value) const {
    const ControlDesc& desc = Desc(bar);
    return desc.min > desc.max ? desc.min - value : value - desc.min;
  }
  int ValueAt(ControlId bar, int position) const {
    const ControlDesc& desc = Desc(bar);
    return desc.min > desc.max ? desc.min - position : desc.min + position;
  }

  // Works in positions, where down is always more, so the direction of min and max matters only in
  // the two conversions. SetValue then moves the thumb and raises the event.
  void Scrolled(ControlId bar, int request) {
    if (!Valid(bar) || Desc(bar).kind != ControlKind::VScrollBar) return;
    const ControlDesc& desc = Desc(bar);
    const int range = std::abs(desc.max - desc.min);
    int position = PositionOf(bar, State(bar).value);
    switch (request) {
      case SB_LINEUP:
        position -= desc.smallChange;
        break;
      case SB_LINEDOWN:
        position += desc.smallChange;
        break;
      case SB_PAGEUP:
        position -= desc.largeChange;
        break;
      case SB_PAGEDOWN:
        position += desc.largeChange;
        break;
      case SB_TOP:
        position = 0;
        break;
      case SB_BOTTOM:
        position = range;
        break;
      case SB_THUMBPOSITION: {  // once, at the end of a drag
        // The position in the message itself has only 16 bits; GetScrollInfo gives the full 32.
        SCROLLINFO info{};
        info.cbSize = sizeof(info);
        info.fMask = SIF_TRACKPOS;
        GetScrollInfo(State(bar).hwnd, SB_CTL, &info);
        position = info.nTrackPos;
        break;
      }
      // Covers SB_THUMBTRACK, so the value stays put while the thumb is dragged, and SB_ENDSCROLL.
      default:
        return;
    }
    // With a range of 100, a page of 10 down from 95 gives 105, which is held at 100.
    position = std::clamp(position, 0, range);
    SetValue(bar, ValueAt(bar, position));
  }

  // The text colours cover the glyphs and their cells, and the returned brush fills the rest of
  // the label. The brush belongs to the system and is not deleted.
  LRESULT Colour(HDC hdc, ControlId c) {
    const int back = SysColorIndex(State(c).back), fore = SysColorIndex(State(c).fore);
    SetTextColor(hdc, GetSysColor(fore));
    SetBkColor(hdc, GetSysColor(back));
    return reinterpret_cast<LRESULT>(GetSysColorBrush(back));
  }

  void MakeControl(ControlId c) {
    const ControlDesc& desc = Desc(c);
    const int x = LayoutPx(static_cast<float>(desc.left)), y = LayoutPx(static_cast<float>(desc.top));
    const int w = LayoutPx(static_cast<float>(desc.width)), h = LayoutPx(static_cast<float>(desc.height));
    const HMENU id = reinterpret_cast<HMENU>(static_cast<INT_PTR>(c + kIdBase));
    const DWORD tab = desc.focusOrder >= 0 ? WS_TABSTOP : 0;
    HWND made = nullptr;
    switch (desc.kind) {
      case ControlKind::PictureBox: {
        auto pic = std::make_unique<Win32PictureBox>(p_, hwnd_, layoutDpi_);
        pic->Move(static_cast<float>(desc.left), static_cast<float>(desc.top),
                  static_cast<float>(desc.width), static_cast<float>(desc.height));
        made = pic->Handle();
        if (made) SetWindowLongPtrA(made, GWLP_ID, c + kIdBase);
        pictures_[c] = std::move(pic);
        break;
      }
      case ControlKind::CommandButton:
        made = CreateWindowExA(
            0, "BUTTON", desc.caption.c_str(),
            WS_CHILD | WS_VISIBLE | tab |
                (desc.role == ButtonRole::Default ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON),
            x, y, w, h, hwnd_, id, GetModuleHandleA(nullptr), nullptr);
        break;
      case ControlKind::Label:
        made = CreateWindowExA(0, "STATIC", desc.caption.c_str(),
                               WS_CHILD | WS_VISIBLE | (desc.border ? WS_BORDER : 0) |
                                   (desc.align == TextAlign::Center ? SS_CENTER : SS_LEFT) |
                                   (desc.clickTarget != NoControl ? SS_NOTIFY : 0),
                               x, y, w, h, hwnd_, id, GetModuleHandleA(nullptr), nullptr);
        break;
      case ControlKind::VScrollBar:
        made = CreateWindowExA(0, "SCROLLBAR", "", WS_CHILD | WS_VISIBLE | tab | SBS_VERT, x, y, w,
                               h, hwnd_, id, GetModuleHandleA(nullptr), nullptr);
        if (made) {
          SCROLLINFO info{};
          info.cbSize = sizeof(info);
          info.fMask = SIF_RANGE | SIF_POS | SIF_PAGE;
          info.nMin = 0;
          info.nMax = std::abs(desc.max - desc.min);
          info.nPage = 0;
          info.nPos = PositionOf(c, desc.value);
          SetScrollInfo(made, SB_CTL, &info, FALSE);
        }
        break;
    }
    State(c).hwnd = made;
    if (made && desc.kind != ControlKind::PictureBox)
      SendMessageA(made, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    if (desc.autoSize) FitToText(c);
  }

  // An auto-sized label takes the size of its text.
  void FitToText(ControlId c) {
    HWND h = State(c).hwnd;
    if (!h) return;
    RECT r{0, 0, 0, 0};
    {
      const WindowDC hdc(h);
      const Selection held(hdc.get(), font_);
      DrawTextA(hdc.get(), State(c).caption.c_str(), -1, &r, DT_CALCRECT | DT_LEFT);
    }
    SetWindowPos(h, nullptr, 0, 0, r.right, r.bottom, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }

  ControlId ControlOf(HWND h) const {
    // A control that could not be made has a null handle, so without this test a null window would
    // match it.
    if (!h || !hwnd_) return NoControl;
    for (ControlId c = 0; c < Count(); ++c)
      if (State(c).hwnd == h) return c;
    return NoControl;
  }

  int Count() const { return static_cast<int>(layout_.controls.size()); }
  // Desc and State index without a check, so an id from outside has to pass here first.
  bool Valid(ControlId c) const { return c >= 0 && c < Count(); }
  const ControlDesc& Desc(ControlId c) const {
    return layout_.controls[static_cast<std::size_t>(c)];
  }
  ControlState& State(ControlId c) { return state_[static_cast<std::size_t>(c)]; }
  const ControlState& State(ControlId c) const { return state_[static_cast<std::size_t>(c)]; }

  DialogLayout layout_;
  DialogEvents& events_;
  std::vector<ControlState> state_;
  std::map<ControlId, std::unique_ptr<Win32PictureBox>> pictures_;
  HFONT font_ = nullptr;     // the font the controls use
  HFONT ownFont_ = nullptr;  // the message font made for this dialog, deleted with it
  float width_ = 0, height_ = 0;  // twips, frame included
  int frameDpi_ = kBaseDpi;       // the monitor's: the frame and caption the system draws
  ControlId focus_ = NoControl;
  bool shown_ = false;
  bool unloading_ = false;
};

// Hands the platform by reference to the dialogs it makes, so the platform has to outlive both. A
// dialog whose window could not be created is still returned; Loaded() tells the difference.
class Win32DialogFactory final : public DialogFactory {
 public:
  explicit Win32DialogFactory(Win32Platform& p) : p_(p) {}
  std::unique_ptr<DialogView> CreateDialog(const DialogLayout& layout,
                                           DialogEvents& events) override {
    return std::make_unique<Win32Dialog>(p_, layout, events);
  }

 private:
  Win32Platform& p_;
};

}  // namespace

std::unique_ptr<DialogFactory> NewDialogFactory(Win32Platform& p) {
  return std::make_unique<Win32DialogFactory>(p);
}

}  // namespace tolvane::platform::win32
