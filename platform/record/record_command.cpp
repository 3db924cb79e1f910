/*
 * Turns the command line into a recording: options are parsed, the desktop picture is made, the
 * cursor is checked against it, the output is opened, the saver is run into it, and the result is
 * committed and summed up in one line. Problems found before recording travel as BadInput to the
 * outer handler and end in status 2; those from the run or the commit are caught by an inner
 * handler and end in 1. Returning without a commit is enough to discard the output, because its
 * destructor removes the temporary.
 */
#include "platform/record/record_command.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ostream>
#include <stdexcept>

#include "platform/common/shown_text.h"
#include "platform/media/image_io.h"
#include "platform/record/options.h"
#include "platform/record/output.h"
#include "platform/record/recorder.h"
#include "platform/media/sample_desktop.h"

namespace tolvane::record {

namespace {

constexpr const char* Prefix = "tolvane: ";

// One line of the program's own, whatever names and values the user gave it.
void SayError(std::ostream& err, const std::string& line) { err << Prefix << platform::ShownText(line) << '\n'; }

// Deliberately not a std::exception: when the size check throws one during loading, MakeDesktop's
// handler for std::exception does not catch and rewrap it.
struct BadInput {
  std::string line;
};

std::string SizeText(int w, int h) { return std::to_string(w) + "x" + std::to_string(h); }

std::unique_ptr<Bitmap> MakeDesktop(const RecordOptions& o) {
  if (!o.desktop) {
    const Size s = o.size.value_or(Size{DefaultWidth, DefaultHeight});
    return media::DrawSampleDesktop(s.width, s.height);
  }
  // Without --size the picture is the screen, so its header must give a screen's size.
  const media::SizeCheck screenSized = [&o](int w, int h) {
    if (w < MinSide || h < MinSide || w > MaxSide || h > MaxSide)
      throw BadInput{"the picture " + *o.desktop + " is " + SizeText(w, h) +
                     "; screens are 16 to 8192 pixels a side, so give --size to scale it"};
  };
  std::unique_ptr<Bitmap> picture;
  try {
    // Decoded no larger than the screen needs: a large picture costs what the screen shows.
    const media::MinimumSize atLeast = o.size ? media::MinimumSize{o.size->width, o.size->height} : media::MinimumSize{};
    // With --size the picture is scaled afterwards, so its own dimensions need no check and an
    // empty one is passed.
    picture = media::LoadImage(*o.desktop, o.size ? media::SizeCheck() : screenSized, atLeast);
  } catch (const std::exception& e) {
    throw BadInput{e.what()};
  }
  if (!o.size) return picture;
  // A picture that already has the size asked for skips the scaling.
  if (picture->Width() == o.size->width && picture->Height() == o.size->height) return picture;
  return media::ScaleToCover(*picture, o.size->width, o.size->height);
}

std::string ByteText(std::uintmax_t n) {
  char text[32];
  if (n >= 1024 * 1024) std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(n) / (1024.0 * 1024.0));
  else if (n >= 1024) std::snprintf(text, sizeof text, "%.1f KiB", static_cast<double>(n) / 1024.0);
  else std::snprintf(text, sizeof text, "%ju bytes", n);
  return text;
}

std::string SecondsText(int ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f s", ms / 1000.0);
  return text;
}

// A bar on standard error, redrawn at most ten times a second of wall time.
class ProgressBar {
 public:
  // Keeps references to the stream and the recording, so both must outlive the bar.
  ProgressBar(std::ostream& err, bool on, const Recording& r) : err_(err), on_(on), r_(r) {}
  ~ProgressBar() { Clear(); }

  void Show(int frames, int ms) {
    if (!on_) return;
    const auto now = std::chrono::steady_clock::now();
    // The first call draws at once, as there is no earlier time to compare with.
    if (drawn_ && now - last_ < std::chrono::milliseconds(100)) return;
    last_ = now;
    drawn_ = true;
    // A frame count takes precedence over the time limit, as it does in the recorder. With 30 of
    // 120 frames done this is 0.25, which gives 7 of the 30 marks and "25%".
    const double done = r_.frames ? static_cast<double>(frames) / *r_.frames
                                  : static_cast<double>(ms) / r_.milliseconds;
    constexpr int width = 30;
    // Clamped because both string lengths below are unsigned: a count outside 0 to 30 would turn
    // one of them into a huge number.
    const int filled = std::clamp(static_cast<int>(done * width), 0, width);
    char line[160];
    std::snprintf(line, sizeof line, "\rrecording [%s%s] %3d%%  %6.1f s  %d frames",
                  std::string(static_cast<std::size_t>(filled), '#').c_str(),
                  std::string(static_cast<std::size_t>(width - filled), '.').c_str(),
                  static_cast<int>(done * 100), ms / 1000.0, frames);
    err_ << line << std::flush;
  }
  void Clear() {
    if (!drawn_) return;
    // Returns to the start of the line and erases to its end, so the next message does not run
    // into remains of the bar. Nothing is sent if no bar was drawn, which keeps escape codes out
    // of redirected output.
    err_ << "\r\033[K" << std::flush;
    drawn_ = false;
  }

