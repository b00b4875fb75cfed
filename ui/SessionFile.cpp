// "Save session" and "Open session": the session file is the record of the session (the
// schema of every record); opening it reads the inputs again, checks them against their SHA-256
// and replays the operations, with the window's settings of that session.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QLocale>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QToolButton>
#include <chrono>
#include <fstream>
#include <iterator>

#include "core/Alignment.h"
#include "core/CorvalenError.h"
#include "core/Processing.h"
#include "output/OutputFile.h"
#include "record/RecordReader.h"
#include "session/Replay.h"
#include "ui/Prompts.h"
#include "ui/TForm1.h"
#include "ui/TForm2.h"
#include "ui/TextBytes.h"

namespace corvalen::ui {

namespace {

// Both dialogs use this one filter, so a session saved under the offered pattern is listed again
// when opening.
const QString SessionFilter = QStringLiteral("Corvalen sessions (*.json);;All files (*)");

// What the session reports while it is replayed: its notices as message boxes.
class TReplayNotices final : public TSessionEvents {
public:
    TReplayNotices(QWidget* window, Prompts& prompts) : FWindow(window), FPrompts(prompts) {}
    // The first argument is left out of the box. The text is decoded as Latin-1 here, while
    // FarVertex passes its text through ShowBytes.
    void BinaryFileFailed(const std::string&, const std::string& text) override {
        FPrompts.Message(FWindow, QString::fromLatin1(msg::CorvalenCaption), QString::fromLatin1(text),
                         PromptIcon::Error);
    }
    void FarVertex(const TSpectrum&, const std::string& text) override {
        FPrompts.Message(FWindow, ApplicationTitle(), ShowBytes(text), PromptIcon::None);
    }

private:
    QWidget* FWindow;
    Prompts& FPrompts;
};

}  // namespace

// Gathers what the window shows into two parts, the output settings and the typed operation
// controls, and hands them to the session, which writes them into its record together with the
// operations. OpenSessionFile reads both parts back.
void TForm1::SaveSession() {
    const std::optional<QString> path =
        FPrompts.SaveFile(this, saveSessionBtn->text(), SessionFilter);
    // A cancelled dialog yields no path and nothing is written.
    if (!path) return;
    const TOutputSettings settings = OutputSettings();
    TJson recorded = WindowSaveSettingsRecord(
        settings, false, "", FSession->FitWidthNow());
    TWindowControls controls;
    // The shift target and the channel count go in as typed text, not as parsed numbers, so an
    // empty or half-typed field comes back exactly as it stood.
    controls.FShiftTo = PathBytes(ShiftTxt->text());
    controls.FLeadingChannels = PathBytes(CutFirstTxt->text());
    controls.FShiftAll = ShiftCB->isChecked();
    controls.FRemoveAll = CutCB->isChecked();
    // The choices are stored by name; OpenSessionFile turns them back with AlignmentByName and
    // ShiftModeByName.
    controls.FAlignment = AlignmentName(Alignment());
    controls.FShiftMode = ShiftModeName(ShiftMode());
    AddWindowControls(recorded, controls);
    const std::string text = FSession->Record().SaveRecord(
        std::move(recorded), {}, false, {}, {}, std::nullopt, std::chrono::system_clock::now());
    // The file is touched only once the whole text exists, so an exception while the record is
    // built leaves an existing file as it was.
    WriteFileAtomically(PathBytes(*path), text, true);
}

void TForm1::OpenSession() {
    const QStringList files =
        FPrompts.OpenFiles(this, openSessionBtn->text(), SessionFilter, QString());
    if (files.isEmpty()) return;
    OpenSessionFile(files.first());
}

// Works in a fixed order: read and check, set the window's controls, replay the operations, then
// redraw. An unreadable file or a changed input throws before any control or spectrum is touched;
// a failure during the replay comes later, when the controls already show the recorded settings.
void TForm1::OpenSessionFile(const QString& path) {
    std::ifstream in(PathBytes(path), std::ios::binary);
    if (!in) throw CorvalenError("The session file \"" + PathBytes(path) + "\" cannot be read");
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const TRecordedRun run = ReadRunRecord(text);
    // Every input as it was, or nothing is opened.
    const std::vector<std::string> problems = CheckRecordedInputs(run);
    if (!problems.empty()) {
        // All problems go into one message, one per line, so the user sees every changed input at
        // once.
        std::string message = "The session cannot be opened; its inputs are not as recorded:";
        for (const std::string& problem : problems) message += "\n" + problem;
        throw CorvalenError(message);
    }
    // The window's settings of that session.
    {
        const TOutputSettings& o = run.FOutput;
        // The change handlers of these fields rebuild titles and refresh the window. Unblocked,
        // each assignment would run them on the session still open, with settings half old and
        // half new.
        const QSignalBlocker blockers[] = {QSignalBlocker(TitleFormatTxt), QSignalBlocker(FileNameFormatTxt),
                                           QSignalBlocker(KeyInitTxt), QSignalBlocker(KeyStepTxt),
                                           QSignalBlocker(FwhmTxt), QSignalBlocker(calibrationCB)};
        IncludeConstantsCB->setChecked(o.FIncludeConstants);
        TitleFormatTxt->setText(ShowBytes(o.FTitleFormat));
        FileNameFormatTxt->setText(ShowBytes(o.FFileNameFormat));
        KeyInitTxt->setText(ShowBytes(o.FKeyInit));
        KeyStepTxt->setText(ShowBytes(o.FKeyStep));
        FwhmTxt->setText(ShowBytes(o.FFwhm));
        calibrationCB->setEditText(ShowBytes(o.FCalibration));
        // These boxes need no blocker: their handlers hang on clicked, which setChecked does not
        // emit. That is also why SumOptionsChanged is called by hand below.
        sumGroupsCB->setChecked(o.FSumGroups);
        autoReconCB->setChecked(o.FAutoRecon);
        SumOptionsChanged(true);
        // Must follow SumOptionsChanged, which overwrites this field with the default format for
        // the two boxes.
        SumFileNameFormatTxt->setText(ShowBytes(o.FSumFileNameFormat));
        groupsSizeSE->setValue(o.FGroupsSize);
        rootLengthSE->setValue(o.FRootLength);
        SetConstantsOpen(o.FIncludeConstants);
        LayOutColumn();
    }
    // A record without window controls leaves these fields and menu choices as they are.
    if (const std::optional<TWindowControls>& c = run.FWindow) {
        ShiftTxt->setText(ShowBytes(c->FShiftTo));
        CutFirstTxt->setText(ShowBytes(c->FLeadingChannels));
        ShiftCB->setChecked(c->FShiftAll);
        CutCB->setChecked(c->FRemoveAll);
        // As if chosen in the menu: the choice is shown in its tool tip and kept.
        const std::optional<TAlignment> alignment = AlignmentByName(c->FAlignment);
        // A name that AlignmentByName does not know triggers nothing, so the present choice stays.
        if (alignment) (*alignment == TAlignment::Template ? AlignTemplateAct : AlignParabolaAct)->trigger();
        if (const std::optional<TShiftMode> mode = ShiftModeByName(c->FShiftMode))
            (*mode == TShiftMode::Conserve  ? ShiftConserveAct
             : *mode == TShiftMode::Integer ? ShiftIntegerAct
                                            : ShiftFirstOrderAct)->trigger();
    }
    TReplayNotices events(this, FPrompts);
    // The exception is held back so that the lines below can bring the list, fit width, undo state
    // and checks in step with whatever the session holds after a partial replay. It is rethrown at
    // the very end.
    std::exception_ptr failure;
    try {
        ReplayOperations(run, *FSession, events);
    } catch (...) {
        failure = std::current_exception();
    }
    RememberOpenedPlaces();  // the spectra of the session, numbered as they now stand
    ListSpectra(FSession->Empty() ? -1 : 0);
    {
        // Without the blocker the valueChanged handler would set the width on the session again
        // and store it as the user's own choice.
        const QSignalBlocker blocker(FitWidthSE);
        FitWidthSE->setValue(FSession->FitWidthNow());
    }
    ShowUndoState();
    UpdateChecks(true);
    RefreshControls();
    if (failure) std::rethrow_exception(failure);
}

}  // namespace corvalen::ui
