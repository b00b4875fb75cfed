// The module `corvalen`: its types written in Python (errors, notices, result tuples), the
// shared helpers, and the module's parts.
#include <pybind11/eval.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <thread>

#include "core/Statistics.h"
#include "core/Version.h"
#include "core/TNumerics.h"
#include "python/PyCommon.h"
#include "session/Settings.h"

namespace corvalen::python {

namespace {

// The module's plain types. Error and Notice carry the program's message texts unchanged.
const char* const PythonPart = R"(
import collections as _collections

class Error(Exception):
    """An error of Corvalen.

    ``message`` is the program's own text (the one corvalen-batch and the window show),
    ``file`` the file or directory it concerns, or None, and ``line`` the line of a text file
    at fault, or None. str() gives "FILE: MESSAGE", or "FILE, line N: MESSAGE".
    After a failed save, ``events`` lists the files handled up to the failure (FileEvent).
    """

    def __init__(self, message, file=None, line=None):
        super().__init__(message, file)
        self.message = message
        self.file = file
        self.line = line
        self.events = []

    def __str__(self):
        if self.file is None:
            return self.message
        place = self.file if self.line is None else f"{self.file}, line {self.line}"
        return f"{place}: {self.message}"


class Notice(UserWarning):
    """A notice of Corvalen, given as a warning: a binary file that could not be read
    ("Processing binary file failed!") or a shift whose vertex lay more than one channel
    from the chosen channel ("cc"). ``message`` is the program's text, ``file`` the file."""

    def __init__(self, message, file=None):
        super().__init__(message, file)
        self.message = message
        self.file = file

