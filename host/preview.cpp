#include "host/program.h"

#include "platform/common/shown_text.h"

namespace tolvane::host {

namespace {

// The hidden window that lends its picture box to the system's preview window.
class TolvanePreview final : public platform::FormEvents {
 public:
  explicit TolvanePreview(platform::Platform& p)
      : form_(p.windows.CreateForm(platform::FormKind::Hidden, *this)),
        PreviewPic(form_->AddPictureBox()) {
    form_->SetCaption("Tolvane Preview");
  }
  platform::Form& form() { return *form_; }

 private:
  std::unique_ptr<platform::Form> form_;

 public:
  platform::PictureBox& PreviewPic;
};

}  // namespace

void ShowPreview(Program& program) {
  platform::Platform& p = program.platform;
  const auto parent = RequireWindowHandle(program, "/p");
  if (!parent) return;
  // A handle that names no window would leave the animation drawing where nobody sees it,
  // with nothing ever ending it. The system's settings page closes the window when the user
  // moves on, often before the preview has started: nobody is there to read a box.
  if (!p.windows.IsWindow(*parent)) {
    // As typed: a hex handle above 0x7FFFFFFF is a negative number here.
    p.system.ReportQuietly("tolvane: /p " + platform::ShownText(WindowHandleText(p.system.CommandLine())) + " names no window");
    program.exitCode = 2;
    return;
  }
  TolvanePreview preview(p);
  platform::ClientRect rect;
  p.windows.GetClientRect(*parent, rect);
  preview.PreviewPic.Move(0, 0, static_cast<float>(rect.right) * p.screen.TwipsPerPixelX(),
                          static_cast<float>(rect.bottom) * p.screen.TwipsPerPixelY());
  p.windows.SetParent(preview.PreviewPic.hwnd(), *parent);
  // The system's window can go between the first test and the re-parenting; the picture box
  // then stays in the hidden window, where a run would never end.
  if (!p.windows.IsWindow(*parent)) {
    preview.form().RequestUnload();
    return;
  }
  if (!RunAnimation(p, preview.PreviewPic, PreviewScale(p), program.utensils)) program.exitCode = 1;
  preview.form().RequestUnload();
}

}  // namespace tolvane::host
