/*
 * Carries calls between the C++ saver and the page's JavaScript, with each function in the page
 * namespace wrapping a JS import that calls one method of Module.tolvane. Numbers that don't fit a
 * plain argument list cross as int32 arrays on the C++ stack, which one side fills and the other
 * reads slot by slot, so both sides must agree on the order. Pixels and strings cross as addresses
 * in the module's memory.
 */
#include "platform/web/web_page.h"

#include <emscripten.h>

#include <cstdlib>
#include <vector>

// Each call goes to Module.tolvane, the object page.js hands to the module before it starts.

EM_JS(int, tolvane_next_event, (std::int32_t * out), {
  var e = Module.tolvane.nextEvent();
  if (!e) return 0;
  HEAP32[out >> 2] = e[0];
  HEAP32[(out >> 2) + 1] = e[1] | 0;
  HEAP32[(out >> 2) + 2] = e[2] | 0;
  return 1;
});

EM_JS(int, tolvane_event_waiting, (), { return Module.tolvane.eventWaiting() ? 1 : 0; });

// Suspends the C++ call stack until the page's promise settles, so the browser can run its own
// handlers meanwhile.
EM_ASYNC_JS(void, tolvane_wait, (double ms), { await Module.tolvane.wait(ms); });

// Fills 17 slots, ten single values and then seven frequencies, in the order NextRun reads them. A
// null becomes -1, except for the seed, where slot 4 tells whether there is one. The shift turns a
// byte address into an int32 index: address 1024 is index 256.
EM_JS(void, tolvane_next_run, (std::int32_t * out), {
  var r = Module.tolvane.nextRun();
  var v = [r.width, r.height, r.magnification, r.fullScreen ? 1 : 0, r.seed === null ? 0 : 1,
           r.seed === null ? 0 : r.seed, r.frames === null ? -1 : r.frames,
           r.cursor ? r.cursor[0] : -1, r.cursor ? r.cursor[1] : -1,
           r.speed === null ? -1 : r.speed];
  for (var i = 0; i < 7; i++) v.push(r.freqs[i] === null ? -1 : r.freqs[i]);
  for (var j = 0; j < v.length; j++) HEAP32[(out >> 2) + j] = v[j] | 0;
});

EM_JS(int, tolvane_fill_picture, (std::uint8_t * rgba, int w, int h), {
  var pixels = Module.tolvane.picturePixels(w, h);
  if (!pixels) return 0;
  HEAPU8.set(pixels, rgba);
  return 1;
});

// The array is a view of the module's memory, not a copy, and spans the whole cw by ch canvas; x,
// y, w and h only name the part to show.
EM_JS(void, tolvane_present, (const std::uint8_t* rgba, int x, int y, int w, int h, int cw, int ch), {
  Module.tolvane.present(new Uint8ClampedArray(HEAPU8.buffer, rgba, cw * ch * 4), x, y, w, h, cw, ch);
});

EM_JS(void, tolvane_frame_shown, (int n), { Module.tolvane.frameShown(n); });
EM_JS(void, tolvane_cursor_hidden, (int hidden), { Module.tolvane.cursorHidden(!!hidden); });
EM_JS(void, tolvane_run_ended, (int how), { Module.tolvane.runEnded(how); });
EM_JS(void, tolvane_show_settings, (const std::int32_t* v), {
  var f = [];
  for (var i = 1; i <= 7; i++) f.push(HEAP32[(v >> 2) + i]);
  Module.tolvane.showSettings(HEAP32[v >> 2], f);
});
EM_JS(void, tolvane_show_line, (const char* line), { Module.tolvane.showLine(UTF8ToString(line)); });

// Null means no such key, while an empty value comes back as a one-byte string. The block is from
// malloc and the caller frees it.
EM_JS(char*, tolvane_storage_get, (const char* key), {
  var v = Module.tolvane.storageGet(UTF8ToString(key));
  if (v === null) return 0;
  var n = lengthBytesUTF8(v) + 1;
  var p = _malloc(n);
  stringToUTF8(v, p, n);
  return p;
});
EM_JS(int, tolvane_storage_set, (const char* key, const char* value), {
  return Module.tolvane.storageSet(UTF8ToString(key), UTF8ToString(value)) ? 1 : 0;
});

namespace tolvane::page {

bool NextEvent(Event& e) {
  std::int32_t v[3];
  if (!tolvane_next_event(v)) return false;
  e = {v[0], v[1], v[2]};
  return true;
}

bool EventWaiting() { return tolvane_event_waiting() != 0; }

void Wait(double ms) { tolvane_wait(ms); }

double Now() { return emscripten_get_now(); }

RunRequest NextRun() {
  std::int32_t v[17];
  tolvane_next_run(v);
  RunRequest r;
  r.width = v[0], r.height = v[1], r.magnification = v[2], r.fullScreen = v[3];
  // The seed crossed as a signed int32, and the cast restores it: 4294967295 arrives as -1 and
  // becomes 4294967295 again.
  r.hasSeed = v[4], r.seed = static_cast<std::uint32_t>(v[5]), r.frames = v[6];
  r.cursorX = v[7], r.cursorY = v[8], r.speed = v[9];
  for (int i = 0; i < 7; ++i) r.freqs[static_cast<std::size_t>(i)] = v[10 + i];
  return r;
}

bool FillPicture(Bitmap& desktop) {
  const int w = desktop.Width(), h = desktop.Height();
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
  if (!tolvane_fill_picture(rgba.data(), w, h)) return false;
  const std::uint8_t* p = rgba.data();
  for (int y = 0; y < h; ++y) {
    Pixel* row = desktop.Row(y);
    // The page's fourth byte, alpha, is dropped.
    for (int x = 0; x < w; ++x, p += 4) row[x] = MakePixel(p[0], p[1], p[2]);
  }
  return true;
}

void Present(const std::uint8_t* rgba, int width, int height, const Rect& r) {
  if (!r.Empty()) tolvane_present(rgba, r.left, r.top, r.Width(), r.Height(), width, height);
}

void FrameShown(int frames) { tolvane_frame_shown(frames); }
void CursorHidden(bool hidden) { tolvane_cursor_hidden(hidden ? 1 : 0); }
void RunEnded(int how) { tolvane_run_ended(how); }

void ShowSettings(int speed, const std::array<std::int32_t, 7>& freqs) {
  std::int32_t v[8] = {speed};
  for (int i = 0; i < 7; ++i) v[1 + i] = freqs[static_cast<std::size_t>(i)];
  tolvane_show_settings(v);
}

void ShowLine(const std::string& line) { tolvane_show_line(line.c_str()); }

std::optional<std::string> StorageGet(const std::string& key) {
  char* v = tolvane_storage_get(key.c_str());
  if (!v) return std::nullopt;
  std::string text(v);
  // The text was copied above, so the block can go.
  std::free(v);
  return text;
}

bool StorageSet(const std::string& key, const std::string& value) {
  return tolvane_storage_set(key.c_str(), value.c_str()) != 0;
}

}  // namespace tolvane::page