    def __str__(self):
        return self.message if self.file is None else f"{self.file}: {self.message}"


Measurement = _collections.namedtuple(
    "Measurement", "format live_time real_time start input_calibration input_fwhm")
Measurement.__doc__ = """What the file states about the measurement; unknown values are None.
format: "lt", "spe", "chn", "mca", "two-column" or "binary"; live_time and real_time in
seconds; start as ISO 8601 text; input_calibration and input_fwhm from the header lines of an
LT file."""

ShiftResult = _collections.namedtuple("ShiftResult", "chosen_channel offset far_vertex")
ShiftResult.__doc__ = """What a shift found: the channel whose parabola gave the maximum, the
vertex minus that channel, and whether the vertex lay more than one channel away ("cc")."""

TimeZero = _collections.namedtuple("TimeZero", "time_zero time_zero_sd clear")
TimeZero.__doc__ = """A spectrum's time zero from corvalen.align, in channels comparable with
max_position; its uncertainty from the likelihood's curvature; and whether the likelihood
had a clear optimum."""

ChannelRange = _collections.namedtuple("ChannelRange", "leading_channels last_channel")
ChannelRange.__doc__ = """The channel range suggested for a spectrum: leading channels to
remove, and the last channel to keep."""

Band = _collections.namedtuple("Band", "median mad low high")
Band.__doc__ = """The band median +- k * MAD of some values (see mad_band)."""

FileEvent = _collections.namedtuple(
    "FileEvent",
    "status name path index key_value bytes asked answer_state message group_key members largest_move",
    defaults=(None,))
FileEvent.__doc__ = """One file of a save: status "written", "skipped" or "failed"; its name
and path; the index n (position, or sum counter) and the key value of its header (None
without constants); its size when written; whether the existing-file question came and the
answer state after it; the error text of a failed file; for a sum its group key and the
positions of its members in the saved list (None and [] for single spectra; a palsfit file
lists the positions of all it holds); for palsfit and melt files the largest distance of a
written count from its value after the rounding that keeps each total (None otherwise)."""

Finding = _collections.namedtuple("Finding", "check text spectra")
Finding.__doc__ = """A finding of the checks: the check's name ("wide_fit_window",
"negative_counts", "untrusted_maximum", "maximum_positions", ...), its text as the programs show it, and the
positions of the spectra it concerns."""

RebinResult = _collections.namedtuple(
    "RebinResult",
    "factor channels_before channels_after dropped_channels total_before total_after dropped_counts fit_width")
RebinResult.__doc__ = """What a rebinning did: the factor, the channels before and after, the channels
left over at the end (dropped: they fill no bin) and their counts, the totals before and after
(after + dropped = before), and the fit width of the maximum search that followed."""

del _collections


def _paths_of(paths):
    """The files a read_many argument names: every file of a folder (by name, hidden ones left
    out), the files a glob pattern matches (sorted), or the paths of an iterable as they are."""
    import glob as _glob
    import os as _os
    if isinstance(paths, (str, bytes, _os.PathLike)):
        path = _os.fspath(paths)
        if _os.path.isdir(path):
            names = sorted(n for n in _os.listdir(path)
                           if not (n.startswith(b".") if isinstance(n, bytes) else n.startswith(".")))
            files = [_os.path.join(path, n) for n in names]
            return [f for f in files if _os.path.isfile(f)]
        files = sorted(_glob.glob(path))
        if not files:
            raise Error("no file matches" if _glob.has_magic(path) else "no such file or folder",
                        _os.fsdecode(path))
        return files
    return list(paths)


def table(spectra):
    """A table of the spectra as a dict of numpy arrays, one entry a column, which
    pandas.DataFrame takes as it is: name, format, channels, maximum (max_position), start (ISO
    8601 text, None when unknown), live_time (s, NaN when unknown), totals (the sum of the
    channels), time_zero and time_zero_sd (channels, as Spectrum.time_zero after align(); NaN
    where not aligned)."""
    import numpy as _numpy
    spectra = list(spectra)
    nan = float("nan")
    def known(value):
        return nan if value is None else value
    return {
        "name": _numpy.array([s.name for s in spectra], dtype=object),
        "format": _numpy.array([s.metadata.format for s in spectra], dtype=object),
        "channels": _numpy.array([s.channels for s in spectra], dtype=_numpy.int64),
        "maximum": _numpy.array([s.max_position for s in spectra], dtype=_numpy.float64),
        "start": _numpy.array([s.metadata.start for s in spectra], dtype=object),
        "live_time": _numpy.array([nan if s.metadata.live_time is None else s.metadata.live_time
                                   for s in spectra], dtype=_numpy.float64),
        "totals": _numpy.array([float(s.data.sum()) for s in spectra], dtype=_numpy.float64),
        "time_zero": _numpy.array([known(s.time_zero) for s in spectra], dtype=_numpy.float64),
        "time_zero_sd": _numpy.array([known(s.time_zero_sd) for s in spectra], dtype=_numpy.float64),
    }
)";

// Reads the four attributes by name, so an object other than a Band serves too if it has them; a
// missing one raises in Python. low and high are taken as they stand and are not worked out again
// from median and mad.
TBand BandOf(py::handle band) {
    TBand b;
    b.FMedian = band.attr("median").cast<double>();
    b.FMad = band.attr("mad").cast<double>();
    b.FLow = band.attr("low").cast<double>();
    b.FHigh = band.attr("high").cast<double>();
    return b;
}

}  // namespace

// A byte that is not valid UTF-8 becomes a lone surrogate: a single 0xE9 gives U+DCE9, which Bytes
// turns back into 0xE9. Text and Bytes must keep the same encoding and error handler, or names
// would not survive the round trip.
py::str Text(const std::string& bytes) {
    // The length is passed along, so a NUL inside the text does not cut it short.
    PyObject* text = PyUnicode_DecodeUTF8(bytes.data(), static_cast<Py_ssize_t>(bytes.size()),
                                          "surrogateescape");
    // A null result means that Python has already set an exception; error_already_set takes that
    // one over instead of making a new one.
    if (text == nullptr) throw py::error_already_set();
    // The decoder returns a new reference. Stealing it hands that reference to the result;
    // borrowing would add a second one and leak the string.
    return py::reinterpret_steal<py::str>(text);
}

