// The window program before any window: --version, --help, and a start without a display.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "core/Version.h"
#include "ui/StartUp.h"

using namespace corvalen::ui;

namespace {

// Runs StartAction on a table of argument lists and made-up environments, so the outcome doesn't
// depend on the display of the machine running the tests. The arguments come without the program's
// name in front.
TEST(StartUp, DisplayAndPlatformDecideWhetherTheWindowCanStart) {
    using Env = std::map<std::string, std::string>;
    struct Case {
        std::vector<std::string> args;
        Env env;
        TStartAction action;
    };
    // An empty DISPLAY counts as none. In "wayland;xcb" the platforms are alternatives: with
    // DISPLAY alone, wayland cannot start but xcb can, so the answer is Run, while "wayland" by
    // itself gives NoDisplay.
    const Case cases[] = {
        {{}, {}, TStartAction::NoDisplay},
        {{}, {{"DISPLAY", ":0"}}, TStartAction::Run},
        {{}, {{"WAYLAND_DISPLAY", "wayland-0"}}, TStartAction::Run},
        {{}, {{"DISPLAY", ""}}, TStartAction::NoDisplay},
        {{"-display", ":1"}, {}, TStartAction::Run},
        // Platforms asked for that need no display.
        {{}, {{"QT_QPA_PLATFORM", "offscreen"}}, TStartAction::Run},
        {{}, {{"QT_QPA_PLATFORM", "minimal"}}, TStartAction::Run},
        {{}, {{"QT_QPA_PLATFORM", "vnc:size=800x600"}}, TStartAction::Run},
        {{"-platform", "offscreen"}, {}, TStartAction::Run},
        {{"--platform", "minimal"}, {}, TStartAction::Run},
        // X11 and Wayland asked for: only with their display.
        {{}, {{"QT_QPA_PLATFORM", "xcb"}}, TStartAction::NoDisplay},
        {{}, {{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", ":99"}}, TStartAction::Run},
        {{}, {{"QT_QPA_PLATFORM", "wayland"}, {"DISPLAY", ":0"}}, TStartAction::NoDisplay},
        {{}, {{"QT_QPA_PLATFORM", "wayland;xcb"}, {"DISPLAY", ":0"}}, TStartAction::Run},
        {{}, {{"QT_QPA_PLATFORM", "wayland;xcb"}}, TStartAction::NoDisplay},
        // The command line's platform goes before the environment's.
        {{"-platform", "xcb"}, {{"QT_QPA_PLATFORM", "offscreen"}}, TStartAction::NoDisplay},
        {{"-platform", "offscreen"}, {{"QT_QPA_PLATFORM", "xcb"}}, TStartAction::Run},
        // --version and --help need no display.
        {{"--version"}, {}, TStartAction::Version},
        {{"-platform", "xcb", "--help"}, {}, TStartAction::Help},
        {{"-h"}, {}, TStartAction::Help},
    };
    for (const Case& c : cases) {
        // The lookup answers an absent variable with an empty string, so StartAction cannot tell
        // unset from empty.
        const TStartAction action = StartAction(c.args, [&](const char* name) {
            const auto it = c.env.find(name);
            return it == c.env.end() ? std::string() : it->second;
        });
        // The failure message prints the arguments and environment, because the numbers compared
        // don't show which row failed.
        EXPECT_EQ(static_cast<int>(action), static_cast<int>(c.action))
            << ::testing::PrintToString(c.args) << " " << ::testing::PrintToString(c.env);
    }
}

// FStatus stays -1 when the program could not be started, which no exit code equals.
struct TRun {
    int FStatus = -1;
    std::string FOut, FErr;
};

// A file that cannot be opened reads as an empty string, so a failed start shows up in FStatus and
// not here.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The built window program with nothing in its environment but `environment`.
TRun RunProgram(const std::vector<std::string>& args, std::vector<std::string> environment) {
    // Output goes to files rather than pipes: the child can write any amount while the parent only
    // waits, with no pipe to fill up and block both.
    corvalen::testing::TempDir dir;
    const std::string out = dir.File("out"), err = dir.File("err");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The pointer arrays refer to the characters inside argvText and environment, so neither
    // vector may change between here and the spawn. Both arrays must end in a null pointer; with
    // an empty environment envp is that null alone, and the child inherits no DISPLAY from the
    // desktop.
    std::vector<std::string> argvText = {CORVALEN_APP};
    argvText.insert(argvText.end(), args.begin(), args.end());
    std::vector<char*> argv, envp;
    for (auto& a : argvText) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    TRun run;
    if (posix_spawn(&pid, CORVALEN_APP, &actions, nullptr, argv.data(), envp.data()) == 0) {
        int status = 0;
        // Waiting first means both files are complete when they are read below.
        waitpid(pid, &status, 0);
        // Exit code 2 gives 2; death by signal 11 gives 128 + 11 = 139, as a shell reports it.
        run.FStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    run.FOut = ReadAll(out);
    run.FErr = ReadAll(err);
    return run;
}

TEST(StartUp, TheProgramWithoutADisplaySaysSoAndExitsTwo) {
    // Asking for xcb explicitly must end like asking for nothing: same status, same single line on
    // the error output.
    for (const std::vector<std::string>& environment :
         {std::vector<std::string>{}, {"QT_QPA_PLATFORM=xcb"}}) {
        const TRun run = RunProgram({}, environment);
        EXPECT_EQ(run.FStatus, 2) << ::testing::PrintToString(environment);
        EXPECT_EQ(run.FErr, std::string(NoDisplayMessage) + "\n");
        EXPECT_EQ(run.FOut, "");
    }

    const TRun version = RunProgram({"--version"}, {});
    EXPECT_EQ(version.FStatus, 0);
    EXPECT_EQ(version.FOut, std::string("corvalen ") + corvalen::Version + "\n");
    EXPECT_EQ(version.FErr, "");

    const TRun help = RunProgram({"--help"}, {});
    EXPECT_EQ(help.FStatus, 0);
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(help.FOut.rfind("Usage: corvalen ", 0), 0u) << help.FOut;
    EXPECT_NE(help.FOut.find(std::string("Corvalen ") + corvalen::Version + ":"), std::string::npos);
    EXPECT_NE(help.FOut.find("--version"), std::string::npos);
    EXPECT_EQ(help.FErr, "");
}

}  // namespace
