// The page's program: one run of the full-screen saver after another on the page's canvas, each as
// the page asks for it (its size, picture, full screen or not, seed and frame count).
#include <memory>

#include "engine/settings_override.h"
#include "host/program.h"
#include "platform/media/sample_desktop.h"
#include "platform/web/web_page.h"
#include "platform/web/web_platform.h"
#include "utensils/utensils.h"

namespace {

using namespace tolvane;
using platform::web::RunSetup;

SettingsOverrides OverridesOf(const page::RunRequest& r) {
  SettingsOverrides o;
  if (r.speed >= MinSpeed && r.speed <= MaxSpeed) o.speed = r.speed;
  for (std::size_t i = 0; i < o.frequencies.size(); ++i)
    if (r.freqs[i] >= MinFrequency && r.freqs[i] <= MaxFrequency) o.frequencies[i] = r.freqs[i];
  return o;
}

RunSetup SetupOf(const page::RunRequest& r) {
  RunSetup s;
  s.width = r.width, s.height = r.height;
  s.magnification = r.magnification;
  s.fullScreen = r.fullScreen != 0;
  if (r.hasSeed) s.seed = r.seed;
  if (r.frames > 0) s.frames = r.frames;
  s.cursor = r.cursorX >= 0 && r.cursorX < r.width && r.cursorY >= 0 && r.cursorY < r.height
                 ? platform::Point{r.cursorX, r.cursorY}
                 : platform::Point{r.width / 2, r.height / 2};
  s.desktop = std::make_unique<Bitmap>(r.width, r.height);
  if (!page::FillPicture(*s.desktop)) s.desktop = media::DrawSampleDesktop(r.width, r.height);
  return s;
}

}  // namespace

int main() {
  platform::web::WebPlatform web;
  for (;;) {
    const page::RunRequest request = page::NextRun();
    OverriddenSettingsStore settings(web.store(), OverridesOf(request));
    platform::Platform p = web.MakePlatform(settings);
    web.LoadShownSettings(settings);
    web.BeginRun(SetupOf(request), &p);
    host::RunProgram(p, Utensils());
    if (web.EndRun() != platform::web::RunEnd::Restart) web.WaitForRestart();
  }
}
