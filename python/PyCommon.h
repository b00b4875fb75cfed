#pragma once
// What every part of the Python module shares: texts as bytes, the module's error and notice
// types, spectra that an operation holds while the interpreter runs other threads, and the
// default number of workers.
#include <pybind11/pybind11.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/Alignment.h"
#include "core/TSpectrum.h"
#include "output/OutputSettings.h"

namespace corvalen::python {

namespace py = pybind11;

// Texts of spectra and file names are bytes. Python sees them as str decoded from UTF-8 with
// "surrogateescape", so that bytes that are no UTF-8 come back unchanged.
py::str Text(const std::string& bytes);
// A str (encoded the same way back) or bytes as bytes; TypeError for anything else.
std::string Bytes(py::handle text);
// A path: str, bytes or os.PathLike, as bytes (os.fsencode).
std::string PathBytes(py::handle path);

// corvalen.Error(message, file) with the program's message text; file is None when empty.
[[noreturn]] void RaiseError(const std::string& message,
                             const std::optional<std::string>& file = std::nullopt,
                             py::object events = py::none(), std::size_t line = 0);
// Each notice as a corvalen.Notice warning about file, in order.
void Warn(const std::vector<std::string>& notices, const std::string& file);

// The output settings a Settings object of the module stands for (its derived sum options
// made), for the checks of the files a save would write.
TOutputSettings OutputSettingsOf(py::handle settings);

// A module attribute made by the Python part of the module (namedtuple types, Error, Notice).
py::object ModuleAttr(const char* name);

// The number of workers: jobs when given (at least 1), else every core.
unsigned JobsOf(const std::optional<int>& jobs);

// A fit width the maximum search accepts; ValueError otherwise.
void CheckFitWidth(std::int32_t width);

// A spectrum of the module: the core's record, the file it was read from and the fit width of
// its maximum searches. The data buffer never moves while the object lives: every operation
// offered here keeps or shortens the data, and shortening a std::vector keeps its storage, so
// numpy arrays that view it stay valid memory.
struct TPySpectrum {
    TSpectrum FSpectrum;
    std::string FPath;  // bytes
    std::int32_t FFitWidth = 0;
    int FInUse = 0;     // operations that run on it with the interpreter lock released
    // What corvalen.align found for it: the time zero, its uncertainty, whether clear, and
    // the batch's offset from time zero to maximum.
    std::optional<TTimeZero> FTimeZero = {};
    double FTimeZeroOffset = 0.0;
};

// Marks spectra as in use for an operation that releases the interpreter lock; built and
// destroyed with the lock held. A spectrum already in use (by an operation on another thread)
// raises RuntimeError, before anything is marked. Every operation on the data goes through it,
// and it tells each array that its contents may have changed: numpy views write into the storage
// without the array knowing, so results computed from the data before (the fit's, kept by the
// array's stamp) must not be taken for current.
class TInUse {
public:
    explicit TInUse(std::vector<TPySpectrum*> spectra);
    explicit TInUse(TPySpectrum& spectrum) : TInUse(std::vector<TPySpectrum*>{&spectrum}) {}
    ~TInUse();
    TInUse(const TInUse&) = delete;
    TInUse& operator=(const TInUse&) = delete;

private:
    std::vector<TPySpectrum*> FSpectra;
};

// The spectra of an iterable, each held in `held` so that they stay alive whatever the caller
// does meanwhile; TypeError for an item that is no Spectrum.
std::vector<TPySpectrum*> SpectrumList(py::iterable items, std::vector<py::object>& held);

// RuntimeError when an operation on another thread has the spectrum.
TPySpectrum& Idle(TPySpectrum& spectrum);

void BindSpectrum(py::module_& m);
void BindSave(py::module_& m);

}  // namespace corvalen::python
