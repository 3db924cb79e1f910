/*
 * Turns the arguments of a recording run into one options record or one line of error text, and
 * holds the program's help text. The parser walks the arguments once, hands each text value to a
 * small helper that returns nothing when it is malformed or out of range, and stops at the first
 * problem. Checks that involve more than one option wait until the walk is over, so options may
 * come in any order. The numeric limits appear both as constants in the checks and as plain words
 * in the messages and the help, so a changed limit must be edited in all of these places.
 */
#include "platform/record/options.h"

#include <cmath>

#include "platform/common/whole_number.h"

namespace tolvane::record {

using platform::WholeNumber;

namespace {

// Splits at the first x of either case, so "1280X720" gives width 1280 and height 720. Both sides
// must lie within MinSide to MaxSide, and one bad side refuses the whole text.
std::optional<Size> ParseSize(const std::string& text) {
  const auto x = text.find_first_of("xX");
  if (x == std::string::npos) return std::nullopt;
  const auto w = WholeNumber(text.substr(0, x), MinSide, MaxSide);
  // With nothing after the x, substr starts exactly at the end and yields an empty string instead
  // of throwing.
  const auto h = WholeNumber(text.substr(x + 1), MinSide, MaxSide);
  if (!w || !h) return std::nullopt;
  return Size{static_cast<int>(*w), static_cast<int>(*h)};
}

// Coordinates count from zero, so the largest one is MaxSide - 1, the last pixel of the largest
// screen. The point is not compared with the chosen size here, because --size may come later on
// the line or not at all.
std::optional<platform::Point> ParsePoint(const std::string& text) {
  const auto comma = text.find(',');
  if (comma == std::string::npos) return std::nullopt;
  const auto x = WholeNumber(text.substr(0, comma), 0, MaxSide - 1);
  const auto y = WholeNumber(text.substr(comma + 1), 0, MaxSide - 1);
  if (!x || !y) return std::nullopt;
  return platform::Point{static_cast<std::int32_t>(*x), static_cast<std::int32_t>(*y)};
}

// Seconds as a plain decimal ("20", "2.5"), to whole milliseconds.
std::optional<int> ParseSeconds(const std::string& text) {
  double v = 0;
  const char* end = text.data() + text.size();
  // The fixed format takes no exponent: for "1e3" parsing stops at the e, p differs from end and
  // the text is refused. Trailing characters such as the s in "20s" fail the same way. from_chars
  // also ignores the locale, so the decimal separator is always a point.
  auto [p, ec] = std::from_chars(text.data(), end, v, std::chars_format::fixed);
  // from_chars accepts the words "inf" and "nan" as numbers, which is why finiteness is tested
  // separately.
  if (text.empty() || ec != std::errc() || p != end || !std::isfinite(v)) return std::nullopt;
  const double ms = std::round(v * 1000);
  // The range is tested after rounding and before the cast: "2.5" becomes 2500, while "0.0004"
  // rounds to 0 and is refused. Converting a double too large for int would be undefined, so this
  // test must stay ahead of the return.
  if (ms < 1 || ms > MaxMilliseconds) return std::nullopt;
  return static_cast<int>(ms);
}

// Carries a finished error line from any depth of the parser to its single catch. It does not
// derive from std::exception, so exceptions of other kinds, such as a failed allocation, pass that
// catch untouched.
struct Failure {
  std::string line;
};

}  // namespace

// Returns either the options with an empty line, or no options with the line to show. When a
// valued option is repeated, the later value replaces the earlier one. Options not compared below
// are refused as unknown, so the run options of the help text, such as --speed, must be taken out
// of args before this call.
ParsedOptions ParseRecordOptions(const std::vector<std::string>& args) {
  RecordOptions o;
  bool haveOut = false;
  try {
    for (std::size_t i = 0; i < args.size(); ++i) {
      std::string name = args[i], value;
      bool inlineValue = false;
      // rfind with position 0 can match only at the start, which makes it a prefix test. A single
      // dash, as in "-seed", is therefore refused here.
      if (name.rfind("--", 0) == 0) {
        // Only the first equals sign separates, so "--desktop=a=b.png" gives the name --desktop
        // and the value a=b.png.
        if (const auto eq = name.find('='); eq != std::string::npos) {
          value = name.substr(eq + 1);
          name = name.substr(0, eq);
          inlineValue = true;
        }
      } else {
        throw Failure{"unexpected argument \"" + name + "\" (options start with --; see --help)"};
      }
      // Must run before value is read. It leaves an inline value alone, even an empty one;
      // otherwise it takes the next argument as it stands, leading dashes included, and advances i
      // so that the loop does not read that argument as an option.
      auto takeValue = [&](const char* example) {
        if (inlineValue) return;
        if (i + 1 >= args.size()) throw Failure{name + " needs a value, as in " + name + " " + example};
        value = args[++i];
      };
      // Builds the failure but leaves the throw to the caller. It quotes value as it is at the
      // time of the call: "--seed abc" gives "--seed abc: give a whole number from 0 to
      // 4294967295".
      auto bad = [&](const char* what) {
        return Failure{name + " " + value + ": " + what};
      };
      if (name == "--record") {
        takeValue("tolvane-demo.webp");
        // Reached with "--record=" or with an empty argument after --record.
        if (value.empty()) throw Failure{"--record needs a file ending in .webp or a directory"};
        o.out = value;
        haveOut = true;
      } else if (name == "--desktop") {
        takeValue("picture.png");
        if (value.empty()) throw Failure{"--desktop needs a PNG or JPEG file"};
        o.desktop = value;
      } else if (name == "--size") {
        takeValue("1280x720");
        // A refused text leaves the field empty for a moment, which does no harm because the throw
        // discards the whole record.
        o.size = ParseSize(value);
        if (!o.size) throw bad("give WIDTHxHEIGHT, each 16 to 8192, as in 1280x720");
      } else if (name == "--seconds") {
        takeValue("20");
        o.milliseconds = ParseSeconds(value);
        if (!o.milliseconds) throw bad("give a number of seconds from 0.001 to 3600");
      } else if (name == "--frames") {
        takeValue("500");
        const auto n = WholeNumber(value, 1, MaxFrames);
        if (!n) throw bad("give a whole number of frames from 1 to 1000000");
        o.frames = static_cast<int>(*n);
      } else if (name == "--seed") {
        takeValue("42");
        // The upper bound is the largest 32-bit unsigned value, so the cast below loses nothing.
        const auto n = WholeNumber(value, 0, 0xFFFFFFFFLL);
        if (!n) throw bad("give a whole number from 0 to 4294967295");
        o.seed = static_cast<std::uint32_t>(*n);
      } else if (name == "--cursor") {
        takeValue("640,360");
        o.cursor = ParsePoint(value);
        if (!o.cursor) throw bad("give X,Y in pixels, as in 640,360");
      } else if (name == "--magnify") {
        takeValue("2");
        const auto k = WholeNumber(value, 1, MaxMagnify);
        if (!k) throw bad("give a whole number from 1 to 8");
        o.magnify = static_cast<int>(*k);
      } else if (name == "--preview") {
        // The argument after --preview is not consumed, so "--preview --seed 7" still sets the
        // seed.
        if (inlineValue) throw Failure{"--preview takes no value"};
        o.preview = true;
      } else {
        // The name has already lost any "=value" part: "--foo=3" is reported as --foo.
        throw Failure{"unknown option " + name + " (see --help)"};
      }
    }
    if (!haveOut) throw Failure{"recording options need --record OUT (a .webp file or a directory)"};
    // Both options set the length of the recording. With neither given, both fields stay unset and
    // the default is left to the code that uses them.
    if (o.milliseconds && o.frames) throw Failure{"give --seconds or --frames, not both"};
  } catch (const Failure& f) {
    // Options read before the failure are dropped, so a caller never gets a half-filled record.
    return {std::nullopt, f.line};
  }
  return {o, ""};
}

// The raw literal is printed exactly as laid out, line breaks and indentation included, and a
// closing parenthesis directly followed by a double quote would end it early.
std::string HelpText() {
  return R"(Usage: tolvane [SWITCH] [RUN OPTIONS]
       tolvane --root | --window-id ID [RUN OPTIONS]
       tolvane --record OUT [RECORDING OPTIONS] [RUN OPTIONS]
       tolvane --idle SECONDS [RUN OPTIONS]
       tolvane --idle-enable [SECONDS] | --idle-disable
       tolvane --help | --version

Tolvane is a screen saver: it takes a picture of the desktop and sends kitchen
utensils across it.

Screen-saver switches: "/" or "-" and a letter, in either case (only the first
two characters count):
  /s                 run full screen, holding the keyboard and the pointer;
                     keys do nothing, a click or the fourth mouse move ends it
  /c, or nothing     open the configuration dialog
  /p ID              draw the preview into the window ID
  /a ID              change the screen-saver password (none on Linux)
Window ids are decimal or hex (0x...), as xwininfo prints them. Any other
switch starts nothing (with a note when standard error is a terminal).

Display backend:
  --backend x11|wayland
                     wayland: /s on the Wayland compositor itself, one layer
                     surface per output (wlroots compositors: sway, labwc,
                     Wayfire, river, Hyprland), else one fullscreen window per
                     output (GNOME, KDE Plasma: the desktop picture through
                     the desktop portal); x11: the X server, or Xwayland
                     (which cannot see the desktop: the picture is then one of
                     xscreensaver's image files, else the sample desktop).
                     Default: wayland where WAYLAND_DISPLAY names a running
                     compositor, else x11. /p and /a always use X11; /c
                     uses Xwayland, else Qt's Wayland plugin, its preview on a
                     snapshot of the Wayland desktop.

As an xscreensaver hack (one dash works too):
  --root             draw on the root window
  --window-id ID     draw into the window ID
  XSCREENSAVER_WINDOW, in the environment: the window to draw into when the
                     command line has no switch and neither option above
The utensils are full size only in a window that covers at least 9/10 of the
width and 9/10 of the height of the monitor it overlaps most (1152x720 of a
1280x800 monitor); a smaller window is a preview, drawn at one third as /p is.

Run options, for this run only: they stand in for the saved settings in /s, /p,
the hack and recordings, and are never saved (the dialog shows and saves the
settings file). One dash works too.
  --speed N          speed, 1 (slowest) to 9 (fastest)
  --spoon-stir N     how often each utensil comes, 0 (never) to 9 (most often)
  --spoon-smear N
  --shaker N
  --knife N
  --rolling-pin N
  --mixer N
  --spatula N
A value out of range, or not a whole number, is refused: one line, status 2.

When the session is idle (a small user service: no toolkit, no polling):
  --idle SECONDS     start the saver (/s, with the run options given) after
                     SECONDS (1 to 86400) without input, and again after the
                     next idle time once it ended. The session tells it: the
                     compositor (ext_idle_notifier_v1: KWin, newer wlroots;
                     else org_kde_kwin_idle: sway), else GNOME's idle monitor
                     (Wayland and Xorg), else the X server (MIT-SCREEN-SAVER).
                     Where xscreensaver runs, it starts Tolvane itself, and
                     this says so and ends. A video player or presentation
                     that asks the desktop to stay awake keeps it from
                     starting. The desktop's own lock comes at its time all
                     the same: the saver ends when a locker takes the
                     keyboard. A second one in the same session ends at once.
  --idle-enable [SECONDS]
                     turn it on for every session of this user (default 240)
                     and start it now: ~/.config/autostart/tolvane-idle.desktop
                     (GNOME, KDE Plasma, MATE, Xfce) and, on sway, an exec
                     line at the end of its config. The delay is the number in
                     that command: change it there, or run this again.
  --idle-disable     turn it off: remove both, end the running one
GNOME blanks the screen at its "Screen Blank" time (5 min by default) and
locks after that, KDE Plasma locks after its own delay: the saver's delay must
be shorter to be seen (--idle-enable says so where it is not). With swayidle,
never give the saver's command -w: it would hold back swaylock.

Recording (no display needed; the saver runs on a simulated screen in virtual
time):
  --record OUT       write every frame the saver shows: OUT ending in .webp
                     gives one animated WebP, each frame shown as long as the
                     saver shows it; a directory gives numbered PNG frames and
                     frames.txt (an empty directory, or a new name without an
                     extension or ending in /)
  --desktop IMAGE    the captured desktop, a PNG or JPEG picture; without it a
                     sample desktop
  --size WxH         the screen size (default: the picture's size, else
                     1280x720; 16 to 8192)
  --seconds S        how long to record (default 20)
  --frames N         record N frames instead
  --seed N           the random seed (default from the clock); the same seed
                     gives the same file
  --cursor X,Y       where the mouse cursor is; the first spoon starts there
                     (default the centre)
  --preview          record the one-third-size preview the system's preview
                     window shows
  --magnify K        draw as a HiDPI screen that enlarges K times shows it
                     (1 to 8, default 1): utensils K times their size, the
                     preview one third of that

  --help, -h         show this text
  --version          show the version
Every option that takes a value also takes it as --name=VALUE.

Settings: speed and utensil frequencies come from the saver's settings file,
$XDG_CONFIG_HOME/Quindle.ini (else ~/.config/Quindle.ini), section [Tolvane].

Exit status:
  0    ended normally (also after a switch that starts nothing)
  1    no usable X display or Wayland compositor, the keyboard or pointer
       could not be held, the compositor went away, a recording failed
       while recording or writing, or nothing tells the idle service when
       the session is idle
  2    bad command line: options, values, window ids or pictures
  130  a recording was interrupted
)";
}

}  // namespace tolvane::record
