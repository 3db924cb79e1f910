// The process's CPU time so far, kernel and user, in seconds: for the benches.
#pragma once

#include "platform/win32/win32_api.h"

namespace tolvane::platform::win32 {

inline double ProcessCpuSeconds() {
  FILETIME created, exited, kernel, user;
  GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
  auto s = [](FILETIME t) {
    return static_cast<double>((static_cast<unsigned long long>(t.dwHighDateTime) << 32) |
                               t.dwLowDateTime) *
           1e-7;
  };
  return s(kernel) + s(user);
}

}  // namespace tolvane::platform::win32
