// Replies of xcb requests, freed as xcb asks; and where the error of a request goes when the
// error is an answer (a window that has gone), not a fault for Qt to print as a warning.
#pragma once

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace tolvane::platform::x11 {

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter>;

// Passed as the error out-parameter of a reply call; frees what it caught.
struct ErrorSink {
  xcb_generic_error_t* error = nullptr;
  ~ErrorSink() { std::free(error); }
  operator xcb_generic_error_t**() { return &error; }
};

}  // namespace tolvane::platform::x11
