// Every protocol the backend speaks, as wayland-scanner made it at build time, in one place
// that C++ can read: the layer shell names an argument "namespace".
// Linux/Wayland only.
#pragma once

#include <wayland-client.h>

#define namespace name_space
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#undef namespace
#include "wlr-screencopy-unstable-v1-client-protocol.h"
#include "xdg-output-unstable-v1-client-protocol.h"