// Raises TypeError for None, numbers and other objects, naming their type. The setters of Settings
// rely on this for their text fields.
std::string Bytes(py::handle text) {
    // A bytes object is taken byte for byte, with no check that it is UTF-8.
    if (PyBytes_Check(text.ptr())) return py::cast<std::string>(text);
    if (!PyUnicode_Check(text.ptr()))
        throw py::type_error("expected str or bytes, not " +
                             py::str(py::type::handle_of(text).attr("__name__")).cast<std::string>());
    // Surrogates U+DC80 to U+DCFF turn back into single bytes. Any other lone surrogate, such as
    // U+D800, cannot be encoded: the result is null and the UnicodeEncodeError goes on to the
    // caller.
    PyObject* bytes = PyUnicode_AsEncodedString(text.ptr(), "utf-8", "surrogateescape");
    if (bytes == nullptr) throw py::error_already_set();
    // The temporary bytes object owns the new reference and is released at the end of the
    // statement; the cast has copied its contents into the std::string by then.
    return py::cast<std::string>(py::reinterpret_steal<py::bytes>(bytes));
}

// os.fsencode encodes a str with Python's file system encoding, while Bytes always uses UTF-8.
// Paths go through here so that they name the same file as they do in Python's own functions.
std::string PathBytes(py::handle path) {
    std::string bytes = py::cast<std::string>(py::module_::import("os").attr("fsencode")(path));
    // The system would take the path up to its NUL: another file than the one named.
    if (bytes.find('\0') != std::string::npos) throw py::value_error("the path has a NUL character");
    return bytes;
}

// Looks the name up afresh at each call instead of keeping the object in a static, which could
// outlive the interpreter. Needs the interpreter lock; an unknown name raises AttributeError.
py::object ModuleAttr(const char* name) { return py::module_::import("corvalen").attr(name); }

// Builds the exception object itself, so that events can be attached before it is raised. Needs
// the interpreter lock, so code that has released it must keep the message and call this once the
// lock is back. An optional without a value gives file None; a present but empty string stays an
// empty str.
void RaiseError(const std::string& message, const std::optional<std::string>& file,
                py::object events, std::size_t line) {
    py::object error = ModuleAttr("Error")(Text(message), file ? py::object(Text(*file)) : py::none(),
                                           line > 0 ? py::object(py::int_(line)) : py::object(py::none()));
    // Without events the empty list made by Error's constructor stays in place, so the attribute
    // can be read on every Error.
    if (!events.is_none()) error.attr("events") = events;
    // Sets the Python exception first; the throw below then picks it up and carries it through the
    // C++ frames to pybind11, which hands it back to Python.
    PyErr_SetObject(ModuleAttr("Error").ptr(), error.ptr());
    throw py::error_already_set();
}

// If the caller's warning filters turn Notice into an error, the first warn call raises and the
// notices after it are not given.
void Warn(const std::vector<std::string>& notices, const std::string& file) {
    if (notices.empty()) return;
    // A function bound from C++ has no Python frame of its own, so stack level 1 already points at
    // the Python line that called the module.
    py::object warn = py::module_::import("warnings").attr("warn");
    for (const std::string& notice : notices)
        warn(ModuleAttr("Notice")(Text(notice), Text(file)), py::arg("stacklevel") = 1);
}

unsigned JobsOf(const std::optional<int>& jobs) {
    if (jobs) {
        // Tested before the cast to unsigned, which would turn -1 into 4294967295 workers.
        if (*jobs < 1) throw py::value_error("jobs must be at least 1, not " + std::to_string(*jobs));
        return static_cast<unsigned>(*jobs);
    }
    // hardware_concurrency may return 0 when the number of cores is unknown; the maximum makes
    // that one worker.
    return std::max(1u, std::thread::hardware_concurrency());
}

// Both the test and the wording of the rule come from the core, so no limits are repeated here.
void CheckFitWidth(std::int32_t width) {
    if (!IsFitWidth(width))
        throw py::value_error("fit_width must be " + FitWidthRule() + ", not " + std::to_string(width));
}

TInUse::TInUse(std::vector<TPySpectrum*> spectra) : FSpectra(std::move(spectra)) {
    // All spectra are checked before the first is counted. If Idle throws, the destructor does not
    // run for the unfinished object, so a count raised earlier would stay up for good.
    for (TPySpectrum* s : FSpectra) Idle(*s);
    // A spectrum listed twice passes the check above, since nothing was counted yet. Its count
    // goes to 2 here and back to 0 in the destructor.
    for (TPySpectrum* s : FSpectra) {
        ++s->FInUse;
        (void)s->FSpectrum.FData.Data();  // a non-const access: the array counts as changed
    }
}

