// The window's "Open spectra" on its own, for the benchmarks: reads the paths listed in LISTFILE
// (one a line), opens them through the window's command with the file dialog answered by a
// script, and prints the command's time in seconds, the spectra listed and the process's peak
// resident memory in kB. Runs offscreen.
//     corvalen_window_open LISTFILE [JOBS]
#include <sys/resource.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QToolButton>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "ui/ScriptedPrompts.h"
#include "ui/TForm1.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s LISTFILE [JOBS]\n", argv[0]);
        return 2;
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    QStringList files;
    std::ifstream list(argv[1]);
    for (std::string line; std::getline(list, line);)
        if (!line.empty()) files << QString::fromStdString(line);

    QTemporaryDir settings;
    corvalen::ui::ScriptedPrompts prompts;
    corvalen::ui::TForm1 form(prompts, settings.filePath(QStringLiteral("calibrations.res")));
    if (argc > 2) form.SetJobs(static_cast<unsigned>(std::atoi(argv[2])));
    form.setAttribute(Qt::WA_DontShowOnScreen);
    form.show();
    QApplication::processEvents();

    prompts.openFiles.push_back(files);
    const auto t0 = std::chrono::steady_clock::now();
    form.SpeedButton1->click();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    std::printf("%.6f %zu %ld\n", seconds, form.SpectraList().size(), usage.ru_maxrss);
    return form.SpectraList().size() == static_cast<std::size_t>(files.size()) ? 0 : 1;
}
