// Settings, lt_lines, lt_bytes and save: the output layer's files for Python, with the settings of
// corvalen-batch's output options.
#include <pybind11/stl.h>

#include <cmath>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "core/CorvalenError.h"
#include "core/Numbers.h"
#include "core/TNumerics.h"
#include "core/TSpectrum.h"
#include "output/OutputFile.h"
#include "output/OutputSettings.h"
#include "output/SaveRun.h"
#include "output/Templates.h"
#include "python/PyCommon.h"
#include "record/RunRecord.h"

namespace corvalen::python {

namespace {

// The output options of corvalen-batch. The derived settings (partial sums, the default sum
// name) are made by the output layer from them when used.
struct TPySettings {
    // Holds the fields as they were set. Code that builds files takes the result of Resolved()
    // instead, where the sum grouping has been worked in.
    TOutputSettings FOutput;               // --title ... --no-constants, names and groups
    // Kept apart from FOutput so that "not chosen" survives: the property gives None back, and the
    // default name can still follow a later change of the grouping.
    std::optional<std::string> FSumName;   // --sum-name; None: the one for the grouping
    // Not part of TOutputSettings, so OutputSettingsOf does not pass it on; save reads it from
    // here.
    std::optional<bool> FResize;           // --resize yes|no; None: differing lengths fail

