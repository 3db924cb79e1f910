// Helpers shared by the fuzz targets: a private scratch directory and a check that stops the
// run, so that a broken promise counts as a finding like a crash does.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include <unistd.h>

namespace tolvane::fuzz {

// A directory of this process's own, made once and reused by every input.
inline const std::filesystem::path& ScratchDirectory() {
  static const std::filesystem::path dir = [] {
    // In memory where the system offers it: the settings target syncs every save to disk.
    const char* tmp = std::getenv("TMPDIR");
    const bool shm = std::filesystem::is_directory("/dev/shm");
    std::filesystem::path d = std::filesystem::path(tmp && *tmp ? tmp : shm ? "/dev/shm" : "/tmp") /
                              ("tolvane-fuzz-" + std::to_string(getpid()));
    std::filesystem::create_directories(d);
    return d;
  }();
  return dir;
}

inline void WriteFile(const std::filesystem::path& file, std::string_view bytes) {
  std::ofstream(file, std::ios::binary | std::ios::trunc).write(bytes.data(),
                                                                static_cast<std::streamsize>(bytes.size()));
}

[[noreturn]] inline void Broken(const char* what) {
  std::fprintf(stderr, "fuzz finding: %s\n", what);
  std::abort();
}

inline void Require(bool ok, const char* what) {
  if (!ok) Broken(what);
}

}  // namespace tolvane::fuzz