// Lowers the count once per entry, the mirror of the constructor. The count is a plain int, so the
// interpreter lock must be held again by now, and the spectra must still be alive: declare the
// `held` list before the TInUse.
TInUse::~TInUse() {
    for (TPySpectrum* s : FSpectra) --s->FInUse;
}

// Runs the iterable once, so a generator will do. Order and duplicates are kept, and the positions
// reported to Python count in this list.
std::vector<TPySpectrum*> SpectrumList(py::iterable items, std::vector<py::object>& held) {
    std::vector<TPySpectrum*> spectra;
    for (py::handle item : items) {
        if (!py::isinstance<TPySpectrum>(item))
            throw py::type_error("expected corvalen.Spectrum objects, not " +
                                 py::str(py::type::handle_of(item).attr("__name__")).cast<std::string>());
        // A generator's item may have no other owner once the loop moves on; without this
        // reference the pointer stored next would dangle.
        held.push_back(py::reinterpret_borrow<py::object>(item));
        // The cast to a reference gives the object inside the Python wrapper, not a copy, so
        // operations change the caller's spectrum.
        spectra.push_back(&item.cast<TPySpectrum&>());
    }
    return spectra;
}

// Hands the spectrum back so that the check can stand inside an expression. The answer holds only
// while the interpreter lock is kept; work that releases it needs a TInUse.
TPySpectrum& Idle(TPySpectrum& spectrum) {
    if (spectrum.FInUse > 0)
        throw std::runtime_error("the spectrum is in use by an operation on another thread");
    return spectrum;
}

}  // namespace corvalen::python

PYBIND11_MODULE(corvalen, m) {
    using namespace corvalen;
    using namespace corvalen::python;
    m.doc() = R"(Corvalen's core for Python: the same reading, maximum search, shift, trimming and
LT files as the window program and corvalen-batch, bit for bit.

    import corvalen
    spectra = corvalen.read_many(sorted(glob.glob("runs/*.txt")))   # on every core
    for s in spectra:
        s.shift_to(200)
        s.narrow_to(4001)
    corvalen.save(spectra, "out", corvalen.Settings(group_size=5), sums=True)

Spectrum.data is a numpy view of channels 1..N (no copy; writes change the spectrum).
Errors are raised as corvalen.Error with the program's message texts; notices ("cc", a
binary file that could not be read) come as corvalen.Notice warnings. Long work runs with
the interpreter lock released.)";

    // The signatures are written at the head of each docstring in Python's terms.
    py::options options;
    // The option is global to pybind11 until `options` is destroyed at the end of this body, so it
    // covers the functions defined in BindSpectrum and BindSave too.
    options.disable_function_signatures();

    // Run in the module's own dictionary, so the classes and functions become attributes of the
    // module, where ModuleAttr finds them.
    py::exec(PythonPart, m.attr("__dict__"));
    m.attr("__version__") = CORVALEN_VERSION;
    m.attr("FIT_WIDTH") = FitWidth;

    BindSpectrum(m);
    BindSave(m);

    m.def(
        "mad_band",
        [](const std::vector<double>& values, double k) {
            // The fields go to Band by position, so their order here must match the namedtuple's:
            // median, mad, low, high.
            const TBand b = MadBand(values, k);
            return ModuleAttr("Band")(b.FMedian, b.FMad, b.FLow, b.FHigh);
        },
        py::arg("values"), py::arg("k"),
        "mad_band(values: Sequence[float], k: float) -> Band\n\n"
        "The band median +- k * MAD (median absolute deviation) of values, as a Band: the\n"
        "band that tells outliers (of the maxima, say) from the rest.");
    m.def(
        "outside_band",
        [](const std::vector<double>& values, py::handle band) {
            // Only the band's attributes are read, so a band made from one set of values can be
            // used on another.
            return OutsideBand(values, BandOf(band));
        },
        py::arg("values"), py::arg("band"),
        "outside_band(values: Sequence[float], band: Band) -> list[int]\n\n"
        "Positions (ascending) of the values strictly outside band (a Band).");
}
