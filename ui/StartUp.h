#pragma once
// What the window program decides from its command line and environment before any Qt object
// exists: --version and --help answer at once, and a start without a display ends with one clear
// line instead of Qt's abort.
#include <functional>
#include <string>
#include <vector>

namespace corvalen::ui {

enum class TStartAction { Run, Version, Help, NoDisplay };

// The value of an environment variable; empty when it is not set.
using TEnvironment = std::function<std::string(const char* name)>;

// args are the arguments after the program name. --version and --help (-h) win over the rest.
// Otherwise the window runs unless every platform that Qt would try needs a display that is
// not there: with no platform asked for (-platform NAME, or QT_QPA_PLATFORM; a list "a;b" is
// tried in order) Qt takes X11 (DISPLAY, or -display NAME) or Wayland (WAYLAND_DISPLAY);
// "xcb" and "wayland..." need theirs; every other platform (offscreen, minimal, vnc, eglfs, ...)
// needs none.
TStartAction StartAction(const std::vector<std::string>& args, const TEnvironment& environment);

// "corvalen VERSION\n"
std::string StartVersionText();
// The text of --help, the version in it.
std::string StartHelpText();
// The line on stderr when there is no display, without its line end.
inline constexpr const char* NoDisplayMessage =
    "corvalen: no display; run it on a desktop, under xvfb-run, or use corvalen-batch";

}  // namespace corvalen::ui
