// The close of a program window, the same on every backend: QueryUnload may cancel it;
// otherwise Unload runs and the window goes. A close already under way ignores further
// requests, and a window that a handler destroyed ends the close there.
#pragma once

namespace tolvane::platform {

// `loaded()` tells whether the window still exists; `destroy()` takes it away.
template <class Events, class IsLoaded, class Destroy>
void RunCloseRequest(bool& unloading, Events& events, IsLoaded loaded, Destroy destroy) {
  if (!loaded() || unloading) return;
  unloading = true;
  bool cancel = false;
  events.QueryUnload(cancel);
  if (!loaded()) return;
  if (cancel) {
    unloading = false;
    return;
  }
  events.Unload();
  destroy();
}

}  // namespace tolvane::platform
