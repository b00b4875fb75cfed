// Spectrum, read, read_many and suggest_range: the core's reading and processing for Python.
#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/Checks.h"
#include "core/CorvalenError.h"
#include "core/FileList.h"
#include "core/FileWorkers.h"
#include "core/Processing.h"
#include "core/Rebin.h"
#include "core/TNumerics.h"
#include "core/TSpectrum.h"
#include "output/SaveRun.h"
#include "python/PyCommon.h"
#include "session/ReadFiles.h"
#include "session/Settings.h"

namespace corvalen::python {

namespace {

// The fit work object of the calling thread, for the operations on one spectrum.
TNumerics& ThreadNumerics(std::int32_t fitWidth) {
    // Operations run with the interpreter lock released, so several Python threads can be in the
    // fit at once. One object per thread keeps them from writing into each other's work data
    // without a mutex, and it is reused from call to call.
    thread_local TNumerics numerics;
    // The object outlives the call and may next serve a spectrum with another fit width, so the
    // width is set anew each time. Two calls on one thread give the same object: the second call's
    // width also holds for the first reference.
    numerics.FFitWidth = fitWidth;
    return numerics;
}

// Shared by read and read_many, and run before a path is looked at, so a wrong option is reported
// even when the file is missing too. For example leading=4 without binary=True is refused here
// rather than ignored.
void CheckReadOptions(bool binary, std::int32_t leading, std::int32_t trailing, std::int32_t fitWidth) {
    if (!binary && (leading != 0 || trailing != 0))
        throw py::value_error("leading and trailing bytes are for binary files (binary=True)");
    CheckFitWidth(fitWidth);
}

// Reads one file as the batch program does; throws the reader's and the fit's errors.
std::unique_ptr<TPySpectrum> ReadSpectrum(const std::string& path, bool binary,
                                          std::int32_t leading, std::int32_t trailing,
                                          TNumerics& numerics, std::vector<std::string>& notices) {
    // The notices belong to the caller, not to the new spectrum: when the reading below throws,
    // the half-made spectrum is gone, but what was put into the notices is still there for read to
    // give as warnings.
    auto spectrum = std::make_unique<TPySpectrum>();
    spectrum->FPath = path;
    // The width comes from the work object, which ThreadNumerics has just set to the caller's
    // value. Keeping it here makes later searches on this spectrum use the width of its first
    // search.
    spectrum->FFitWidth = numerics.FFitWidth;
    TCollectingNotices collected(notices);
    spectrum->FSpectrum = TSpectrum(path, binary ? TFileKind::Binary : TFileKind::Text, leading,
                                    trailing, numerics, collected);
    return spectrum;
}

// Runs work (given the notices to fill) on the spectrum with the interpreter lock released;
// then the notices come as warnings and a failure as corvalen.Error about the spectrum's file.
template <typename R, typename F>
R Operate(TPySpectrum& spectrum, F&& work) {
    // Declared outside the inner block, so the spectrum is marked before the interpreter lock is
    // released and stays marked until the lock is back and the warnings are given. Another thread
    // that gets the lock meanwhile finds the spectrum in use.
    TInUse use(spectrum);
    std::vector<std::string> notices;
    // An optional lets R be a type without a default constructor, and it stays empty when work
    // throws. R cannot be void, which is why operations without a result return a bool.
    std::optional<R> result;
    std::optional<std::string> error;
    {
        py::gil_scoped_release release;
        // A Python exception cannot be raised without the interpreter lock, so a failure is caught
        // inside the block and only its text carried out. For the same reason work must not touch
        // Python objects; it gets plain C++ data and a vector of strings.
        try {
            result = work(spectrum, notices);
        } catch (const std::exception& e) {
            error = e.what();
        }
    }
    // The warnings come first, so notices collected before a failure are given as well as the
    // error itself.
    Warn(notices, spectrum.FPath);
    if (error) RaiseError(*error, spectrum.FPath);
    // Reached only when work succeeded: this relies on RaiseError throwing, because after a
    // failure result is empty and must not be dereferenced.
    return std::move(*result);
}

// Values the file did not state become None, so a missing live time stays distinct from one of
// 0.0. The start is a plain string, and there the empty string means not stated. The arguments are
// passed by position, so their order must agree with the Python Measurement type.
py::object Measurement(const TMeasurement& m) {
    const auto optional = [](const std::optional<double>& v) {
        return v ? py::object(py::float_(*v)) : py::object(py::none());
    };
    return ModuleAttr("Measurement")(FormatName(m.FFormat), optional(m.FLiveTime),
                                     optional(m.FRealTime),
                                     m.FStart.empty() ? py::object(py::none()) : py::object(Text(m.FStart)),
                                     optional(m.FInputCalibration), optional(m.FInputFwhm));
}

// A view and not a copy: given a base object, pybind11 lets the array use the memory it is handed
// instead of copying it. Channel 1 is at Data()[1], so the pointer is moved on by one and numpy
// index 0 is channel 1, index k is channel k + 1.
py::array DataView(py::object self) {
    TPySpectrum& s = Idle(self.cast<TPySpectrum&>());
    TVect& data = s.FSpectrum.FData;
    const py::ssize_t channels = static_cast<py::ssize_t>(ChannelCount(data));
    // Without channels there is no element 1 to point at, so the result is a new empty array with
    // no tie to the spectrum.
    if (channels == 0) return py::array_t<double>(0);
    // The spectrum object is the array's base: it lives as long as any view of its data.
    return py::array_t<double>({channels}, {static_cast<py::ssize_t>(sizeof(double))},
                               data.Data() + 1, self);
}

// The forcecast flag makes pybind11 convert other number types and plain lists to float64 before
// this runs. For s.data *= 2 Python multiplies through the view and then assigns that same view
// back, so the values may already be the spectrum's own storage.
void SetData(TPySpectrum& s, const py::array_t<double, py::array::forcecast>& values) {
    TVect& data = Idle(s).FSpectrum.FData;
    const std::size_t channels = ChannelCount(data);
    // The length has to match exactly, without broadcasting: the unchecked access and the copy
    // below test no bounds and rely on this.
    if (values.ndim() != 1 || static_cast<std::size_t>(values.shape(0)) != channels)
        throw py::value_error("data takes " + std::to_string(channels) + " values, as many as there are channels");
    // Taken out first: the values may view these very channels, in another order.
    const auto v = values.unchecked<1>();
    // With channels 1, 2, 3 and s.data = s.data[::-1], writing directly would store 3 in the first
    // channel and later read it back for the last, giving 3, 2, 3. Through the copy the result is
    // 3, 2, 1.
    std::vector<double> copy(channels);
    for (std::size_t k = 0; k < channels; ++k) copy[k] = v(static_cast<py::ssize_t>(k));
    // The copy starts at element 1, the place of channel 1; element 0 is left as it is.
    std::copy(copy.begin(), copy.end(), data.Data() + 1);
}

// Builds a new list on every call, so appending to s.header changes only that temporary list. The
// lines change through the property's setter, which replaces them all.
py::list Header(const TPySpectrum& s) {
    py::list lines;
    for (const std::string& line : s.FSpectrum.FHeader) lines.append(Text(line));
    return lines;
}

// The files of a folder, a glob pattern or an iterable of paths.
std::vector<std::string> PathList(py::handle paths) {
    // What counts as a folder, a pattern or an iterable is decided by the Python helper _paths_of;
    // here its result is only turned into byte strings, in its order. This calls into Python, so
    // the interpreter lock must be held.
    std::vector<std::string> list;
    for (py::handle path : ModuleAttr("_paths_of")(paths)) list.push_back(PathBytes(path));
    return list;
}

py::object Optional(const std::optional<double>& v) {
    return v ? py::object(py::float_(*v)) : py::object(py::none());
}

// The reverse of Optional: None becomes an empty optional and anything else must convert to a
// float. FromState uses it to undo what State wrote.
std::optional<double> OptionalOf(py::handle v) {
    return v.is_none() ? std::nullopt : std::optional<double>(v.cast<double>());
}

// The pickled state: every field of the spectrum, its data and measurement, path and fit width.
py::tuple State(TPySpectrum& p) {
    // FromState reads these items by position, so any change to their order, number or type has to
    // be made in both functions, along with the leading 1 that marks the layout. Idle comes first,
    // so a spectrum is not pickled while an operation changes it.
    const TSpectrum& s = Idle(p).FSpectrum;
    const TMeasurement& m = s.FMeasurement;
    py::list header;
    // Texts are pickled as bytes rather than str, so a line from a file in some other encoding
    // comes back byte for byte instead of failing to decode.
    for (const std::string& line : s.FHeader) header.append(py::bytes(line));
    // The data are stored as the raw memory of the whole vector from element 0 on, not only the
    // channels: a vector of 4 elements makes 32 bytes. The doubles keep the byte order of the
    // machine that pickled them.
    return py::make_tuple(
        1, py::bytes(s.FName), py::bytes(s.FTitle), py::bytes(s.FNewFileName), py::bytes(s.FOldTitle),
        s.FMaxPosition, s.FShifted, s.FBinning, header,
        py::bytes(reinterpret_cast<const char*>(s.FData.Data()), s.FData.Length() * sizeof(double)),
        static_cast<int>(m.FFormat), Optional(m.FLiveTime), Optional(m.FRealTime), py::bytes(m.FStart),
        Optional(m.FInputCalibration), Optional(m.FInputFwhm), py::bytes(p.FPath), p.FFitWidth);
}

std::unique_ptr<TPySpectrum> FromState(const py::tuple& t) {
    // The size is tested before the first item is read, so an empty tuple gives this error and not
    // one about an index. The 18 items are the layout mark at 0 and the values at 1 to 17.
    if (t.size() != 18 || t[0].cast<int>() != 1) throw std::runtime_error("not the state of a corvalen.Spectrum");
    auto p = std::make_unique<TPySpectrum>();
    TSpectrum& s = p->FSpectrum;
    s.FName = t[1].cast<std::string>();
    s.FTitle = t[2].cast<std::string>();
    s.FNewFileName = t[3].cast<std::string>();
    s.FOldTitle = t[4].cast<std::string>();
    s.FMaxPosition = t[5].cast<double>();
    s.FShifted = t[6].cast<bool>();
    s.FBinning = t[7].cast<std::int32_t>();
    for (py::handle line : t[8]) s.FHeader.push_back(line.cast<std::string>());
    const std::string data = t[9].cast<std::string>();
    std::vector<double> values(data.size() / sizeof(double));
    // Copied as characters because the string's buffer need not be aligned for doubles, so reading
    // it through a double pointer would not be portable. 32 bytes give back 4 values.
    std::copy_n(data.data(), values.size() * sizeof(double), reinterpret_cast<char*>(values.data()));
    // No offset of one here, unlike in DataView and SetData: the bytes began at element 0, so the
    // vector is restored with its channels in their old places.
    s.FData = TVect(std::move(values));
    s.FMeasurement.FFormat = static_cast<TFormat>(t[10].cast<int>());
    s.FMeasurement.FLiveTime = OptionalOf(t[11]);
    s.FMeasurement.FRealTime = OptionalOf(t[12]);
    s.FMeasurement.FStart = t[13].cast<std::string>();
    s.FMeasurement.FInputCalibration = OptionalOf(t[14]);
    s.FMeasurement.FInputFwhm = OptionalOf(t[15]);
    p->FPath = t[16].cast<std::string>();
    p->FFitWidth = t[17].cast<std::int32_t>();
    return p;
}

// A text field of the spectrum as a read-write str property.
template <std::string TSpectrum::*Field>
void TextProperty(py::class_<TPySpectrum>& c, const char* name, const char* doc) {
    // The field is a template argument, so both lambdas capture nothing and each use of the
    // template makes its own pair. Reading turns the stored bytes into str through Text, and
    // assigning goes back through Bytes; either way Idle refuses a spectrum that is in use.
    c.def_property(
        name, [](TPySpectrum& s) { return Text(Idle(s).FSpectrum.*Field); },
        [](TPySpectrum& s, py::handle text) { Idle(s).FSpectrum.*Field = Bytes(text); }, doc);
}

const char* const SpectrumDoc = R"(One spectrum, as read from one file (corvalen.read, corvalen.read_many).

data is a numpy float64 array of channels 1..N that views the spectrum's own storage: no
copy, and writes through it change the spectrum (and what save and lt_lines write). The
array keeps the spectrum alive. An operation that changes the number of channels
(shift_to, remove_leading, narrow_to, a save that cuts to the shortest) leaves earlier
arrays at their old length: take s.data again afterwards. An earlier array stays safe to
use, but its elements past the new last channel no longer belong to the spectrum.

A spectrum may be used from several threads, one operation at a time: while an
operation runs on it (they release the interpreter lock), other calls on it raise
RuntimeError.)";

}  // namespace

