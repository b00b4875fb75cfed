// Undo at a lab's scale: 5000 spectra of 8192 channels in one session. A shift over all of
// them, its undo and its redo, and the bytes undo keeps (the counter "kept_MB").
#include <benchmark/benchmark.h>

#include "BenchSupport.h"
#include "session/TSession.h"

namespace corvalen::bench {
namespace {

constexpr int Spectra = 5000;
constexpr int Channels = 8192;

// The session of the benchmarks, opened once from generated files.
TSession& Opened() {
    static TTempFolder folder("session");
    static TSession session(AllCores());
    static const bool opened = [] {
        session.Open(WriteLtSpectra(folder.FPath, Spectra, Channels), {}, false, SilentSessionEvents());
        return true;
    }();
    (void)opened;
    return session;
}

// One shift over every spectrum (each checked, then taken in), then its undo.
void BM_SessionShiftAll(benchmark::State& state) {
    TSession& session = Opened();
    for (auto _ : state) {
        session.Shift(1000, std::nullopt, SilentSessionEvents());
        state.PauseTiming();
        session.Undo();
        state.ResumeTiming();
    }
    state.counters["spectra"] = Spectra;
}

void BM_SessionUndoShift(benchmark::State& state) {
    TSession& session = Opened();
    session.Shift(1000, std::nullopt, SilentSessionEvents());
    for (auto _ : state) {
        session.Undo();
        state.PauseTiming();
        session.Redo();
        state.ResumeTiming();
    }
    state.counters["kept_MB"] = double(session.UndoBytes()) / 1e6;
    session.Undo();
}

void BM_SessionFitWidthChange(benchmark::State& state) {
    TSession& session = Opened();
    for (auto _ : state) {
        session.SetFitWidth(40, SilentSessionEvents());
        state.PauseTiming();
        session.Undo();
        state.ResumeTiming();
    }
}

BENCHMARK(BM_SessionShiftAll)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_SessionUndoShift)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_SessionFitWidthChange)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
}  // namespace corvalen::bench