    // Works on a copy and leaves the fields alone. As the sum settings are derived at this point
    // and not in the setters, group_size, recognize_names and sum_name may be set in any order.
    TOutputSettings Resolved() const {
        TOutputSettings s = FOutput;
        SetSumGrouping(s, s.FGroupsSize, FSumName);
        return s;
    }
};

// Both ends are allowed: with 0 to 200, 200 passes and 201 raises ValueError. The value is
// returned so that a setter can check and assign in one statement; when this throws, the old value
// stays.
std::int32_t InRange(const char* name, std::int32_t value, std::int32_t lo, std::int32_t hi) {
    if (value < lo || value > hi)
        throw py::value_error(std::string(name) + " must be from " + std::to_string(lo) + " to " +
                              std::to_string(hi) + ", not " + std::to_string(value));
    return value;
}

// One field of Settings: its name (the batch option's), how it is read and set, and its doc.
struct TField {
    // One name serves as keyword of the constructor, as property and in the repr. It is a string
    // literal, so the lambdas may keep the bare pointer.
    const char* FName;
    // Makes a Python object, so it needs the interpreter lock. The repr and the comparison use it
    // as well as the property.
    std::function<py::object(const TPySettings&)> FGet;
    // Each setter in the table converts and checks the value before it assigns, so a refused value
    // leaves the field as it was.
    std::function<void(TPySettings&, py::handle)> FSet;
    const char* FDoc;
};

// The member is a template argument, so the getter and setter know their field without capturing
// anything.
template <std::string TOutputSettings::*F>
TField TextField(const char* name, const char* doc) {
    return {name, [](const TPySettings& s) -> py::object { return Text(s.FOutput.*F); },
            [](TPySettings& s, py::handle v) { s.FOutput.*F = Bytes(v); }, doc};
}

// A text, or a number (not a bool) written in the 15-digit general format: the plain
// number-to-text conversion of the text reader's re-print (0.00625, 1E-5, 123456).
std::string NumberOrText(const char* name, py::handle v) {
    // Must come before the number test: bool is a subclass of int in Python, and True would
    // otherwise be written as 1.
    if (PyBool_Check(v.ptr()))
        throw py::type_error(std::string(name) + " takes a number or a text, not a bool");
    if (PyLong_Check(v.ptr()) || PyFloat_Check(v.ptr())) {
        // The number passes through a double and 15 digits, so a longer int loses its last digits.
        // Give such a value as a text to keep it as written.
        const double value = v.cast<double>();
        // Applies to numbers alone: float("nan") is refused here, while the text "nan" goes
        // through Bytes unexamined.
        if (!std::isfinite(value))
            throw py::value_error(std::string(name) + " must be a finite number");
        return FormatGeneral15(value);
    }
    // Whatever is neither number nor text ends as a TypeError in Bytes. That includes None and
    // numpy.int64, which is no Python int; numpy.float64 derives from float and was handled above.
    return Bytes(v);
}

template <std::string TOutputSettings::*F>
TField NumberField(const char* name, const char* doc) {
    // The field is kept as text, so a number does not read back as a number: after calibration =
    // 0.00625 the property gives the str "0.00625".
    return {name, [](const TPySettings& s) -> py::object { return Text(s.FOutput.*F); },
            [name](TPySettings& s, py::handle v) { s.FOutput.*F = NumberOrText(name, v); }, doc};
}

template <bool TOutputSettings::*F>
TField FlagField(const char* name, const char* doc) {
    // The value goes through pybind11's conversion to bool, which takes 1, 0 and None as well as
    // True and False.
    return {name, [](const TPySettings& s) -> py::object { return py::bool_(s.FOutput.*F); },
            [](TPySettings& s, py::handle v) { s.FOutput.*F = v.cast<bool>(); }, doc};
}

// The one table behind the constructor, the properties, the repr and the comparison: a field added
// here appears in all four, in this order. It is built at the first call and not changed
// afterwards, so references into it stay valid.
const std::vector<TField>& Fields() {
    static const std::vector<TField> fields = {
        TextField<&TOutputSettings::FTitleFormat>("title", "Title template (--title)."),
        TextField<&TOutputSettings::FFileNameFormat>("file_name",
                                                     "File name template of single spectra (--file-name)."),
        {"sum_name",
         [](const TPySettings& s) -> py::object {
             return s.FSumName ? py::object(Text(*s.FSumName)) : py::object(py::none());
         },
         [](TPySettings& s, py::handle v) {
             // None gives the choice of name back to the grouping; an empty str is kept as a
             // chosen text and is not the same as None.
             s.FSumName = v.is_none() ? std::nullopt : std::optional<std::string>(Bytes(v));
         },
         "Sum file name template (--sum-name); None: \"[R]_sum.txt\", or \"[R]_[C]_sum.txt\"\n"
         "with group_size > 0 or recognize_names."},
        NumberField<&TOutputSettings::FKeyInit>(
            "key_init", "Initial key value, a number or a number as text (--key-init)."),
        NumberField<&TOutputSettings::FKeyStep>(
            "key_step", "Key value step, a number or a number as text (--key-step)."),
        NumberField<&TOutputSettings::FCalibration>(
            "calibration", "Calibration in ns per channel (--calibration): a text is written as\n"
                           "given, a number in the 15-digit general format (0.00625, 1E-5)."),
        NumberField<&TOutputSettings::FFwhm>(
            "fwhm", "FWHM (--fwhm): a text is written as given, a number in the 15-digit\n"
                    "general format."),
        {"write_as",
         [](const TPySettings& s) -> py::object { return py::str(WriteAsName(s.FOutput.FWriteAs)); },
         [](TPySettings& s, py::handle v) {
             const std::string name = Bytes(v);
             // An unknown name gives no value and raises ValueError, while something that is no
             // text has already raised TypeError in Bytes.
             const auto kind = WriteAsNamed(name);
             if (!kind)
                 throw py::value_error("write_as must be \"lt\", \"palsfit\", \"two-column\", \"csv\" "
                                       "or \"melt\", not \"" + name + "\"");
             s.FOutput.FWriteAs = *kind;
         },
         "The kind of file written (--write-as): \"lt\" (the default), \"palsfit\", \"two-column\",\n"
         "\"csv\" or \"melt\"."},
        FlagField<&TOutputSettings::FIncludeConstants>(
            "constants", "Write the four constant lines; False keeps the old title and header\n"
                         "lines instead (--no-constants)."),
        FlagField<&TOutputSettings::FConstantsFromInput>(
            "constants_from_input",
            "Write each spectrum's own calibration and FWHM where its file states them (an LT\n"
            "input's header lines); the others get calibration and fwhm (--constants-from-input)."),
        FlagField<&TOutputSettings::FAutoRecon>(
            "recognize_names", "Group sums by the first root_length characters of the names\n"
                               "(--recognize-names); otherwise all spectra form one group."),
        {"root_length",
         [](const TPySettings& s) -> py::object { return py::int_(s.FOutput.FRootLength); },
         [](TPySettings& s, py::handle v) {
             // A float such as 5.0, or an int beyond 32 bits, already fails in the cast, before
             // InRange sees it.
             s.FOutput.FRootLength = InRange("root_length", v.cast<std::int32_t>(), MinRootLength, MaxRootLength);
         },
         "Root length of the names, 1 to 200 (--root-length)."},
        {"group_size",
         [](const TPySettings& s) -> py::object { return py::int_(s.FOutput.FGroupsSize); },
         [](TPySettings& s, py::handle v) {
             // 0 is a valid size and means whole groups. The sum name that depends on it is not
             // touched here; Resolved sees to that.
             s.FOutput.FGroupsSize = InRange("group_size", v.cast<std::int32_t>(), MinGroupSize, MaxGroupSize);
         },
         "Members per partial sum, 0 to 200; 0 sums whole groups (--group-size)."},
        FlagField<&TOutputSettings::FSync>(
            "sync", "Flush each file to the disk before it takes its name, and the folder at the\n"
                    "end; False is quicker where a lost file costs nothing (--no-sync)."),
        {"resize",
         [](const TPySettings& s) -> py::object {
             return s.FResize ? py::object(py::bool_(*s.FResize)) : py::object(py::none());
         },
         [](TPySettings& s, py::handle v) {
             // None must be tested before the cast: pybind11 converts None to False, which would
             // mean "keep the lengths" instead of "differing lengths are an error".
             s.FResize = v.is_none() ? std::nullopt : std::optional<bool>(v.cast<bool>());
         },
         "When the lengths differ: True cuts all to the shortest, False keeps them; None\n"
         "(the default) makes differing lengths an error (--resize yes|no)."},
    };
    return fields;
}

// Compares the text, not the pointer. An unknown name raises TypeError, as Python does for an
// unexpected keyword; the properties ask for names taken from the table, so they always find
// theirs.
const TField& FieldNamed(const std::string& name) {
    for (const TField& f : Fields())
        if (name == f.FName) return f;
    throw py::type_error("Settings has no field '" + name + "'");
}

// A save without an overwrite answer met this existing file.
struct TExistingFile {
    // The struct does not derive from std::exception, so a handler for that type does not catch
    // it. save has a clause of its own for it, which words the hint about overwrite.
    std::string FPath;
};

// The question of a save without an overwrite answer: an existing file is an error, before
// anything is written when it was there at the start.
class TRefusingAnswer final : public TOverwriteQuestion {
public:
    // Throws instead of answering, which ends the save. This covers a file that was not in the
    // list given to BeforeSaving, such as one that another program made in the meantime.
    OverwriteAnswer AskReplace(const std::string& path) override { throw TExistingFile{path}; }
    // The answer is settled before the save begins, here as in TFixedAnswer, so nobody is asked.
    bool PutsQuestion() const override { return false; }
    void BeforeSaving(const std::vector<std::string>& existing) override {
        // Names the first existing file and no others; an empty list lets the save go on.
        if (!existing.empty()) throw TExistingFile{existing.front()};
    }
};

// The existing-file question answered by overwrite="yes" (Yes to All) or "no" (No).
class TFixedAnswer final : public TOverwriteQuestion {
public:
    // Holds a plain value and calls nothing in Python, so it can answer while the interpreter lock
    // is released.
    explicit TFixedAnswer(OverwriteAnswer answer) : FAnswer(answer) {}
    // The path plays no part: every existing file gets the same answer.
    OverwriteAnswer AskReplace(const std::string&) override { return FAnswer; }
    bool PutsQuestion() const override { return false; }

private:
    OverwriteAnswer FAnswer;
};

// This class hides the core's type of the same name inside this namespace, so the core's one must
// be written as corvalen::TResizeAnswer below.
class TResizeAnswer final : public TLengthQuestion {
public:
    explicit TResizeAnswer(bool resize) : FResize(resize) {}
    // The message and the number are ignored, since the setting resize has already decided.
    corvalen::TResizeAnswer AskResize(const std::string&, std::size_t) override {
        return FResize ? corvalen::TResizeAnswer::Yes : corvalen::TResizeAnswer::No;
    }

private:
    bool FResize;
};

// Makes Python objects, so it needs the interpreter lock; save calls it after the work is done.
py::object Event(const TFileEvent& e, bool sums) {
    // The arguments go by position and must keep the order of FileEvent's twelve fields in the
    // Python part of the module. Fields that do not apply become None, not 0 or an empty text:
    // bytes without a written file, message without a failure, the group key without sums. A sum
    // whose group key is empty still gives an empty str.
    return ModuleAttr("FileEvent")(
        StatusName(e.FStatus), Text(e.FFileName), Text(e.FPath), e.FIndex,
        e.FKeyValue ? py::object(py::float_(*e.FKeyValue)) : py::object(py::none()),
        e.FStatus == TFileStatus::Written ? py::object(py::int_(e.FBytes)) : py::object(py::none()),
        e.FAsked, AnswerName(e.FStateAfter),
        e.FStatus == TFileStatus::Failed ? py::object(Text(e.FMessage)) : py::object(py::none()),
        sums ? py::object(Text(e.FGroupKey)) : py::object(py::none()), py::cast(e.FMembers),
        e.FLargestMove ? py::object(py::float_(*e.FLargestMove)) : py::object(py::none()));
}

// Does the work for lt_lines, lt_bytes and file_bytes. The first two leave lt true and get an LT
// file whatever write_as says; file_bytes passes false and gets the kind that was set.
std::vector<std::string> FileLines(TPySpectrum& s, const TPySettings& settings, std::size_t index,
                                   bool lt = true) {
    // Made before the lock is released and destroyed after it is back, on a normal return and on
    // an exception alike. Raises RuntimeError if another operation has the spectrum.
    TInUse use(s);
    // Taken while the lock is still held: another thread may change the Settings object during the
    // work, and this copy does not follow.
    TOutputSettings output = settings.Resolved();
    // Changes the copy, so the caller's Settings keep their write_as.
    if (lt) output.FWriteAs = TWriteAs::LT;
    std::vector<std::string> lines;
    std::optional<std::string> error;
    {
        // Until the end of this block no Python object may be touched or made; the work uses C++
        // values alone.
        py::gil_scoped_release release;
        try {
            BuildFileLines(s.FSpectrum, lines, false, index, output);
        } catch (const std::exception& e) {
            // Keeps the text instead of raising here, because RaiseError makes Python objects and
            // the lock is still released.
            error = e.what();
        }
    }
    // The lock was taken back at the end of the block above. RaiseError does not return, so the
    // lines are handed out only when all of them were built.
    if (error) RaiseError(*error, s.FPath);
    return lines;
}

const char* const SettingsDoc = R"(The settings of the output files: the output options of corvalen-batch.

Settings(**fields) sets any of the fields by name; the others keep the batch's defaults.
Texts are written as given (templates, calibration, FWHM); key_init and key_step are read as
numbers when a header needs them. Template tokens: [N] name, [KV] key value, [OT] old
title, [D] date, [T] time, [C] counter, [R] root of the group (sum names only).)";

}  // namespace