// The bindings share one pattern: arguments are checked and Python objects converted while the
// interpreter lock is held, the work runs without it, and the Python result is built after it is
// back. Result types are looked up by name with ModuleAttr inside the lambdas, so they have to
// exist when a function is called, not yet when it is bound.
void BindSpectrum(py::module_& m) {
    py::class_<TPySpectrum> spectrumClass(m, "Spectrum", SpectrumDoc);
    TextProperty<&TSpectrum::FName>(spectrumClass, "name",
        "The name the batch lists it under: the file name without directory and extension ([N]).");
    TextProperty<&TSpectrum::FTitle>(spectrumClass, "title", "The new title.");
    TextProperty<&TSpectrum::FOldTitle>(spectrumClass, "old_title",
        "The title line kept from a text file ([OT]); empty when there was none.");
    TextProperty<&TSpectrum::FNewFileName>(spectrumClass, "new_file_name",
        "The name of its output file; save() sets it from the file name template.");
    spectrumClass
        .def_property(
            "header", [](TPySpectrum& s) { return Header(Idle(s)); },
            [](TPySpectrum& s, py::iterable lines) {
                // Going through the iterable can run Python code and can fail halfway. The lines
                // are gathered first and the spectrum is touched only at the end, so a bad item
                // leaves the old header whole.
                std::vector<std::string> header;
                for (py::handle line : lines) header.push_back(Bytes(line));
                Idle(s).FSpectrum.FHeader = std::move(header);
            },
            "The one-number header lines kept from a text file (at most three), as list of str;\n"
            "written instead of the constants when constants=False. Assign a new list to change them.")
        .def_property_readonly(
            "max_position", [](TPySpectrum& s) { return Idle(s).FSpectrum.FMaxPosition; },
            "The maximum position in channels, found when the file was read and again after a\n"
            "trim of an unshifted spectrum (find_maximum() gives it for the data as they are).")
        .def_property_readonly(
            "time_zero",
            [](TPySpectrum& s) {
                const auto& t = Idle(s).FTimeZero;
                return t ? py::object(py::float_(t->FTimeZero)) : py::object(py::none());
            },
            "The time zero that corvalen.align found, in channels comparable with max_position;\n"
            "None before.")
        .def_property_readonly(
            "time_zero_sd",
            [](TPySpectrum& s) {
                const auto& t = Idle(s).FTimeZero;
                return t ? py::object(py::float_(t->FTimeZeroSd)) : py::object(py::none());
            },
            "The uncertainty of time_zero (channels, from the likelihood's curvature); None before.")
        .def_property_readonly(
            "shifted", [](TPySpectrum& s) { return Idle(s).FSpectrum.FShifted; },
            "True once shift_to() has been called on it.")
        .def_property_readonly(
            "path", [](TPySpectrum& s) { return Text(Idle(s).FPath); },
            "The file it was read from, as given.")
        .def_property_readonly(
            "channels", [](TPySpectrum& s) { return ChannelCount(Idle(s).FSpectrum.FData); },
            "The number of channels N (len(data)).")
        .def_property(
            "fit_width", [](TPySpectrum& s) { return Idle(s).FFitWidth; },
            [](TPySpectrum& s, std::int32_t width) {
                // Checked before it is stored, so a refused width leaves the old one in force.
                // Setting a width searches nothing: max_position stays until an operation finds
                // the maximum anew.
                CheckFitWidth(width);
                Idle(s).FFitWidth = width;
            },
            "The width of the maximum search's fit (fit_width + 1 channels) that find_maximum,\n"
            "shift_to and the trims use; the one given to read.")
        .def_property("data", &DataView, &SetData,
            "Channels 1..N as a numpy float64 array viewing the spectrum's storage (see Spectrum).\n"
            "Assigning N values copies them into the channels (s.data *= 2 works); the number of\n"
            "channels never changes that way.")
        .def_property_readonly(
            "metadata", [](TPySpectrum& s) { return Measurement(Idle(s).FSpectrum.FMeasurement); },
            "What the file states about the measurement (a Measurement).")
        .def(
            "find_maximum",
            [](TPySpectrum& s) {
                return Operate<double>(s, [](TPySpectrum& p, std::vector<std::string>&) {
                    // The width is taken from the spectrum at the time of the call, so a fit_width
                    // assigned after reading counts. The position found is only returned, not
                    // stored.
                    return FindMaximum(p.FSpectrum, ThreadNumerics(p.FFitWidth));
                });
            },
            "find_maximum() -> float\n\n"
            "The maximum position of the data as they are now, in channels (the parabola fit of\n"
            "the maximum search). max_position is not changed. Raises corvalen.Error.")
        .def(
            "shift_to",
            [](TPySpectrum& s, std::int32_t channel, const std::string& mode, const std::string& alignment) {
                // A channel below 1 is a wrong argument, as the batch's --shift-to 0 is wrong usage.
                try {
                    CheckShiftTarget(channel);
                } catch (const CorvalenError& e) {
                    throw py::value_error(e.what());
                }
                // Both names are looked up before the spectrum is used; an unknown name gives an
                // empty result, which becomes a ValueError with the data still unshifted.
                const auto shiftMode = ShiftModeByName(mode);
                if (!shiftMode) throw py::value_error("mode must be \"first-order\", \"conserve\" or \"integer\"");
                const auto align = AlignmentByName(alignment);
                if (!align) throw py::value_error("alignment must be \"parabola\" or \"template\"");
                // The position stays empty for the parabola alignment, so that the shift goes by
                // the maximum; only the template alignment below fills it in.
                TShiftHow how{*shiftMode, std::nullopt};
                if (*align == TAlignment::Template) {
                    // The time zero is read here, before Operate marks the spectrum, so it needs
                    // its own Idle: an align running in another thread may be about to replace it.
                    if (!Idle(s).FTimeZero)
                        throw py::value_error("alignment=\"template\" needs the time zero of corvalen.align");
                    // The offset is one number for the whole batch, so it does not disturb the
                    // alignment. Time zeros of 100.2 and 101.5 with an offset of 0.4 give 100.6
                    // and 101.9, still 1.3 channels apart, while the numbers lie where the maxima
                    // do and channel keeps its usual meaning.
                    how.FPosition = s.FTimeZero->FTimeZero + s.FTimeZeroOffset;
                }
                const TShiftResult r = Operate<TShiftResult>(
                    s, [channel, how](TPySpectrum& p, std::vector<std::string>& notices) {
                        TCollectingNotices collected(notices);
                        return ShiftToChannel(p.FSpectrum, channel, ThreadNumerics(p.FFitWidth),
                                              collected, how);
                    });
                return ModuleAttr("ShiftResult")(r.FChosenChannel, r.FOffset, r.FFarVertex);
            },
            py::arg("channel"), py::arg("mode") = "first-order", py::arg("alignment") = "parabola",
            "shift_to(channel: int, mode: str = \"first-order\", alignment: str = \"parabola\") -> ShiftResult\n\n"
            "Moves the data so that the maximum falls on channel (\"Shift to channel\"); the\n"
            "data get shorter by the shift. Gives a ShiftResult; a vertex more than one channel\n"
            "away gives the notice \"cc\" (a corvalen.Notice warning). Raises corvalen.Error\n"
            "(\"Spectra cannot be shifted right!\" when the maximum lies below channel; the data\n"
            "are then unchanged), and ValueError for a channel below 1.\n\n"
            "mode is corvalen-batch's --shift-mode: \"first-order\" (value + offset x the local\n"
            "parabola's slope), \"conserve\" (linear sharing between two channels: totals kept, no\n"
            "negatives, neighbours correlated) or \"integer\" (whole channels, counts stay Poisson).\n"
            "alignment=\"template\" puts time_zero plus the batch's offset from time zero to maximum\n"
            "on channel (corvalen.align first).")
        .def(
            "remove_leading",
            [](TPySpectrum& s, std::int32_t n) {
                Operate<bool>(s, [n](TPySpectrum& p, std::vector<std::string>&) {
                    // The third argument chooses the end that is cut: 0 removes the first n
                    // channels, and 1, as in narrow_to, shortens the data at the far end.
                    RemoveChannels(p.FSpectrum, n, 0, ThreadNumerics(p.FFitWidth));
                    // Only says that the work is done: Operate keeps the result in an optional,
                    // which cannot hold void.
                    return true;
                });
            },
            py::arg("n"),
            "remove_leading(n: int) -> None\n\n"
            "Removes n leading channels (\"Remove\"); the maximum is searched again unless the\n"
            "spectrum was shifted. Raises corvalen.Error (\"Range check error\" for n < 0 or n\n"
            "beyond the data).")
        .def(
            "narrow_to",
            [](TPySpectrum& s, std::int32_t length) {
                Operate<bool>(s, [length](TPySpectrum& p, std::vector<std::string>&) {
                    // The length is passed on as given, and the last channel kept is one below it:
                    // narrow_to(6) on 10 channels leaves channels 1 to 5.
                    RemoveChannels(p.FSpectrum, length, 1, ThreadNumerics(p.FFitWidth));
                    return true;
                });
            },
            py::arg("length"),
            "narrow_to(length: int) -> None\n\n"
            "Cuts the data to length, keeping channels 1 to length - 1 (\"Narrow to\"; a length\n"
            "outside 1 .. the data's changes nothing); the maximum is searched again unless the\n"
            "spectrum was shifted. Raises corvalen.Error.")
        .def(
            "copy",
            [](TPySpectrum& s) {
                // Copying keeps the interpreter lock, so no operation can start on the spectrum
                // once this check has passed. Without the check the copy could read data that a
                // running operation is changing.
                Idle(s);
                // The values are given by position and must follow the member order of
                // TPySpectrum. The time zero and its offset go along, so a copy can be shifted by
                // template without another align.
                return std::make_unique<TPySpectrum>(TPySpectrum{s.FSpectrum, s.FPath, s.FFitWidth, 0, s.FTimeZero, s.FTimeZeroOffset});
            },
            "copy() -> Spectrum\n\n"
            "An independent copy: every field and the data, for trying another way on the same\n"
            "spectrum (copy.copy and copy.deepcopy give the same).")
        .def("__copy__", [](py::object self) { return self.attr("copy")(); })
        .def("__deepcopy__", [](py::object self, py::handle) { return self.attr("copy")(); },
             py::arg("memo"))
        .def("__repr__", [](TPySpectrum& s) {
            // Python's own str.format fills this in, so {!r} puts the name in quotes and escapes
            // characters that would break the line.
            return py::str("<corvalen.Spectrum {!r}: {} channels, maximum at {}, {}>")
                .format(Text(Idle(s).FSpectrum.FName), ChannelCount(s.FSpectrum.FData),
                        s.FSpectrum.FMaxPosition, FormatName(s.FSpectrum.FMeasurement.FFormat));
        })
        .def("__len__", [](TPySpectrum& s) { return ChannelCount(Idle(s).FSpectrum.FData); },
             "len(s): the number of channels.")
        .def(py::pickle([](TPySpectrum& s) { return State(s); },
                        [](const py::tuple& t) { return FromState(t); }))
        .def_property_readonly(
            "binning", [](TPySpectrum& s) { return Idle(s).FSpectrum.FBinning; },
            "How many channels of the file each channel sums (1 until rebin()); the calibration\n"
            "is written this many times the typed (or the file's) one.")
        .def(
            "rebin",
            [](TPySpectrum& s, std::int32_t factor) {
                // Tested outside Operate so that it comes as a ValueError, a wrong argument, and
                // not as a corvalen.Error about the file. A refused factor leaves the spectrum as
                // it was.
                if (factor < MinBinFactor || factor > MaxBinFactor)
                    throw py::value_error(std::string(msg::BinFactorRange) + ", not " + std::to_string(factor));
                const TRebinResult r = Operate<TRebinResult>(
                    s, [factor](TPySpectrum& p, std::vector<std::string>& notices) {
                        const TRebinResult result =
                            RebinSpectrum(p.FSpectrum, factor, ThreadNumerics(p.FFitWidth));
                        // The new width must be kept with the spectrum, or the next find_maximum
                        // or shift_to would fit the coarser channels with the old one. This runs
                        // only if RebinSpectrum did not throw, and while the spectrum is still
                        // marked as in use.
                        p.FFitWidth = result.FFitWidth;
                        // An empty text means there is nothing to tell. With 1003 channels and a
                        // factor of 4 there are 250 new channels and 3 left over, and the notice
                        // speaks of those 3.
                        if (const std::string notice = RebinNotice(result); !notice.empty())
                            notices.push_back(notice);
                        return result;
                    });
                return ModuleAttr("RebinResult")(r.FFactor, r.FChannelsBefore, r.FChannelsAfter,
                                                 r.FDroppedChannels, r.FTotalBefore, r.FTotalAfter,
                                                 r.FDroppedCounts, r.FFitWidth);
            },
            py::arg("factor"),
            "rebin(factor: int) -> RebinResult\n\n"
            "Sums every `factor` adjacent channels into one, from channel 1 (corvalen-batch\n"
            "--rebin); channels left over at the end are dropped, with a corvalen.Notice saying so.\n"
            "binning is multiplied by factor, so files state the coarser calibration. The maximum\n"
            "is searched again with the fit width the checks advise for the coarser channels,\n"
            "which becomes fit_width. Raises ValueError for a factor outside 1 to 1000.");

    m.def(
        "read",
        [](py::handle path, bool binary, std::int32_t leading, std::int32_t trailing,
           std::int32_t fitWidth) {
            CheckReadOptions(binary, leading, trailing, fitWidth);
            // Converted to a plain string while the interpreter lock is held, because the path is
            // a Python object and the reading below runs without the lock.
            const std::string file = PathBytes(path);
            std::vector<std::string> notices;
            std::unique_ptr<TPySpectrum> spectrum;
            std::optional<std::string> error;
            std::size_t line = 0;
            {
                py::gil_scoped_release release;
                try {
                    // The fit width reaches ReadSpectrum inside the work object. Operate is not
                    // used here, as there is no spectrum yet to mark as in use.
                    spectrum = ReadSpectrum(file, binary, leading, trailing,
                                            ThreadNumerics(fitWidth), notices);
                } catch (const std::exception& e) {
                    // The problem and the line are kept apart, so that RaiseError gets the file,
                    // the text and the line as separate values.
                    error = ErrorProblem(e);
                    line = ErrorLine(e);
                }
            }
            Warn(notices, file);
            if (error) RaiseError(*error, file, py::none(), line);
            return spectrum;
        },
        py::arg("path"), py::arg("binary") = false, py::arg("leading") = 0,
        py::arg("trailing") = 0, py::arg("fit_width") = FitWidth,
        R"(read(path: str | PathLike, binary: bool = False, leading: int = 0, trailing: int = 0,
     fit_width: int = 60) -> Spectrum

Reads one spectrum file and finds its maximum, as corvalen-batch does.

Text files are read by their content (LT files of numbers, analyser exports, ...);
binary=True reads raw 32-bit little-endian integers between `leading` and `trailing`
bytes. fit_width is the width of the maximum search's fit (an even number, 4 to 1000).
A binary file that cannot be read gives the notice "Processing binary file failed!" (a
corvalen.Notice warning). Raises corvalen.Error with the program's message and the file.)");

    m.def(
        "read_many",
        [](py::handle paths, std::optional<int> jobs, bool binary, std::int32_t leading,
           std::int32_t trailing, std::int32_t fitWidth, py::handle filesFrom, bool nul) {
            CheckReadOptions(binary, leading, trailing, fitWidth);
            std::vector<std::string> files;
            // Both sources fill the same vector, paths first and then the list's entries, and this
            // order is the order of the result.
            if (!paths.is_none()) files = PathList(paths);
            if (nul && filesFrom.is_none()) throw py::value_error("null needs files_from");
            if (!filesFrom.is_none()) {
                const std::string list = PathBytes(filesFrom);
                if (list == "-") {
                    // Standard input is read through Python's sys.stdin, so a replaced stdin and
                    // anything Python has already buffered are respected. The buffer attribute
                    // gives bytes, so names are not decoded on the way.
                    const std::string text = py::module_::import("sys")
                                                 .attr("stdin")
                                                 .attr("buffer")
                                                 .attr("read")()
                                                 .cast<std::string>();
                    ParseFileList(text, nul, files);
                } else {
                    std::optional<std::string> error;
                    {
                        // The list may be a pipe or lie on a slow disk, so other Python threads
                        // can run while it is read.
                        py::gil_scoped_release release;
                        try {
                            // ReadFileList also takes a stream for standard input. The name "-"
                            // has been dealt with above, so an empty stream is enough.
                            std::istringstream unused;
                            ReadFileList(list, unused, nul, files);
                        } catch (const std::exception& e) {
                            error = e.what();
                        }
                    }
                    if (error) RaiseError(*error, list);
                }
                // A list made by find -print0 but read without null=True has no line feeds between
                // its names, so it arrives as one path with NUL characters inside. It is stopped
                // here, because system calls would take such a name only up to its first NUL.
                for (const std::string& file : files)
                    if (file.find('\0') != std::string::npos)
                        throw py::value_error("a path of " + list + " has a NUL character");
            }
            const unsigned workers = JobsOf(jobs);
            // Filled by the callback below: notices gets an entry for each file it is given,
            // spectra only for a file that was read. After a failure notices is therefore one
            // longer than spectra, and otherwise the two are equally long.
            std::vector<std::unique_ptr<TPySpectrum>> spectra;
            std::vector<std::vector<std::string>> notices;
            std::optional<std::string> error;
            std::size_t line = 0;
            {
                py::gil_scoped_release release;
                TFilesRead how;
                how.FKind = binary ? TFileKind::Binary : TFileKind::Text;
                how.FLeadingBytes = leading;
                how.FTrailingBytes = trailing;
                how.FJobs = workers;
                how.FFitWidth = fitWidth;
                // The callback runs without the interpreter lock and so handles only C++ data. It
                // relies on being called for one file at a time and in file order: the vectors
                // have no lock of their own, and a place in notices is taken as the file's index
                // later.
                ReadFilesInOrder(files, how, [&](std::size_t i, TFileRead& r) {
                    notices.push_back(std::move(r.FNotices));
                    if (r.FError) {
                        // An exception_ptr can be looked into only by throwing it again, so it is
                        // rethrown and caught on the spot.
                        try {
                            std::rethrow_exception(r.FError);
                        } catch (const std::exception& e) {
                            error = ErrorProblem(e);
                            line = ErrorLine(e);
                        }
                        // Returning false ends the reading, so error and line stay those of the
                        // first failing file in the order given.
                        return false;
                    }
                    auto spectrum = std::make_unique<TPySpectrum>();
                    spectrum->FPath = files[i];
                    spectrum->FFitWidth = fitWidth;
                    spectrum->FSpectrum = std::move(*r.FSpectrum);
                    spectra.push_back(std::move(spectrum));
                    return true;
                });
            }
            // In file order, as one job gives them: the notices of every file up to the first
            // that failed, then its error.
            py::list list;
            // If the third of five files fails, there are 3 notice entries and 2 spectra. Rounds 0
            // and 1 warn and append; round 2 warns and then raises, since i equals the number of
            // spectra. Without a failure i never gets that far. Moving the pointers out does not
            // change the size of spectra, so the test holds throughout.
            for (std::size_t i = 0; i < notices.size(); ++i) {
                Warn(notices[i], files[i]);
                if (i == spectra.size()) RaiseError(*error, files[i], py::none(), line);
                list.append(py::cast(std::move(spectra[i])));
            }
            return list;
        },
        py::arg("paths") = py::none(), py::arg("jobs") = py::none(), py::arg("binary") = false,
        py::arg("leading") = 0, py::arg("trailing") = 0, py::arg("fit_width") = FitWidth,
        py::arg("files_from") = py::none(), py::arg("null") = false,
        R"(read_many(paths: str | PathLike | Iterable[str | PathLike] | None = None,
          jobs: int | None = None, binary: bool = False, leading: int = 0, trailing: int = 0,
          fit_width: int = 60, files_from: str | PathLike | None = None,
          null: bool = False) -> list[Spectrum]

paths: a folder (every file in it by name, hidden files left out, each read by its
content), a glob pattern ("runs/*.spe", sorted), or an iterable of paths (in its order);
a pattern that matches nothing raises corvalen.Error.
Reads many files as read() does, on `jobs` cores (default: all), into a list in the
order given. files_from names a list of more paths, read after `paths` (one a line, a CR
before the line feed dropped, empty lines skipped; "-": standard input), as corvalen-batch
--files-from reads it; null=True: the paths are separated by NUL characters (find -print0).
The result, the notices and the error are those of one job: the notices of
every file in order, and the first file (in order) that fails raises corvalen.Error;
files after it are not read.)");

    m.def(
        "check",
        [](py::iterable spectraArg, py::object settings, py::object fitWidth) {
            // Holds references to the Python objects. The iterable may be a generator whose
            // spectra nobody else keeps, and the raw pointers in the next line would otherwise
            // outlive them.
            std::vector<py::object> held;
            const std::vector<TPySpectrum*> spectra = SpectrumList(spectraArg, held);
            // A width given by the caller wins, then the first spectrum's own, and an empty batch
            // falls back on the general default because there is no first spectrum to ask.
            const std::int32_t width = !fitWidth.is_none() ? fitWidth.cast<std::int32_t>()
                                       : spectra.empty()   ? FitWidth
                                                           : spectra[0]->FFitWidth;
            CheckFitWidth(width);
            // Marks the whole batch at once, for as long as the function runs, so none of the
            // spectra can be changed while they are compared without the interpreter lock.
            TInUse use(spectra);
            std::vector<const TSpectrum*> list;
            for (const TPySpectrum* s : spectra) list.push_back(&s->FSpectrum);
            // With settings, the typed constants are compared where they are written, and the
            // files a save would write are read back too.
            std::optional<TOutputSettings> output;
            std::vector<TSpectrum*> written;
            std::vector<std::string> files;
            if (!settings.is_none()) {
                output = OutputSettingsOf(settings);
                for (TPySpectrum* s : spectra) {
                    written.push_back(&s->FSpectrum);
                    files.push_back(s->FPath);
                }
                // The label refers to the local files vector and does not copy it, so output must
                // not be kept beyond this call. It turns a position in the batch into the path the
                // spectrum was read from.
                output->FSpectrumLabel = [&files](std::size_t i) { return files[i]; };
            }
            // Without settings a null pointer is passed, which leaves out the checks that need
            // them. With settings the pointer is to the local output, which lives until the
            // function ends and so through the checks below.
            const TCheckSettings checks = SessionCheckSettings(width, output ? &*output : nullptr);
            std::vector<TFinding> findings;
            {
                // Settings were turned into C++ values above, so nothing in this block needs
                // Python. An exception leaving it takes the interpreter lock back on the way out,
                // before pybind11 translates it.
                py::gil_scoped_release release;
                findings = CheckSpectra(list, checks);
                if (output)
                    for (TFinding& f : CheckReadBack(written, TSaveMode::Spectra, *output)) findings.push_back(std::move(f));
            }
            py::list result;
            for (const TFinding& f : findings)
                result.append(ModuleAttr("Finding")(CheckName(f.FCheck), Text(f.FText), f.FSpectra));
            return result;
        },
        py::arg("spectra"), py::arg("settings") = py::none(), py::arg("fit_width") = py::none(),
        R"(check(spectra: Iterable[Spectrum], settings: Settings | None = None,
      fit_width: int | None = None) -> list[Finding]

