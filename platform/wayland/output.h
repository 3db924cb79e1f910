// One monitor as the compositor announces it: wl_output for its mode and scale, xdg-output
// for its place and size in the layout (logical pixels, or device pixels on mutter).
// Linux/Wayland only; needs libwayland-client and the xdg-output protocol.
#pragma once

#include <wayland-client.h>

#include <cstdint>
#include <string>

#include "engine/raster/raster.h"
#include "platform/wayland/pixels.h"
#include "platform/wayland/wl_object.h"

namespace tolvane::platform::wl {

struct Output {
  Output(wl_output* output, std::uint32_t registryName);
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;
  // The layout's view of it; without it the mode over the scale, at the wl_output position.
  void Describe(zxdg_output_manager_v1* manager);

  // Its place in the layout, its mode and its scale; LogicalPlaces makes logical pixels of it.
  OutputPlace Place() const;
  // Whole device pixels per logical pixel.
  int Scale() const { return scale < 1 ? 1 : scale; }

  std::uint32_t registryName;
  Owned<wl_output> output;
  Owned<zxdg_output_v1> xdg;
  std::string connector;  // "HEADLESS-1", from xdg-output
  int scale = 1;           // as of the last done event
  int announcedScale = 1;  // the scale event's, applied at the next done
  int modeWidth = 0, modeHeight = 0;
  int x = 0, y = 0;                // wl_output geometry, then xdg-output's logical position
  int logicalWidth = 0, logicalHeight = 0;
};

}  // namespace tolvane::platform::wl
