// Where a recording goes: an animated WebP file or a directory of PNG frames. Everything is
// written under a temporary name beside the output and renamed into place only when complete,
// so a failed or interrupted recording never leaves a partial file under the output's name; what
// a killed one left under a temporary name is removed by the next recording to that name.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "platform/record/recorder.h"

namespace tolvane::record {

class Output : public FrameSink {
 public:
  // Removes whatever was written, unless committed.
  ~Output() override = default;
  // Completes the output, the last frame shown until `endMs`, and moves it into place.
  virtual void Commit(int endMs) = 0;
  // Bytes written, once committed.
  virtual std::uintmax_t Bytes() const = 0;
};

// Chooses the kind from the name and makes the temporary file or directory at once, so an
// unwritable output fails before anything is recorded. Throws std::runtime_error.
std::unique_ptr<Output> OpenOutput(const std::string& out);

}  // namespace tolvane::record
