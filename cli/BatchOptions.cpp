/*
 * Turns the argument list of corvalen-batch into one result: filled options, a request for help or
 * the version, or a usage error with its message. ParseBatchArgs registers every option with
 * CLI11, runs the parse, then converts and checks the values that arrived as text and settles the
 * defaults that depend on other options. The small helpers above it convert single values and
 * throw TUsageError, which ends in the same kind of result as CLI11's own errors. The help text is
 * written by hand and is not tied to the registered options, so a change to one needs the same
 * change in the other.
 */
#include "cli/BatchOptions.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <exception>

#include "core/Numbers.h"
#include "core/Processing.h"
#include "core/Rebin.h"
#include "core/Version.h"
#include "session/Settings.h"

namespace corvalen::cli {

namespace {

// The synopsis alone, also the first part of the full help. Its brackets mirror the dependencies
// registered in ParseBatchArgs: --leading inside the --binary bracket, for example, stands for
// needs(binary).
const char* const Usage =
    "Usage: corvalen-batch [--binary [--leading BYTES] [--trailing BYTES]]\n"
    "                      [--fit-width W] [--align parabola|template]\n"
    "                      [--shift-to CHANNEL [--shift-mode first-order|conserve|integer]]\n"
    "                      [--remove-leading N] [--narrow-to N] [--rebin K]\n"
    "                      [--info [--data]] [--suggest] [--maxima FILE]\n"
    "                      [--output DIR [OUTPUT OPTIONS]] [--record FILE] [--strict]\n"
    "                      [--jobs N] [--files-from LIST [--null]]\n"
    "                      FILE...\n"
    "       corvalen-batch --replay RECORD [--output DIR] [--check] [--overwrite yes|no|ask]\n";

// One literal joined by the compiler from its pieces, which is why CORVALEN_VERSION can stand in
// the middle: it has to be a string literal macro, not a variable. The ranges and the defaults in
// parentheses are plain text here. Changing a constant such as MaxFitWidth or a default in the
// settings leaves them as they are, so they must be edited along with it.
const char* const Details =
    "\n"
    "Reads count spectra, shifts and trims them as the window's commands do, and reports them\n"
    "as JSON lines or writes them as files for LT 9x.\n"
    "\n"
    "Reading (every FILE in the order given; without --binary by its content: binary .Chn,\n"
    "analyser export .Spe, .mca, two-column text, else LT text):\n"
    "  --binary              read raw 32-bit little-endian integers instead of text\n"
    "  --leading BYTES       with --binary: bytes to skip at the start of every file (0)\n"
    "  --trailing BYTES      with --binary: bytes to leave out at the end of every file (0)\n"
    "  --files-from LIST     read the paths in LIST (one a line; \"-\": standard input) after\n"
    "                        the FILE arguments, which may then be left out; with LIST \"-\"\n"
    "                        --overwrite defaults as without a terminal\n"
    "  --null                with --files-from: the paths are separated by NUL characters, as\n"
    "                        find -print0 writes them\n"
    "\n"
    "Processing (for every spectrum, in this order):\n"
    "  --fit-width W         the width of the parabola fit of every maximum search and shift,\n"
    "                        an even number from 4 to 1000 (60: a window of 61 channels); about\n"
    "                        twice the peak's FWHM in channels suits coarse channels\n"
    "  --align parabola|template\n"
    "                        how each spectrum's position is found: the parabola's maximum\n"
    "                        (default), or a time zero by maximum likelihood against the\n"
    "                        batch's own sum, as precise as the counts allow, with its\n"
    "                        uncertainty (time_zero, time_zero_sd in channels); the shift then\n"
    "                        puts each time zero plus the batch's mean offset from the maxima\n"
    "                        on CHANNEL. Refuses spectra of different channel widths and peaks\n"
    "                        of fewer than 1000 counts\n"
    "  --shift-to CHANNEL    move the maximum onto CHANNEL, 1 or more (\"Shift to channel\")\n"
    "  --shift-mode MODE     the part of the move below one channel: first-order (default):\n"
    "                        each value plus offset x the local parabola's slope, counts not\n"
    "                        conserved, negative values on steep edges; conserve: linear\n"
    "                        sharing between two neighbouring channels, the total kept and no\n"
    "                        negative values, but neighbouring channels become correlated and\n"
    "                        their variance narrower than Poisson; integer: whole channels\n"
    "                        only, the counts stay Poisson (the choice for LT and other\n"
    "                        fitting programs that assume Poisson counts), the maximum within\n"
    "                        half a channel of CHANNEL\n"
    "  --remove-leading N    remove N leading channels (\"Remove\")\n"
    "  --narrow-to N         cut the data to length N, keeping channels 1 to N-1 (\"Narrow to\")\n"
    "  --rebin K             sum every K adjacent channels into one, from channel 1, 1 to 1000\n"
    "                        (1); channels left over at the end are dropped (said on stderr);\n"
    "                        the calibration written is K times the given (or the file's) one,\n"
    "                        and the maximum is searched with the fit width the checks advise\n"
    "                        for the coarser channels\n"
    "\n"
    "Reports (stdout, one JSON object per line, written only when the run succeeds):\n"
    "  --suggest             the suggested channel range of the last file read, before\n"
    "                        processing: {\"leading_channels\":F,\"last_channel\":L}\n"
    "  --info                every spectrum after processing: name, file, channels,\n"
    "                        max_position, shifted, header, old_title, format, live_time,\n"
    "                        real_time, start, input_calibration, input_fwhm; with --align\n"
    "                        template also time_zero, time_zero_sd after max_position;\n"
    "                        max_position is the maximum found on reading (a trim finds it\n"
    "                        anew until the spectrum is shifted; a shift leaves it as found)\n"
    "  --data                with --info: also data, every element from index 0\n"
    "  --maxima FILE         write the maxima text export (each maximum found afresh, one per\n"
    "                        line) after processing; like the record, never an input or an\n"
    "                        output of the run, and with --output an existing one meets\n"
    "                        --overwrite\n"
    "\n"
    "Output files:\n"
    "  --output DIR          write into DIR (created with its parents when missing)\n"
    "  --write-as KIND       the kind of file: lt (LT 9x, the default), palsfit (up to 100\n"
    "                        spectra a file, titled, integer counts), two-column (\"#\" header\n"
    "                        lines, then channel and count), csv (\"channel,counts\" rows) or\n"
    "                        melt (one integer count a row, the file's stem a MATLAB name);\n"
    "                        palsfit and melt round counts to integers keeping each total\n"
    "  --sums                write group sums instead of single spectra (\"Save sums\")\n"
    "  --recognize-names     group sums by the first --root-length characters of the names\n"
    "  --root-length N       root length, 1 to 200 (5)\n"
    "  --group-size N        members per partial sum, 0 to 200; 0 sums whole groups (0)\n"
    "  --sum-name T          sum file name template (\"[R]_sum.txt\"; \"[R]_[C]_sum.txt\" with\n"
    "                        --group-size > 0 or --recognize-names)\n"
    "  --title T             title template (\"[N] [KV]\")\n"
    "  --file-name T         file name template (\"[N]_mod.txt\")\n"
    "  --key-init X          initial key value (\"1\")\n"
    "  --key-step X          key value step (\"1\")\n"
    "  --calibration X       calibration in ns per channel, written as given (\"0.00637\");\n"
    "                        a number, or nothing is written\n"
    "  --fwhm X              FWHM, written as given (\"0.3\"); a number, or nothing is written\n"
    "  --no-constants        keep the old title and header lines instead of the four constants\n"
    "  --constants-from-input  each spectrum's own calibration and FWHM where its file states\n"
    "                        them (an LT input's header lines; the calibration of a file that\n"
    "                        states its channel width); the others get --calibration and\n"
    "                        --fwhm, and a check names them\n"
    "  --resize yes|no       when lengths differ: cut all to the shortest (yes) or keep them\n"
    "                        (no); without it, differing lengths are an error\n"
    "  --overwrite ask|yes|no  existing files: ask on the terminal, replace all (yes), or keep\n"
    "                        them all (no); without it, ask when stdin is a terminal, and\n"
    "                        otherwise an existing file is an error before anything is written\n"
    "  Tokens: [N] name, [KV] key value, [OT] old title, [D] date, [T] time, [C] counter,\n"
    "  [R] root of the group (sum names only).\n"
    "\n"
    "Checks (after reading, after processing and before a save): what looks wrong for physics\n"
    "goes to stderr as \"corvalen-batch: check: TEXT\" and, with --info, into a \"checks\" member;\n"
    "they change nothing that is written.\n"
    "  --strict              any finding of the checks is an error: exit status 1 before any\n"
    "                        file is written (differing lengths are left to --resize when given)\n"
    "\n"
    "The run:\n"
    "  --record FILE         write one JSON document of what was done (settings, every input\n"
    "                        and output file with its SHA-256, each operation), also after a\n"
    "                        failure\n"
    "  --no-sync             do not wait for each written file and folder to reach the disk\n"
    "                        (faster; a power cut may then lose files reported as written)\n"
    "  --jobs N              read, fit and lay out the output files with N workers (default:\n"
    "                        the number of cores), fewer while the files in flight would need\n"
    "                        more than half the available memory; the output, messages and\n"
    "                        exit status are those of one job\n"
    "\n"
    "Replay (a record of either program, --record FILE or the window's record of a save):\n"
    "  --replay RECORD       read the record's inputs again (a missing one stops it; a changed\n"
    "                        one is named, and then only --output DIR is written), redo its\n"
    "                        operations in order and its save into the record's folder or\n"
    "                        --output DIR, and tell of every output whose bytes differ from\n"
    "                        the recorded SHA-256 (exit 1)\n"
    "  --check               with --replay: write nothing, only compare\n"
    "  --version             show the version (" CORVALEN_VERSION ")\n"
    "  -h, --help            show this text\n"
    "\n"
    "Exit status: 0 done; 1 a file failed (\"corvalen-batch: FILE: MESSAGE\" on stderr, with the\n"
    "facts of the case in parentheses after MESSAGE where there are some; nothing on stdout);\n"
    "2 wrong usage.\n";

// Carries a usage error from the helpers to the last catch of ParseBatchArgs. It does not derive
// from std::exception, so the handlers for std::exception in this code do not catch it and cannot
// put an option name in front a second time. Code that calls the helpers needs its own handler for
// this type.
struct TUsageError {
    // The whole message, beginning with the option it concerns; it is passed on unchanged as the
    // message of the result.
    std::string FMessage;
};

// Converts by StrToInt and turns its exception into a usage error that names the option, since the
// converter knows only the text and not where it came from. No range is checked here beyond what
// StrToInt itself refuses.
std::int32_t ToInt(const std::string& option, const std::string& text) {
    try {
        return StrToInt(text);
    } catch (const std::exception& e) {
        throw TUsageError{option + ": " + e.what()};
    }
}

// Both ends belong to the range. With 1 to 1024 for --jobs, the text 0 gives "--jobs: 0 is not in
// the range 1 to 1024", while 1 and 1024 pass. A text that is no integer fails earlier, in ToInt,
// with the converter's message.
std::int32_t ToIntInRange(const std::string& option, const std::string& text, std::int32_t lo,
                          std::int32_t hi) {
    const std::int32_t value = ToInt(option, text);
    if (value < lo || value > hi) {
        // Quotes the text as typed, not the converted value, so the user recognises the argument.
        throw TUsageError{option + ": " + text + " is not in the range " + std::to_string(lo) +
                          " to " + std::to_string(hi)};
    }
    return value;
}

// Tests that the text reads as a number and drops the value. The setting keeps the text as it was
// typed, so nothing is lost by converting it to a floating value and back.
void CheckNumber(const std::string& option, const std::string& text) {
    try {
        (void)StrToFloat(text);
    } catch (const std::exception& e) {
        throw TUsageError{option + ": " + e.what()};
    }
}

// Every text other than "yes" counts as no. That is sound for --resize because its IsMember check
// lets only yes and no through; an option without such a check would take a typing mistake as no.
bool YesNo(const std::string& text) { return text == "yes"; }

}  // namespace

std::string UsageText() { return Usage; }
// The first operand has to become a std::string, since two character pointers cannot be added.
std::string HelpText() { return std::string(Usage) + Details; }
std::string VersionText() { return std::string(ProgramName) + " " + Version + "\n"; }

// Works in three stages: registration, the CLI11 parse, then the conversions in the try block.
// stdinIsTerminal decides only the default of --overwrite, and defaultJobs only the default of
// --jobs. Help, version and the usage errors handled below come back as a result instead of an
// exception, so the caller has to look at FKind before it uses FOptions.
TParseResult ParseBatchArgs(const std::vector<std::string>& args, bool stdinIsTerminal,
                            unsigned defaultJobs) {
    // FKind is assigned only in the handlers at the end, so a successful parse leaves it at its
    // initial value. The options are filled in place through the references below and may be half
    // filled when an error cuts the work short.
    TParseResult result;
    TBatchOptions& o = result.FOptions;
    TOutputSettings& s = o.FSettings;

    CLI::App app{"", ProgramName};
    // The flag makes CLI11 throw CallForHelp during the parse. The text to show is HelpText, not
    // the help CLI11 would generate.
    app.set_help_flag("-h,--help");
    app.set_version_flag("--version", Version);

    // CLI11 keeps references to these variables and writes to them during the parse, so they must
    // live until it has ended. The numbers are taken as text so that they go through ToInt and
    // ToIntInRange and fail with those messages, not with CLI11's conversion errors.
    std::string leading, trailing, shiftTo, removeLeading, narrowTo, rebin, writeAs;
    std::string rootLength, groupSize, sumName, resize, overwrite;

    auto* binary = app.add_flag("--binary", o.FBinary);
    // needs makes the option without --binary a parse error, so the byte counts cannot be given
    // for a text file and silently ignored.
    auto* optLeading = app.add_option("--leading", leading)->needs(binary);
    auto* optTrailing = app.add_option("--trailing", trailing)->needs(binary);
    std::string fitWidth;
    auto* optFitWidth = app.add_option("--fit-width", fitWidth);
    std::string align, shiftMode;
    // The allowed names must all be known to AlignmentByName, whose result is dereferenced below
    // without a test. A name added here has to be added there as well; the same holds for
    // --shift-mode with ShiftModeByName and --write-as with WriteAsNamed.
    auto* optAlign = app.add_option("--align", align)->check(CLI::IsMember({"parabola", "template"}));
    auto* optShift = app.add_option("--shift-to", shiftTo);
    auto* optShiftMode = app.add_option("--shift-mode", shiftMode)
                             ->check(CLI::IsMember({"first-order", "conserve", "integer"}))
                             ->needs(optShift);
    auto* optRemove = app.add_option("--remove-leading", removeLeading);
    auto* optNarrow = app.add_option("--narrow-to", narrowTo);
    auto* optRebin = app.add_option("--rebin", rebin);
    auto* info = app.add_flag("--info", o.FInfo);
    app.add_flag("--data", o.FData)->needs(info);
    app.add_flag("--suggest", o.FSuggest);
    std::string maxima;
    auto* optMaxima = app.add_option("--maxima", maxima);

    std::string outputDir;
    // The options that shape the written files hang on this one through needs(output), so giving
    // one of them without a directory is wrong usage instead of a setting without effect.
    auto* output = app.add_option("--output", outputDir);
    auto* optWriteAs = app.add_option("--write-as", writeAs)
                           ->check(CLI::IsMember({"lt", "palsfit", "two-column", "csv", "melt"}))
                           ->needs(output);
    app.add_flag("--sums", o.FSums)->needs(output);
    app.add_flag("--recognize-names", s.FAutoRecon)->needs(output);
    auto* optRoot = app.add_option("--root-length", rootLength)->needs(output);
    auto* optGroup = app.add_option("--group-size", groupSize)->needs(output);
    auto* optSumName = app.add_option("--sum-name", sumName)->needs(output);
    // Bound straight to the settings: when the option is absent, CLI11 leaves the variable alone
    // and the default already in the settings stands.
    app.add_option("--title", s.FTitleFormat)->needs(output);
    app.add_option("--file-name", s.FFileNameFormat)->needs(output);
    app.add_option("--key-init", s.FKeyInit)->needs(output);
    app.add_option("--key-step", s.FKeyStep)->needs(output);
    app.add_option("--calibration", s.FCalibration)->needs(output);
    app.add_option("--fwhm", s.FFwhm)->needs(output);
    // The option is worded as a negative while the setting is a positive, so it is held here and
    // inverted after the parse.
    bool noConstants = false;
    app.add_flag("--no-constants", noConstants)->needs(output);
    bool constantsFromInput = false;
    // excludes looks the other option up by its name at this moment, so --no-constants has to be
    // registered before this line; otherwise CLI11 throws while the parser is being set up.
    app.add_flag("--constants-from-input", constantsFromInput)->needs(output)->excludes("--no-constants");
    auto* optResize = app.add_option("--resize", resize)
                          ->check(CLI::IsMember({"yes", "no"}))
                          ->needs(output);
    // A replay takes its files from the record, and may write into the record's folder.
    const bool replay = std::find(args.begin(), args.end(), "--replay") != args.end();
    auto* optOverwrite = app.add_option("--overwrite", overwrite)
                             ->check(CLI::IsMember({"ask", "yes", "no"}));
    // The dependency has to be settled before the parse starts, which is why the raw arguments are
    // searched for --replay instead of asking the parsed option.
    if (!replay) optOverwrite->needs(output);

    std::string record, jobs;
    auto* optRecord = app.add_option("--record", record);
    auto* optJobs = app.add_option("--jobs", jobs);
    app.add_flag("--strict", o.FStrict);
    app.add_flag("--no-sync", o.FNoSync);

    std::string filesFrom;
    auto* optFilesFrom = app.add_option("--files-from", filesFrom);
    app.add_flag("--null", o.FNull)->needs(optFilesFrom);
    std::string replayRecord;
    auto* optReplay = app.add_option("--replay", replayRecord);
    // Registered without a dependency; the rule that it goes with --replay is enforced after the
    // parse, with a message of its own.
    app.add_flag("--check", o.FCheck);
    // The positional argument: it collects what is left over by the named options, in the order
    // given.
    auto* files = app.add_option("FILE", o.FFiles);
    // The files may all come from a list, or from the record of a replay.
    if (!replay && std::none_of(args.begin(), args.end(), [](const std::string& a) {
            // Compares only the beginning of the argument, so that "--files-from LIST" and
            // "--files-from=LIST" both lift the demand for a FILE.
            return a.rfind("--files-from", 0) == 0;
        }))
        files->required();

    // One try block spans the parse and all later conversions, so errors of CLI11 and of the
    // helpers reach the same handlers and the first one found is reported.
    try {
        // The vector overload of parse takes the arguments last first, as it consumes them from
        // the back. Passing args in their natural order would pair options with the wrong values.
        std::vector<std::string> reversed(args.rbegin(), args.rend());
        app.parse(reversed);

        // count tells whether the option was given at all, which the bound text cannot: it is
        // empty both when the option is absent and when its value is an empty argument.
        if (optLeading->count() > 0) o.FLeadingBytes = ToInt("--leading", leading);
        if (optTrailing->count() > 0) o.FTrailingBytes = ToInt("--trailing", trailing);
        if (optFitWidth->count() > 0) {
            // The range comes first and evenness second, so each fault gets its own message. By
            // the range stated in the help, 61 passes this line and is then refused as not an even
            // number, while 2 is refused here.
            o.FFitWidth = ToIntInRange("--fit-width", fitWidth, MinFitWidth, MaxFitWidth);
            if (FitWidthFault(o.FFitWidth) == TFitWidthFault::Odd)
                throw TUsageError{"--fit-width: " + fitWidth + " is not an even number"};
        }
        if (optShift->count() > 0) {
            o.FShiftTo = ToInt("--shift-to", shiftTo);
            // Known wrong before any file is read: wrong usage, like the other ranges.
            try {
                // The check reports by exception and does not know the option, so the handler adds
                // the option's name in front and the typed value behind.
                CheckShiftTarget(*o.FShiftTo);
            } catch (const std::exception& e) {
                throw TUsageError{"--shift-to: " + std::string(e.what()) + " (" + shiftTo +
                                  " given)"};
            }
        }
        // The dereference relies on the IsMember check at registration, which has already turned
        // away unknown names.
        if (optAlign->count() > 0) o.FAlignment = *AlignmentByName(align);
        if (optShiftMode->count() > 0) o.FShiftMode = *ShiftModeByName(shiftMode);
        if (optRemove->count() > 0) o.FRemoveLeading = ToInt("--remove-leading", removeLeading);
        if (optNarrow->count() > 0) o.FNarrowTo = ToInt("--narrow-to", narrowTo);
        if (optRebin->count() > 0)
            o.FRebin = ToIntInRange("--rebin", rebin, MinBinFactor, MaxBinFactor);
        if (optWriteAs->count() > 0) s.FWriteAs = *WriteAsNamed(writeAs);
        if (optMaxima->count() > 0) {
            // An empty argument, as an unset shell variable in quotes produces, is refused here,
            // before it could be taken for a file name. The other options that take a path repeat
            // this test.
            if (maxima.empty()) throw TUsageError{"--maxima: the file name is empty"};
            o.FMaximaFile = maxima;
        }

        if (output->count() > 0) {
            if (outputDir.empty()) throw TUsageError{"--output: the directory name is empty"};
            // Assigned only when --output was given; the check of the key values below reads it as
            // the sign that files will be written.
            o.FOutputDir = outputDir;
        }
        if (optRoot->count() > 0)
            s.FRootLength = ToIntInRange("--root-length", rootLength, MinRootLength, MaxRootLength);
        // Called on every parse, also when neither option was given: the group size already in the
        // settings is then passed back, and nullopt says that no name was chosen. It must follow
        // the parse, because the default sum name described in the help depends on the group size
        // and on --recognize-names, which the parse has stored in the settings.
        SetSumGrouping(s,
                       optGroup->count() > 0
                           ? ToIntInRange("--group-size", groupSize, MinGroupSize, MaxGroupSize)
                           : s.FGroupsSize,
                       optSumName->count() > 0 ? std::optional<std::string>(sumName) : std::nullopt);
        s.FIncludeConstants = !noConstants;
        s.FConstantsFromInput = constantsFromInput;
        // Read for the names of single spectra and for the constant lines; where they are read,
        // a text that is not a number is wrong usage. Sums without constants never read them.
        if (o.FOutputDir && (!o.FSums || s.FIncludeConstants)) {
            // The default texts are tested too when the options are absent. With --sums and
            // --no-constants together both tests are skipped, so an unreadable key value is no
            // error there.
            CheckNumber("--key-init", s.FKeyInit);
            CheckNumber("--key-step", s.FKeyStep);
        }
        // Left unassigned without the option, because its absence is a third case beside yes and
        // no: the help makes differing lengths an error then.
        if (optResize->count() > 0) o.FResize = YesNo(resize);
        // Needed beside the mode itself, because No can arise in two ways. Given by the user it
        // means that existing files are kept; as the default without a terminal it goes with the
        // rule in the help that an existing file is an error before anything is written.
        o.FOverwriteGiven = optOverwrite->count() > 0;
        if (o.FOverwriteGiven) {
            // IsMember has limited the text to three values, so the last branch can only be "no".
            o.FOverwrite = overwrite == "ask"   ? TOverwriteMode::Ask
                           : overwrite == "yes" ? TOverwriteMode::Yes
                                                : TOverwriteMode::No;
        } else {
            // The provisional default; a file list read from standard input can still change it
            // below.
            o.FOverwrite = stdinIsTerminal ? TOverwriteMode::Ask : TOverwriteMode::No;
        }
        if (optRecord->count() > 0) {
            if (record.empty()) throw TUsageError{"--record: the file name is empty"};
            o.FRecordFile = record;
        }
        // This block has to stay after the one for --overwrite, which would otherwise set the
        // default again. With "--files-from -" on a terminal the mode is first Ask and then
        // becomes No here, while an explicit "--overwrite ask" is left as given.
        if (optFilesFrom->count() > 0) {
            if (filesFrom.empty()) throw TUsageError{"--files-from: the file name is empty"};
            o.FFilesFrom = filesFrom;
            // Standard input holds the list: no one answers questions there.
            if (filesFrom == "-" && !o.FOverwriteGiven) o.FOverwrite = TOverwriteMode::No;
        }
        if (optReplay->count() > 0) {
            if (replayRecord.empty()) throw TUsageError{"--replay: the file name is empty"};
            // With --replay among the arguments FILE is not required, so an empty list is the
            // expected case, and any path given would compete with the inputs named in the record.
            if (!o.FFiles.empty())
                throw TUsageError{"--replay: the files come from the record; give no FILE"};
            o.FReplay = replayRecord;
        } else if (o.FCheck) {
            throw TUsageError{"--check: only with --replay"};
        }
        // Recorded separately because the number alone does not show whether it was chosen by the
        // user or came from the machine.
        o.FJobsGiven = optJobs->count() > 0;
        // The cast to unsigned cannot wrap, since the range starts at 1. A default of 0, which a
        // query for the number of cores may return when it is unknown, becomes 1, so there is at
        // least one worker; a typed 0 is an error instead.
        o.FJobs = o.FJobsGiven ? static_cast<unsigned>(ToIntInRange("--jobs", jobs, 1, 1024))
                               : std::max(1u, defaultJobs);
    } catch (const CLI::CallForHelp&) {
        // The handlers for help and version must stand before the one for ParseError, from which
        // both types derive; after it they would be reported as usage errors. CLI11 handles the
        // help flag before it looks for missing required options, so --help works without a FILE.
        result.FKind = TParseResult::TKind::Help;
    } catch (const CLI::CallForVersion&) {
        result.FKind = TParseResult::TKind::Version;
    } catch (const CLI::ParseError& e) {
        result.FKind = TParseResult::TKind::UsageError;
        // CLI11's wording is passed on as it is, for cases such as an unknown option, a missing
        // dependency or a value outside an IsMember list.
        result.FMessage = e.what();
    } catch (const TUsageError& e) {
        // A handler of its own is needed because TUsageError is unrelated to CLI11's exceptions;
        // the caller sees no difference between the two sources.
        result.FKind = TParseResult::TKind::UsageError;
        result.FMessage = e.FMessage;
    }
    return result;
}

}  // namespace corvalen::cli