// Raises if the object is no Settings. The result is a copy, so the caller may change it without
// changing the Settings.
TOutputSettings OutputSettingsOf(py::handle settings) { return settings.cast<const TPySettings&>().Resolved(); }

void BindSave(py::module_& m) {
    py::class_<TPySettings> settingsClass(m, "Settings", SettingsDoc);
    settingsClass.def(py::init([](py::kwargs fields) {
                          TPySettings s;
                          // Each keyword goes through the same setter as a later assignment to the
                          // property, so both check alike. One refused value raises, and no
                          // Settings object comes into being.
                          for (const auto& [name, value] : fields)
                              FieldNamed(py::cast<std::string>(name)).FSet(s, value);
                          return s;
                      }),
                      "Settings(**fields)\n\nAny of the fields by name; the others keep the batch's defaults.");
    for (const TField& f : Fields()) {
        // Each pair of lambdas keeps its own copy of the name and finds the field again at each
        // access.
        const std::string name = f.FName;
        settingsClass.def_property(
            f.FName, [name](const TPySettings& s) { return FieldNamed(name).FGet(s); },
            [name](TPySettings& s, py::handle v) { FieldNamed(name).FSet(s, v); }, f.FDoc);
    }
    settingsClass.def("__repr__", [](const TPySettings& s) {
        std::string text = "Settings(";
        for (const TField& f : Fields()) {
            // Compares addresses to leave out the comma before the first field. This works because
            // Fields() gives the same table at each call.
            if (&f != &Fields().front()) text += ", ";
            text += f.FName;
            text += "=";
            // Python's repr quotes and escapes the texts, so the result reads as a call that makes
            // equal settings, such as Settings(title='...', ..., resize=None).
            text += py::repr(f.FGet(s)).cast<std::string>();
        }
        return text + ")";
    });
    // Compares what the properties show. calibration=0.00625 equals calibration="0.00625", since
    // the number is kept as that text, but not "0.006250". Likewise sum_name=None differs from the
    // default name written out.
    settingsClass.def("__eq__", [](const TPySettings& a, const TPySettings& b) {
        for (const TField& f : Fields())
            if (!f.FGet(a).equal(f.FGet(b))) return false;
        return true;
    });
    settingsClass.def("__copy__", [](const TPySettings& s) { return s; });
    // The copy constructor does the whole work, so there is nothing to look up or record in memo.
    settingsClass.def("__deepcopy__", [](const TPySettings& s, py::handle) { return s; }, py::arg("memo"));

    m.def(
        "lt_lines",
        [](TPySpectrum& s, const TPySettings& settings, std::size_t index) {
            py::list lines;
            // Line by line through Text, since a title may hold bytes that are not UTF-8.
            for (const std::string& line : FileLines(s, settings, index)) lines.append(Text(line));
            return lines;
        },
        py::arg("spectrum"), py::arg("settings"), py::arg("index") = 0,
        R"(lt_lines(spectrum: Spectrum, settings: Settings, index: int = 0) -> list[str]

The lines of the spectrum's LT file, as save() writes it at position `index` (the key
value of its header is key_init + key_step * index): the four constants or the kept old
title and header lines, then the rounded counts, ten to a line. The file's bytes are these
lines joined by CR LF (lt_bytes). Raises corvalen.Error.)");
    m.def(
        "lt_bytes",
        [](TPySpectrum& s, const TPySettings& settings, std::size_t index) {
            // Handed out as bytes without decoding, so bytes in a title that are not UTF-8 arrive
            // unchanged.
            return py::bytes(JoinFileLines(FileLines(s, settings, index)));
        },
        py::arg("spectrum"), py::arg("settings"), py::arg("index") = 0,
        "lt_bytes(spectrum: Spectrum, settings: Settings, index: int = 0) -> bytes\n\n"
        "The bytes of the spectrum's LT file as save() writes it at position `index`: lt_lines\n"
        "joined by CR LF, no line end after the last.");
    m.def(
        "file_bytes",
        [](TPySpectrum& s, const TPySettings& settings, std::size_t index) {
            // The false keeps the kind of file from the settings; without it this would give the
            // same as lt_bytes.
            return py::bytes(JoinFileLines(FileLines(s, settings, index, false)));
        },
        py::arg("spectrum"), py::arg("settings"), py::arg("index") = 0,
        "file_bytes(spectrum: Spectrum, settings: Settings, index: int = 0) -> bytes\n\n"
        "The bytes of the spectrum's file of the kind settings.write_as, as save() writes it at\n"
        "position `index` (palsfit: a file of this one spectrum).");

    m.def(
        "maxima_text",
        [](py::iterable spectraArg) {
            // Declared before `use`, so it is destroyed after it: the spectra must still be alive
            // when their counts are lowered.
            std::vector<py::object> held;
            const std::vector<TPySpectrum*> spectra = SpectrumList(spectraArg, held);
            TInUse use(spectra);
            std::string text;
            std::optional<std::string> error, errorFile;
            {
                py::gil_scoped_release release;
                TNumerics numerics;
                for (const TPySpectrum* s : spectra) {
                    try {
                        // One TNumerics serves all spectra, so the width must be set anew for
                        // each; otherwise a spectrum would be searched with the width of the one
                        // before it.
                        numerics.FFitWidth = s->FFitWidth;
                        text += MaximaFileLine(s->FSpectrum, numerics);
                    } catch (const std::exception& e) {
                        error = e.what();
                        errorFile = s->FPath;
                        // The first failure ends the loop. The lines gathered so far are dropped,
                        // as the error is raised in place of a result.
                        break;
                    }
                }
            }
            if (error) RaiseError(*error, errorFile);
            return py::bytes(text);
        },
        py::arg("spectra"),
        R"(maxima_text(spectra: Iterable[Spectrum]) -> bytes

The maxima text export of the spectra, as corvalen-batch --maxima and the maxima review
write it: each maximum found afresh from the data as they are, one per line in 23-character
exponent notation, each line ended by CR LF. Raises corvalen.Error.)");

    m.def(
        "save",
        [](py::iterable spectraArg, py::handle directoryArg, std::optional<TPySettings> settingsArg,
           bool sums, py::object overwrite, std::optional<int> jobs,
           std::optional<std::vector<std::size_t>> openedPlaces) {
            // A copy made before the work starts; without an argument, the defaults of TPySettings
            // apply.
            const TPySettings settings = settingsArg ? *settingsArg : TPySettings{};
            std::vector<py::object> held;
            const std::vector<TPySpectrum*> spectra = SpectrumList(spectraArg, held);
            const std::string directory = PathBytes(directoryArg);
            // "yes" or True replaces, "no" or False keeps, None makes an existing file an error.
            std::optional<bool> replace;
            // True and False are handled first. An int such as 1 is no bool and is refused further
            // down.
            if (PyBool_Check(overwrite.ptr())) {
                replace = overwrite.cast<bool>();
            } else if (!overwrite.is_none()) {
                // Anything that is not a str becomes an empty text, which fails the next test; 1
                // and b"yes" thus raise the same ValueError as a wrong word.
                const std::string answer = py::isinstance<py::str>(overwrite) ? overwrite.cast<std::string>()
                                                                              : std::string();
                if (answer != "no" && answer != "yes")
                    throw py::value_error("overwrite must be \"yes\", \"no\", True or False, not " +
                                          py::repr(overwrite).cast<std::string>());
                replace = answer == "yes";
            }
            // Made in any case, but used only when replace has a value; without one its answer
            // does not matter.
            TFixedAnswer fixed(replace && *replace ? OverwriteAnswer::YesToAll : OverwriteAnswer::No);
            TRefusingAnswer refusing;
            // The cast gives both branches a common type, the base class. Both objects are locals
            // of this call, so the reference holds for the whole save.
            TOverwriteQuestion& question = replace ? static_cast<TOverwriteQuestion&>(fixed) : refusing;
            const unsigned workers = JobsOf(jobs);
            // Marked after the iterable, the path and the overwrite argument have been read, since
            // reading them can run Python code. From here on an operation on these spectra from
            // another thread raises RuntimeError.
            TInUse use(spectra);

            std::vector<TSpectrum*> list;
            // Pointers to the records inside the Python objects, not copies: a change the core
            // makes through them shows in the caller's spectra.
            for (TPySpectrum* s : spectra) list.push_back(&s->FSpectrum);
            // Raised before the directory is made, so an empty list leaves nothing behind. No file
            // is named, so the error's file is None.
            if (list.empty()) RaiseError(msg::NoSpectraToSave);
            // An index below the list's size means a mismatch. With 4001, 4001 and 4000 channels
            // it is 2, and the error names the third file with "4000 channels here, 4001 in" the
            // first. This too comes before the directory is made.
            if (const std::size_t i = FirstLengthMismatch(list); !settings.FResize && i < list.size()) {
                RaiseError("not all of the spectra have the same size (" +
                               std::to_string(ChannelCount(list[i]->FData)) + " channels here, " +
                               std::to_string(ChannelCount(list[0]->FData)) + " in " +
                               spectra[0]->FPath +
                               "); set resize=True in the settings to cut them to the shortest, "
                               "or resize=False to keep them",
                           spectra[i]->FPath);
            }

            TOutputSettings output = settings.Resolved();
            if (openedPlaces) {
                // The places are matched to the spectra by position, so there must be exactly one
                // for each.
                if (openedPlaces->size() != list.size())
                    throw py::value_error("opened_places must give one place for each of the " +
                                          std::to_string(list.size()) + " spectra, not " +
                                          std::to_string(openedPlaces->size()));
                // Example: of four opened spectra the second is left out, and opened_places is [0,
                // 2, 3]. The third one opened keeps n = 2 and, with key_init 0 and key_step 10,
                // the key value 20; by its position in `spectra` it would get 10.
                output.FKeyIndices = *openedPlaces;
            }
            // Messages about the save name a spectrum by its file, as the batch's do.
            std::vector<std::string> files;
            for (const TPySpectrum* s : spectra) files.push_back(s->FPath);
            // Holds `files` by reference, which must therefore live until the save is over. It
            // uses plain strings because it may be called while the lock is released. A position
            // beyond the list gives an empty text.
            output.FSpectrumLabel = [&files](std::size_t position) {
                return position < files.size() ? files[position] : std::string();
            };
            // Declared outside the try block, so the events gathered before an exception are still
            // there for the error's list.
            TSaveReport report;
            std::optional<std::string> error, errorFile;
            {
                py::gil_scoped_release release;
                try {
                    std::error_code ec;
                    // Makes missing parents too, and a directory that already exists is no error.
                    // With the error code, a failure gives the system's plain message without the
                    // function name and path that the throwing form adds; the path goes into the
                    // error's file instead.
                    std::filesystem::create_directories(directory, ec);
                    if (ec) throw CorvalenError(ec.message());
                    // Sum files are named by their group; only single spectra get file names.
                    if (!sums) FormatChange(list, TFormatTarget::NewFileName, output);
                    // Without a value there is nothing to settle: differing lengths have already
                    // raised above, so here the lengths are equal.
                    if (settings.FResize) {
                        TResizeAnswer resize(*settings.FResize);
                        (void)CheckSpectraLengths(list, resize);
                    }
                    SaveSpectraFiles(list, sums ? TSaveMode::Sums : TSaveMode::Spectra, directory,
                                     output, question, report, {}, workers);
                } catch (const TExistingFile& existing) {
                    error = ShowControlCharacters(existing.FPath) +
                            " exists; pass overwrite='yes' or overwrite='no'";
                    // The path goes into the error unchanged, beside the message that shows it in
                    // readable form.
                    errorFile = existing.FPath;
                } catch (const std::exception& e) {
                    // Every other failure in the block arrives here, including the one from making
                    // the directory. That one comes before any event, so it is the directory that
                    // is named.
                    error = e.what();
                    // A failed file's event carries its path; other failures concern the directory.
                    errorFile = !report.FEvents.empty() && report.FEvents.back().FStatus == TFileStatus::Failed
                                    ? report.FEvents.back().FPath
                                    : directory;
                }
            }
            // The lock is held again, so the tuples can be made. This comes before the error is
            // raised, because the error takes the list with it.
            py::list events;
            for (const TFileEvent& e : report.FEvents) events.append(Event(e, sums));
            // On a failure the caller gets the events through the error's `events`; otherwise the
            // same list is the return value.
            if (error) RaiseError(*error, errorFile, events);
            // Counts rounded to integers (palsfit, melt): how far a channel moved, as a notice.
            if (const std::string finding = RoundingFinding(report); !finding.empty())
                Warn({finding}, directory);
            return events;
        },
        py::arg("spectra"), py::arg("directory"), py::arg("settings") = py::none(),
        py::arg("sums") = false, py::arg("overwrite") = py::none(), py::arg("jobs") = py::none(),
        py::arg("opened_places") = py::none(),
        R"(save(spectra: Iterable[Spectrum], directory: str | PathLike, settings: Settings | None = None,
     sums: bool = False, overwrite: str | bool | None = None,
     jobs: int | None = None, opened_places: Sequence[int] | None = None) -> list[FileEvent]

Writes the spectra into directory (created with its parents) as corvalen-batch
--output does: one file per spectrum of the kind settings.write_as (LT by default),
named by the file_name template, or with sums=True the group sums ("Save sums"; groups by
name root with recognize_names, partial sums of group_size members). settings: a Settings
(default: the batch's defaults). Existing files are kept (overwrite="no" or False) or
replaced (overwrite="yes" or True); without overwrite an existing file raises
corvalen.Error "FILE exists; pass overwrite='yes' or overwrite='no'" before anything is
written. Every file is written whole or not at all. The lines are laid out on `jobs`
cores (default: all). opened_places: each spectrum's place in the list it was first taken
from (from 0), which then numbers its counter and key value in place of its place in
`spectra`, so that a spectrum keeps them when others before it were left out ("Key values
by the order opened").

Gives the files handled, in order, as FileEvent tuples. Raises corvalen.Error with the
program's message and the file (or the directory); files written before it stay, and the
error's `events` lists what was handled. Differing lengths raise unless settings.resize
says what to do.)");
}

}  // namespace corvalen::python