The checks of corvalen-batch and the window over a batch of spectra as they stand: a
list of Finding(check, text, spectra) (spectra: positions in the list), empty when all
is well. They only speak; nothing is changed. settings: the Settings of the files to be
written (the calibration and FWHM are compared with the inputs' header lines when
constants are written, and each file is read back as a save would write it, "read_back");
None leaves those checks out. fit_width: the fit width of the
maximum searches (default: the first spectrum's). corvalen-batch --strict fails on any
finding; here that is `if corvalen.check(...): ...`.)");

    m.def(
        "align",
        [](py::iterable spectraArg, std::optional<int> jobs) {
            // As in check, these references keep the spectra alive while the pointers are used
            // without the interpreter lock.
            std::vector<py::object> held;
            const std::vector<TPySpectrum*> spectra = SpectrumList(spectraArg, held);
            const unsigned workers = JobsOf(jobs);
            TInUse use(spectra);
            std::optional<TTemplateAlignment> alignment;
            std::optional<std::string> error;
            std::optional<std::size_t> index;
            {
                py::gil_scoped_release release;
                try {
                    // One excerpt is added for each spectrum in batch order, so the index of a
                    // refusal and the place of a time zero below are also places in spectra.
                    std::vector<TPeakExcerpt> peaks;
                    for (const TPySpectrum* s : spectra) {
                        const TSpectrum& d = s->FSpectrum;
                        // The maximum of the data as they are now (a shifted spectrum keeps the old one).
                        const double maximum =
                            d.FShifted ? MaximumOver(d.FData, std::int64_t(ChannelCount(d.FData)), ThreadNumerics(s->FFitWidth))
                                       : d.FMaxPosition;
                        peaks.push_back(ExcerptPeak(d, maximum));
                    }
                    alignment = AlignByTemplate(peaks, workers);
                } catch (const TAlignmentRefusal& e) {
                    // The refusal is caught ahead of the general exception because handlers are
                    // tried in order; it alone carries an index that can tell which spectrum was
                    // at fault.
                    error = e.what();
                    index = e.FIndex;
                } catch (const std::exception& e) {
                    error = e.what();
                }
            }
            // With an index the error names that spectrum's file; without one it concerns the
            // batch as a whole and names none. Both calls throw, so the code below can count on an
            // alignment being there.
            if (error) {
                if (index) RaiseError(*error, spectra[*index]->FPath);
                RaiseError(*error, std::nullopt);
            }
            py::list result;
            for (std::size_t k = 0; k < spectra.size(); ++k) {
                const TTimeZero& t = alignment->FTimeZeros[k];
                // Results are stored only after the whole batch has been aligned, so a refused
                // batch leaves each spectrum with the time zero it had before. The offset beside
                // it is the same for all of them and is what shift_to adds.
                spectra[k]->FTimeZero = t;
                spectra[k]->FTimeZeroOffset = alignment->FCommonOffset;
                result.append(ModuleAttr("TimeZero")(t.FTimeZero, t.FTimeZeroSd, t.FClear));
            }
            return result;
        },
        py::arg("spectra"), py::arg("jobs") = py::none(),
        R"(align(spectra: Iterable[Spectrum], jobs: int | None = None) -> list[TimeZero]

corvalen-batch --align template: each spectrum's time zero relative to the batch, by
maximum Poisson likelihood over a sub-channel shift of the batch's own sum, with its
uncertainty from the likelihood's curvature; as precise as the counts allow. Gives a
TimeZero(time_zero, time_zero_sd, clear) for each, in channels comparable with
max_position, and keeps them on the spectra (time_zero, time_zero_sd) for
shift_to(..., alignment="template"). The time zeros are those of the data as they stand
(after a shift, of the shifted data). clear is False where the likelihood has no clear
optimum. Raises corvalen.Error for a batch of one, different channel widths, a peak of
too few counts or too near the end of the data.)");

    m.def(
        "suggest_range",
        [](TPySpectrum& s) {
            // A module function, but run through Operate like the methods, so the spectrum is
            // marked as in use meanwhile and a failure is raised with its file's path. The range
            // is only returned; trimming to it is left to the caller.
            const TChannelRange r = Operate<TChannelRange>(
                s, [](TPySpectrum& p, std::vector<std::string>&) {
                    return SuggestChannelRange(p.FSpectrum.FData);
                });
            return ModuleAttr("ChannelRange")(r.FFirstChannel, r.FLastChannel);
        },
        py::arg("spectrum"),
        "suggest_range(spectrum: Spectrum) -> ChannelRange\n\n"
        "The channel range proposed for the spectrum's data (as after opening binary files):\n"
        "a ChannelRange(leading_channels, last_channel). Raises corvalen.Error for data too\n"
        "short to give a level.");
}

}  // namespace corvalen::python
