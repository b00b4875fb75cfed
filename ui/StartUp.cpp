/*
 * Decides from the arguments and environment alone what the program start should do, and supplies
 * the texts for the version and help answers. StartAction first looks for those two options, then
 * works out which display systems are reachable, and finally walks the list of platforms until one
 * can start. The environment comes in as a function, so the decision depends on nothing but its
 * two parameters.
 */
#include "ui/StartUp.h"

#include <string_view>

#include "core/Version.h"

namespace corvalen::ui {

namespace {

// Qt takes its own options with one dash or two.
std::string_view QtOption(std::string_view arg) {
    // "--platform" becomes "-platform", so callers compare with the one-dash spelling only.
    if (arg.substr(0, 2) == "--") arg.remove_prefix(1);
    return arg;
}

// The value of the Qt option `name` ("-platform NAME"); the last one counts. Empty: not given.
std::string OptionValue(const std::vector<std::string>& args, std::string_view name) {
    std::string value;
    // The bound stops one short of the end: an option standing last has no value and is ignored.
    for (std::size_t i = 0; i + 1 < args.size(); ++i)
        if (QtOption(args[i]) == name) value = args[i + 1];
    return value;
}

bool PlatformCanStart(std::string_view platform, bool x11, bool wayland) {
    platform = platform.substr(0, platform.find(':'));  // "xcb:option" -> "xcb"
    if (platform == "xcb") return x11;
    if (platform.substr(0, 7) == "wayland") return wayland;
    return true;
}

}  // namespace

// The whole argument list is searched for the version and help options before any display is
// considered; between them, the one that stands first wins.
TStartAction StartAction(const std::vector<std::string>& args, const TEnvironment& environment) {
    for (const std::string& arg : args) {
        if (arg == "--version") return TStartAction::Version;
        if (arg == "--help" || arg == "-h") return TStartAction::Help;
    }
    const bool x11 = !environment("DISPLAY").empty() || !OptionValue(args, "-display").empty();
    const bool wayland = !environment("WAYLAND_DISPLAY").empty();

    std::string platforms = OptionValue(args, "-platform");
    if (platforms.empty()) platforms = environment("QT_QPA_PLATFORM");
    if (platforms.empty()) return x11 || wayland ? TStartAction::Run : TStartAction::NoDisplay;
    std::string_view rest = platforms;
    // With "wayland;xcb" and only DISPLAY set, "wayland" is refused, the text up to the semicolon
    // is dropped, and "xcb" gives Run. Empty entries are skipped, so ";" alone ends in NoDisplay.
    for (;;) {
        const std::size_t end = rest.find(';');
        const std::string_view platform = rest.substr(0, end);
        if (!platform.empty() && PlatformCanStart(platform, x11, wayland)) return TStartAction::Run;
        if (end == std::string_view::npos) return TStartAction::NoDisplay;
        rest.remove_prefix(end + 1);
    }
}

std::string StartVersionText() { return std::string("corvalen ") + Version + "\n"; }

std::string StartHelpText() {
    return std::string("Usage: corvalen [--help] [--version] [Qt options] [FILE...]\n"
                       "\n"
                       "Corvalen ") +
           Version +
           ": aligns, trims and sums positron-lifetime spectra and writes them for LT 9x.\n"
           "The window needs a display: a desktop, or xvfb-run; corvalen-batch does the same\n"
           "work from the command line. Qt's own options are taken, such as -platform NAME.\n"
           "Each FILE is opened as \"Open spectra\" opens the files chosen, once the window shows.\n"
           "\n"
           "  -h, --help   show this text\n"
           "  --version    show the version\n";
}

}  // namespace corvalen::ui
