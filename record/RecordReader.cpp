/*
 * Parses the text of a record and fills one TRecordedRun: program and inputs first, then settings,
 * steps and outputs. The steps of a window record come from its operations through ReadStep; those
 * of a batch record are built from its settings through MadeStep. Text ends the reading through
 * NotARecord when a value is missing, while TextOr, Int and Bool fall back to a default. The
 * settings must be read before the steps, since the batch branch asks FSaves whether to end with a
 * save.
 */
#include "record/RecordReader.h"

#include "core/CorvalenError.h"

namespace corvalen {

namespace {

[[noreturn]] void NotARecord(const std::string& why) {
    throw CorvalenError("not a run record: " + why);
}

// For values a record cannot do without: a missing key and a value that is not a string are
// refused alike.
std::string Text(const TJson& value, const char* key) {
    const auto found = value.find(key);
    if (found == value.end() || !found->is_string()) NotARecord(std::string("no text \"") + key + "\"");
    return found->get<std::string>();
}

// Null counts as absent, which is how BatchSettingsRecord writes an option that was not given. A
// number with a fraction part, even 60.0, is not an integer to the parser and counts as absent
// too.
std::optional<std::int32_t> OptionalInt(const TJson& value, const char* key) {
    const auto found = value.find(key);
    if (found == value.end() || !found->is_number_integer()) return std::nullopt;
    return found->get<std::int32_t>();
}

std::int32_t Int(const TJson& value, const char* key, std::int32_t otherwise) {
    return OptionalInt(value, key).value_or(otherwise);
}

bool Bool(const TJson& value, const char* key, bool otherwise) {
    const auto found = value.find(key);
    return found != value.end() && found->is_boolean() ? found->get<bool>() : otherwise;
}

// A value of another type is treated like a missing one, so null gives the fallback and no error.
std::string TextOr(const TJson& value, const char* key, std::string otherwise) {
    const auto found = value.find(key);
    return found != value.end() && found->is_string() ? found->get<std::string>() : otherwise;
}

// The save's settings, as SaveSettingsRecord writes them.
void ReadSaveSettings(const TJson& s, TRecordedRun& run) {
    run.FSums = TextOr(s, "mode", "spectra") == "sums";
    run.FOutputDirectory = TextOr(s, "output_directory", "");
    // The defaults passed below are the current values of o, so a key the record lacks leaves that
    // setting as TOutputSettings starts it.
    TOutputSettings& o = run.FOutput;
    o.FIncludeConstants = Bool(s, "include_constants", o.FIncludeConstants);
    o.FTitleFormat = TextOr(s, "title_format", o.FTitleFormat);
    o.FFileNameFormat = TextOr(s, "file_name_format", o.FFileNameFormat);
    o.FSumFileNameFormat = TextOr(s, "sum_file_name_format", o.FSumFileNameFormat);
    o.FKeyInit = TextOr(s, "key_init", o.FKeyInit);
    o.FKeyStep = TextOr(s, "key_step", o.FKeyStep);
    o.FCalibration = TextOr(s, "calibration", o.FCalibration);
    o.FFwhm = TextOr(s, "fwhm", o.FFwhm);
    o.FAutoRecon = Bool(s, "recognize_names", o.FAutoRecon);
    o.FRootLength = Int(s, "root_length", o.FRootLength);
    o.FSumGroups = Bool(s, "sum_groups", o.FSumGroups);
    o.FGroupsSize = Int(s, "group_size", o.FGroupsSize);
    // SaveSettingsRecord leaves this key out for LT. A missing key keeps the starting value, and a
    // name WriteAsNamed does not know becomes LT.
    if (const auto kind = s.find("write_as"); kind != s.end() && kind->is_string())
        o.FWriteAs = WriteAsNamed(kind->get<std::string>()).value_or(TWriteAs::LT);
    // Three outcomes: "yes" gives true, another string gives false, and null or a missing key
    // leaves FResize empty.
    if (const auto resize = s.find("resize"); resize != s.end() && resize->is_string())
        run.FResize = resize->get<std::string>() == "yes";
}

// FAll keeps its default of true, so a step made here applies to every spectrum.
TRecordedStep MadeStep(TRecordedKind kind, std::int32_t value = 0, std::int32_t mode = 0) {
    TRecordedStep step;
    step.FKind = kind;
    step.FValue = value;
    step.FMode = mode;
    return step;
}

// Each operation fills just the fields it uses; the rest keep the defaults of TRecordedStep. An
// unknown operation is refused, because skipping it would make the later steps start from a
// different state.
TRecordedStep ReadStep(const TJson& step) {
    const std::string operation = Text(step, "operation");
    TRecordedStep s;
    // Called by the operations that can work on one spectrum. A step without "spectra" means all
    // of them. For "current" the position is required, and -1 fails the test because the parser
    // gives the unsigned type to non-negative integers alone.
    const auto current = [&] {
        s.FAll = TextOr(step, "spectra", "all") != "current";
        if (!s.FAll) {
            const auto position = step.find("current_position");
            if (position == step.end() || !position->is_number_unsigned())
                NotARecord("the " + operation + " of one spectrum does not say which");
            s.FCurrent = position->get<std::size_t>();
        }
    };
    if (operation == "open") {
        s.FKind = TRecordedKind::Open;
        s.FValue = Int(step, "fit_width", 60);
    } else if (operation == "shift") {
        s.FKind = TRecordedKind::Shift;
        s.FValue = Int(step, "target_channel", 0);
        s.FAlignment = TextOr(step, "alignment", s.FAlignment);
        s.FShiftMode = TextOr(step, "shift_mode", s.FShiftMode);
        current();
    } else if (operation == "remove_channels") {
        s.FKind = TRecordedKind::RemoveChannels;
        s.FMode = Int(step, "mode", 0);
        s.FValue = Int(step, "count", 0);
        current();
    } else if (operation == "rebin") {
        s.FKind = TRecordedKind::Rebin;
        s.FValue = Int(step, "factor", 1);
        current();
    } else if (operation == "review") {
        s.FKind = TRecordedKind::Review;
        // The two lists are filled independently, so a step may carry positions, names, both or
        // neither.
        if (const auto positions = step.find("dropped_positions"); positions != step.end())
            for (const auto& p : *positions) s.FPositions.push_back(p.get<std::size_t>());
        if (const auto names = step.find("dropped"); names != step.end())
            for (const auto& n : *names) s.FNames.push_back(n.get<std::string>());
    } else if (operation == "fit_width") {
        s.FKind = TRecordedKind::FitWidthChange;
        s.FValue = Int(step, "fit_width", 60);
    } else if (operation == "resize") {
        s.FKind = TRecordedKind::Resize;
        s.FLength = step.value("length", std::size_t{0});
    } else if (operation == "save") {
        s.FKind = TRecordedKind::Save;
    } else if (operation == "undo" || operation == "redo") {
        s.FKind = operation == "undo" ? TRecordedKind::Undo : TRecordedKind::Redo;
    } else {
        NotARecord("unknown operation \"" + operation + "\"");
    }
    // The mere presence of "error" marks the step as refused; its text is not kept. The step stays
    // in the list, so code that walks FSteps has to test FFailed.
    s.FFailed = step.contains("error");
    return s;
}

}  // namespace

TRecordedRun ReadRunRecord(std::string_view text) {
    TJson doc;
    try {
        // The parser throws its own exception type; it is turned into a CorvalenError that carries
        // the parser's message.
        doc = TJson::parse(text);
    } catch (const std::exception& e) {
        NotARecord(e.what());
    }
    if (!doc.is_object()) NotARecord("not a JSON object");
    TRecordedRun run;
    run.FProgram = Text(doc, "program");
    if (run.FProgram != "corvalen" && run.FProgram != "corvalen-batch")
        NotARecord("written by \"" + run.FProgram + "\"");
    // WorkingDirectory writes null when the folder could not be found out, which becomes the empty
    // string here.
    run.FWorkingDirectory = TextOr(doc, "working_directory", "");
    const auto inputs = doc.find("inputs");
    if (inputs == doc.end() || !inputs->is_array()) NotARecord("no inputs");
    for (const TJson& in : *inputs) {
        TRecordedInput input;
        input.FPath = Text(in, "path");
        if (const auto sha = in.find("sha256"); sha != in.end() && sha->is_string())
            input.FSha256 = sha->get<std::string>();
        input.FRead.FBinary = TextOr(in, "kind", "text") == "binary";
        input.FRead.FLeadingBytes = Int(in, "leading_bytes", 0);
        input.FRead.FTrailingBytes = Int(in, "trailing_bytes", 0);
        // An input that failed is still added, so positions in FInputs match those in the record.
        input.FLoaded = !in.contains("error");
        run.FInputs.push_back(std::move(input));
    }
    // A missing "settings" gives null, which is not an object. A window record may go without; the
    // batch branch below refuses it.
    const TJson settings = doc.value("settings", TJson());
    if (settings.is_object()) {
        ReadSaveSettings(settings, run);
        // A batch run without a save has a null "output_directory" and no "mode", so this is false
        // for it.
        run.FSaves = settings.contains("mode") || settings.value("output_directory", TJson()).is_string();
        if (const auto window = settings.find("window"); window != settings.end() && window->is_object()) {
            // Starts from the defaults, so controls missing from the record keep them. Without a
            // "window" object FWindow stays empty.
            TWindowControls c;
            c.FShiftTo = TextOr(*window, "shift_to", c.FShiftTo);
            c.FLeadingChannels = TextOr(*window, "leading_channels", c.FLeadingChannels);
            c.FShiftAll = Bool(*window, "shift_all", c.FShiftAll);
            c.FRemoveAll = Bool(*window, "remove_all", c.FRemoveAll);
            c.FAlignment = TextOr(*window, "alignment", c.FAlignment);
            c.FShiftMode = TextOr(*window, "shift_mode", c.FShiftMode);
            run.FWindow = c;
        }
    }
    if (run.FProgram == "corvalen") {
        const auto operations = doc.find("operations");
        if (operations == doc.end() || !operations->is_array()) NotARecord("no operations");
        for (const TJson& step : *operations) run.FSteps.push_back(ReadStep(step));
        // The empty test comes first because front() needs an element. The first step must be an
        // open since its value becomes FOpenFitWidth.
        if (run.FSteps.empty() || run.FSteps.front().FKind != TRecordedKind::Open)
            NotARecord("the operations do not begin with an open");
        run.FOpenFitWidth = run.FSteps.front().FValue;
    } else {
        // The batch: every file read, then each spectrum shifted, trimmed and narrowed in order,
        // which is every spectrum shifted, then every one trimmed, then every one narrowed.
        if (!settings.is_object()) NotARecord("no settings");
        run.FOpenFitWidth = Int(settings, "fit_width", 60);
        // The batch has one set of reading options for the whole run, so the settings replace what
        // was read from each input above.
        for (TRecordedInput& input : run.FInputs) {
            input.FRead.FBinary = TextOr(settings, "kind", "text") == "binary";
            input.FRead.FLeadingBytes = Int(settings, "leading_bytes", 0);
            input.FRead.FTrailingBytes = Int(settings, "trailing_bytes", 0);
        }
        run.FSteps.push_back(MadeStep(TRecordedKind::Open, run.FOpenFitWidth));
        // An option that is null or missing adds no step. With shift_to 100, remove_leading null,
        // narrow_to 512 and rebin 2, the steps are Open, Shift 100, RemoveChannels 512 in mode 1
        // and Rebin 2, then Save if FSaves is set.
        if (const auto shift = OptionalInt(settings, "shift_to")) {
            TRecordedStep step = MadeStep(TRecordedKind::Shift, *shift);
            step.FAlignment = TextOr(settings, "alignment", step.FAlignment);
            step.FShiftMode = TextOr(settings, "shift_mode", step.FShiftMode);
            run.FSteps.push_back(std::move(step));
        }
        if (const auto leading = OptionalInt(settings, "remove_leading"))
            run.FSteps.push_back(MadeStep(TRecordedKind::RemoveChannels, *leading, 0));
        if (const auto narrow = OptionalInt(settings, "narrow_to"))
            run.FSteps.push_back(MadeStep(TRecordedKind::RemoveChannels, *narrow, 1));
        // A factor of 1 leaves the channels as they are, so it makes no step.
        if (const std::int32_t factor = Int(settings, "rebin", 1); factor > 1)
            run.FSteps.push_back(MadeStep(TRecordedKind::Rebin, factor));
        if (run.FSaves) run.FSteps.push_back(MadeStep(TRecordedKind::Save));
    }
    // A record without outputs is accepted, but an output that is listed must have its path.
    if (const auto outputs = doc.find("outputs"); outputs != doc.end() && outputs->is_array()) {
        for (const TJson& out : *outputs) {
            TRecordedOutput output;
            output.FPath = Text(out, "path");
            output.FName = TextOr(out, "name", "");
            output.FStatus = TextOr(out, "status", "");
            if (const auto sha = out.find("sha256"); sha != out.end() && sha->is_string())
                output.FSha256 = sha->get<std::string>();
            run.FOutputs.push_back(std::move(output));
        }
    }
    return run;
}

}  // namespace corvalen