 private:
  std::ostream& err_;
  bool on_;
  const Recording& r_;
  bool drawn_ = false;
  std::chrono::steady_clock::time_point last_;
};

}  // namespace

int RecordCommand(const std::vector<std::string>& args, CommandContext& context) {
  const ParsedOptions parsed = ParseRecordOptions(args);
  if (!parsed.options) {
    SayError(context.err, parsed.error);
    return 2;
  }
  const RecordOptions& o = *parsed.options;
  try {
    std::unique_ptr<Bitmap> desktop = MakeDesktop(o);
    const int w = desktop->Width(), h = desktop->Height();
    // Defaults to the centre, 640,360 on a 1280x720 screen.
    const platform::Point cursor = o.cursor.value_or(platform::Point{w / 2, h / 2});
    // Coordinates count from zero, so x equal to the width is already outside. The check waits
    // until here because the size may come from the picture.
    if (cursor.x >= w || cursor.y >= h)
      throw BadInput{"--cursor " + std::to_string(cursor.x) + "," + std::to_string(cursor.y) +
                     " lies outside the " + SizeText(w, h) + " screen"};
    std::unique_ptr<Output> output;
    // Comes after the picture is loaded and the cursor checked, so an interruption during that
    // work can still end the process directly.
    if (context.outputOpening) context.outputOpening();
    try {
      output = OpenOutput(o.out);
    } catch (const std::exception& e) {
      // An output that cannot be opened counts as a bad option, status 2, not as a failed
      // recording.
      throw BadInput{e.what()};
    }

    Recording r;
    r.cursor = cursor;
    // The seed given wins, then the clock's, then 0; the summary prints the one used, so that it
    // can be passed to --seed again.
    r.seed = o.seed ? *o.seed : (context.clockSeed ? context.clockSeed() : 0);
    r.preview = o.preview;
    r.magnify = o.magnify;
    r.milliseconds = o.milliseconds.value_or(DefaultMilliseconds);
    r.frames = o.frames;
    r.settings = &context.settings;
    ProgressBar bar(context.err, context.progressBar, r);
    // Called by the recorder between frames; returning false stops the run. The flag is read anew
    // each time because a signal handler may set it at any moment.
    r.progress = [&](int frames, int ms) {
      bar.Show(frames, ms);
      return !(context.interrupted && *context.interrupted);
    };

    RecordResult result;
    try {
      result = RecordSaver(r, *output, std::move(desktop));
      bar.Clear();
      // A stop is reported in the result, not thrown, so it has to be tested before Commit or a
      // cut-off recording would be put in place.
      if (result.stopped) {
        SayError(context.err, "interrupted; nothing written to " + o.out);
        return 130;
      }
      output->Commit(result.durationMs);
    } catch (const std::exception& e) {
      // The bar goes first so that the error starts on a clean line.
      bar.Clear();
      SayError(context.err, e.what());
      return 1;
    }
    // Printed only after Commit, which is what fills in the size that Bytes returns.
    context.out << Prefix << "recorded " << result.frames << " frames, "
                << SecondsText(result.durationMs) << " at " << SizeText(result.width, result.height)
                << (o.preview ? " (preview)" : "")
                << (o.magnify > 1 ? ", magnified " + std::to_string(o.magnify) + " times" : "")
                << ", seed " << r.seed << ", to " << platform::ShownText(o.out)
                << " (" << ByteText(output->Bytes()) << ")\n";
    return 0;
  } catch (const BadInput& bad) {
    SayError(context.err, bad.line);
    // Nothing has been recorded at this point, whichever step threw.
    return 2;
  } catch (const std::bad_alloc&) {
    context.err << Prefix << "not enough memory for a screen of that size\n";
    return 1;
  }
}

}  // namespace tolvane::record
