// The commands of the main window: open, shift, trim, undo and redo, save, help and quit. Each
// reads its controls, calls the session and refreshes.
#include "ui/TForm1.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QSettings>
#include <QUrl>
#include <QDate>
#include <QDir>
#include <QFocusEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStyle>
#include <QTime>
#include <QToolButton>
#include <QVBoxLayout>
#include <QSettings>
#include <algorithm>
#include <ctime>
#include <exception>
#include <limits>
#include <thread>

#include "core/CorvalenError.h"
#include "core/FileWorkers.h"
#include "core/Numbers.h"
#include "core/Processing.h"
#include "core/TNumerics.h"
#include "output/Calibrations.h"
#include "output/OutputFile.h"
#include "output/SaveRun.h"
#include "output/Templates.h"
#include "record/Sha256.h"
#include "ui/PlotView.h"
#include "ui/Prompts.h"
#include "ui/TBinaryWizard.h"
#include "ui/TForm2.h"
#include "ui/THelpWindow.h"
#include "ui/TextBytes.h"
#include "ui/TWindowSettings.h"

namespace corvalen::ui {

namespace {

// The length question of saving, asked through the window's prompts.
class LengthQuestion : public TLengthQuestion {
public:
    LengthQuestion(QWidget* window, Prompts& prompts) : FWindow(window), FPrompts(prompts) {}
    // The second argument is left unused because the text already carries the question. Yes and No
    // pass through, and whatever else the prompt returns counts as Cancel, so an unclear answer
    // never resizes a spectrum.
    TResizeAnswer AskResize(const std::string& text, std::size_t) override {
        switch (FPrompts.YesNoCancel(FWindow, QString::fromLatin1(msg::CorvalenCaption),
                                     ShowBytes(text), PromptIcon::Question)) {
            case PromptAnswer::Yes: return TResizeAnswer::Yes;
            case PromptAnswer::No: return TResizeAnswer::No;
            default: return TResizeAnswer::Cancel;
        }
    }

private:
    QWidget* FWindow;
    Prompts& FPrompts;
};

// The existing-file question, asked through the window's prompts.
class OverwriteQuestion : public TOverwriteQuestion {
public:
    OverwriteQuestion(QWidget* window, Prompts& prompts) : FWindow(window), FPrompts(prompts) {}
    // Passes the two "to all" answers on as they are and remembers nothing between calls, so
    // applying them to later files is the caller's part. Cancel leaves the switch and shares the
    // final return with values outside the enumeration.
    OverwriteAnswer AskReplace(const std::string& path) override {
        switch (FPrompts.ConfirmReplace(FWindow, PathText(path))) {
            case PromptAnswer::Yes: return OverwriteAnswer::Yes;
            case PromptAnswer::No: return OverwriteAnswer::No;
            case PromptAnswer::NoToAll: return OverwriteAnswer::NoToAll;
            case PromptAnswer::YesToAll: return OverwriteAnswer::YesToAll;
            case PromptAnswer::Cancel: break;
        }
        return OverwriteAnswer::Cancel;
    }

private:
    QWidget* FWindow;
    Prompts& FPrompts;
};

// Dropped local files, in the order given; empty when anything else is among them (a folder, a
// remote address, text).
QStringList DroppedFiles(const QMimeData* data) {
    QStringList files;
    if (data == nullptr || !data->hasUrls()) return files;
    for (const QUrl& url : data->urls()) {
        const QString path = url.toLocalFile();
        // toLocalFile() is empty for an address that is not a local file. One such entry, or one
        // folder, empties the whole result: two spectra dropped with a folder give no files rather
        // than two.
        if (path.isEmpty() || QFileInfo(path).isDir()) return {};
        files << path;
    }
    return files;
}

QString FormatDisplayName(TFormat format) {
    // There is no default label, so a compiler that warns about unhandled enumerators can name a
    // format added later; until it has a case here its name is empty.
    switch (format) {
        case TFormat::LT: return QStringLiteral("LT");
        case TFormat::Spe: return QStringLiteral("Spe");
        case TFormat::Chn: return QStringLiteral("Chn");
        case TFormat::Mca: return QStringLiteral("Mca");
        case TFormat::TwoColumn: return QStringLiteral("Two-column");
        case TFormat::Binary: return QStringLiteral("Binary");
    }
    return QString();
}

int ClampToInt(std::int64_t value) {
    // A plain cast could turn a large channel number into a negative one. With a 32-bit int,
    // 3000000000 becomes 2147483647 here.
    return int(std::clamp<std::int64_t>(value, std::numeric_limits<int>::min(),
                                        std::numeric_limits<int>::max()));
}

// A spin edit reads as the whole number its text holds; one that holds none reads as the
// minimum of its range.
int SpinEditValue(const QSpinBox* edit) {
    // While the text is empty or unfinished, value() still returns the last valid number, so
    // without this test a cleared field would act with a number the user no longer sees.
    return edit->hasAcceptableInput() ? edit->value() : edit->minimum();
}

}  // namespace

// What the session reports while it works: the notices in message boxes, the progress in the
// progress window of the command, when it has one.
class TForm1::TWindowEvents final : public TSessionEvents {
public:
    // progress may be null, as in TrimSpectra, which shows no progress window; the three progress
    // methods then do nothing while the notices still appear. The object holds plain references
    // and must not outlive the command that creates it.
    TWindowEvents(TForm1& window, TForm2* progress) : FWindow(window), FProgress(progress) {}
    void BinaryFileFailed(const std::string&, const std::string& text) override {
        FWindow.FPrompts.Message(&FWindow, QString::fromLatin1(msg::CorvalenCaption),
                                 QString::fromLatin1(text), PromptIcon::Error);
    }
    void FarVertex(const TSpectrum&, const std::string& text) override {
        FWindow.FPrompts.Message(&FWindow, ApplicationTitle(), ShowBytes(text), PromptIcon::None);
    }
    void Started(std::size_t count) override {
        if (FProgress) FProgress->Start(int(count));
    }
    void Step(std::size_t done) override {
        if (FProgress) FProgress->Step(int(done));
    }
    void Idle() override {
        if (FProgress) FProgress->Idle();
    }

private:
    TForm1& FWindow;
    TForm2* FProgress;
};

QString SpectrumInfoLine(const TSpectrum& spectrum) {
    const TMeasurement& m = spectrum.FMeasurement;
    const std::size_t channels = ChannelCount(spectrum.FData);
    QStringList parts;
    parts << FormatDisplayName(m.FFormat);
    parts << QStringLiteral("%1 %2").arg(channels).arg(channels == 1 ? QStringLiteral("channel")
                                                                     : QStringLiteral("channels"));
    // QString::number is locale-free: "." always.
    QString maximum = QStringLiteral("maximum ") + QString::number(spectrum.FMaxPosition, 'f', 2);
    // The position is shown even when it is judged faulty; the remark after it tells the user not
    // to rely on it.
    if (JudgeMaximum(spectrum.FMaxPosition, spectrum.FMaxSearch) != TMaximumFault::None)
        maximum += QStringLiteral(" (untrusted)");
    parts << maximum;
    // Twelve significant digits in 'g' style drop trailing zeros, so 16543.0 s reads "16543" and
    // 16543.25 s reads "16543.25". The part is left out when the file states no live time.
    if (m.FLiveTime) parts << QStringLiteral("live ") + QString::number(*m.FLiveTime, 'g', 12) + QStringLiteral(" s");
    // The length test keeps both substr calls inside the text. From "2017-04-25T12:54:31" the
    // first ten characters and the five from index 11 give "2017-04-25 12:54"; the separator at
    // index 10 is replaced by a space. A shorter text is not shown at all.
    if (m.FStart.size() >= 16)  // ISO 8601 date and time, shown to the minute
        parts << QString::fromStdString(m.FStart.substr(0, 10) + " " + m.FStart.substr(11, 5));
    return parts.join(QStringLiteral(" \u00b7 "));
}

QStringList TForm1::ChooseSpectrumFiles(const QString& caption) {
    // The caption doubles as the choice of filters: text equal to that of SpeedButton1 gets the
    // spectrum filters, anything else the binary ones. A caller must therefore pass the button's
    // text as it stands, not a wording of its own.
    const QString filters = caption == SpeedButton1->text() ? SpectrumFileFilters() : BinaryFileFilters();
    const QStringList files = FPrompts.OpenFiles(this, caption, filters, FStore->LastFolder());
    FStore->RememberFolderOf(files);
    return files;
}

void TForm1::OpenDroppedSpectra(const QStringList& files) {
    FStore->RememberFolderOf(files);
    // OpenSpectra looks at this pointer in place of asking with the dialog. It points into the
    // caller's list, so it has to be cleared on the normal and on the failing path; left set, the
    // next "Open spectra" would skip its dialog and read a list that may be gone.
    FDroppedFiles = &files;
    try {
        OpenSpectra(TFileKind::Text);
    } catch (...) {
        FDroppedFiles = nullptr;
        throw;
    }
    FDroppedFiles = nullptr;
}

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
    if (!CommandRunning() && !DroppedFiles(event->mimeData()).isEmpty())
        event->acceptProposedAction();
    else
        event->ignore();
}

void TForm1::dropEvent(QDropEvent* event) {
    const QStringList files = DroppedFiles(event->mimeData());
    // A drop while a command runs (in a dialog or the progress window of it) is refused.
    if (CommandRunning() || files.isEmpty()) {
        event->ignore();
        return;
    }
    // Accepting tells the source that the drop was taken, not that the files could be read; errors
    // in reading them come later, through the guard.
    event->acceptProposedAction();
    // The guard runs the handler before it returns, so capturing the local list by reference is
    // sound. It also raises the running count, which makes further drops be refused until this
    // open has ended.
    Guard([this, &files] { OpenDroppedSpectra(files); });
}

// Runs in three stages: read the files while holding back any error, close the progress window and
// refresh, then report the error or fill in the suggested range. An empty choice of files changes
// neither the list nor the session, but still passes through the closing and the refresh.
void TForm1::OpenSpectra(TFileKind kind) {
    const bool text = kind == TFileKind::Text;
    auto* progress = new TForm2(this);
    bool suggestionDue = false;
    std::exception_ptr failure;
    try {
        const QString caption = text ? SpeedButton1->text() : SpeedButton3->text();
        const QStringList files = FDroppedFiles != nullptr ? *FDroppedFiles : ChooseSpectrumFiles(caption);
        if (!files.isEmpty()) {
            // The old entries go before the session starts to read, because entry i must stand for
            // the session's spectrum i and that no longer holds while the session's list is being
            // replaced.
            Spectra->clear();
            // The first field marks a binary read. The two byte counts stay 0 for text files and
            // are filled from the wizard for binary ones, once for the whole batch.
            TReadRecord read{!text, 0, 0};
            if (!text) {
                TBinaryWizard wizard(this, FPrompts);
                FPrompts.RunDialog(wizard);
                read.FLeadingBytes = wizard.LeadingBytes();
                read.FTrailingBytes = wizard.TrailingBytes();
            }
            std::vector<std::string> paths;
            paths.reserve(std::size_t(files.size()));
            for (const QString& file : files) paths.push_back(PathBytes(file));
            TWindowEvents events(*this, progress);
            try {
                FSession->Open(paths, read, writeRecordCB->isChecked(), events);
            } catch (...) {
                // The places are taken anew on failure too, so that they belong to the spectra now
                // in the session and not to those of the open before.
                RememberOpenedPlaces();
                // The spectra read before the failure stay listed, none selected.
                ListSpectra(-1);
                ShowUndoState();
                throw;
            }
            RememberOpenedPlaces();
            ListSpectra(0);
            ShowUndoState();
            FormatChange(TFormatTarget::NewFileName);
            if (IncludeConstantsCB->isChecked()) FormatChange(TFormatTarget::Title);
            // Only a binary open gets a suggested range, and the test for an empty session keeps
            // the index Count() - 1 used for it below from wrapping around.
            suggestionDue = !text && !FSession->Empty();
        }
    } catch (...) {
        // The error is kept rather than left to fly, so that the progress window is closed and the
        // display matches the session before the message appears.
        failure = std::current_exception();
    }
    progress->Finish();
    // Deletion waits for the event loop, so events still queued for the progress window do not
    // meet a deleted object.
    progress->deleteLater();
    if (failure) {
        // The refresh still runs; the error that stopped the command is the one reported.
        try {
            RefreshControls();
        } catch (...) {
        }
        std::rethrow_exception(failure);
    }
    RefreshControls();
    if (suggestionDue) {
        // The last spectrum opened serves as the sample for the batch. The suggestion only fills
        // the two fields of the cut group; no channel is removed until the user presses a button
        // there. The spin box further limits the value to its own range.
        const TChannelRange range = SuggestChannelRange(FSession->At(FSession->Count() - 1).FData);
        CutFirstTxt->setText(QString::number(range.FFirstChannel));
        CutLastSE->setValue(ClampToInt(range.FLastChannel));
    }
}

void TForm1::ShiftSpectra() {
    auto* progress = new TForm2(this);
    // Called on the success path and on the failure path, in both cases exactly once; a path
    // without it would leave the progress window open.
    const auto finish = [progress] {
        progress->Finish();
        progress->deleteLater();
    };
    try {
        progress->Start(int(FSession->Count()));
        // Read inside the try block, since text that is no whole number throws and the progress
        // window is already open by then.
        const std::int32_t channel = StrToInt(TextBytes(ShiftTxt->text()));
        // An empty optional means all spectra, so "none selected" must not turn into it. With the
        // box off and no selection the index is Count(), one past the end: with 5 spectra it is 5,
        // which names none of the entries 0 to 4.
        const std::optional<std::size_t> current =
            ShiftCB->isChecked() ? std::nullopt : std::optional<std::size_t>(CurrentIndex().value_or(FSession->Count()));
        TWindowEvents events(*this, progress);
        // How each spectrum is shifted under the Shift group's choices, in list order.
        std::vector<TShiftHow> hows;
        // With the parabola and the first-order shift the list stays empty. Otherwise it gets an
        // entry for each loaded spectrum, even when just the current one is to be shifted, so that
        // position i in it always matches spectrum i. ShiftHowFor may throw the alignment's
        // refusal, which ends the command before the session is called.
        if (Alignment() != TAlignment::Parabola || ShiftMode() != TShiftMode::FirstOrder)
            for (const TSpectrum* spectrum : FSession->List()) hows.push_back(ShiftHowFor(*spectrum));
        FSession->Shift(channel, current, events, hows, Alignment(), ShiftMode());
        ShowUndoState();
        UpdateChecks(true);
        RefreshControls();
    } catch (...) {
        // Nothing was shifted; the display is not refreshed.
        finish();
        UpdateChecks(true);
        throw;
    }
    finish();
}

void TForm1::TrimSpectra(std::uint8_t mode) {
    // The two modes read differently: the leading count is free text and throws when it is no
    // whole number, while the other comes from a spin box and falls back to the minimum of its
    // range.
    const std::int32_t n = mode == 0 ? StrToInt(TextBytes(CutFirstTxt->text())) : SpinEditValue(CutLastSE);
    // As in ShiftSpectra, an index one past the end stands for "none selected", so that a missing
    // selection is not taken for all spectra.
    const std::optional<std::size_t> current =
        CutCB->isChecked() ? std::nullopt : std::optional<std::size_t>(CurrentIndex().value_or(FSession->Count()));
    TWindowEvents events(*this, nullptr);
    try {
        FSession->RemoveChannels(mode, n, current, events);
    } catch (...) {
        UpdateChecks(true);
        throw;
    }
    ShowUndoState();
    UpdateChecks(true);
    RefreshControls();
}

void TForm1::RebinSpectra() {
    const std::int32_t factor = SpinEditValue(BinFactorSE);
    // A factor of 1 would leave the data as they are, so it returns before the session is asked
    // and adds no step to the undo history.
    if (factor == 1) return;
    const std::optional<std::size_t> current =
        CutCB->isChecked() ? std::nullopt : CurrentIndex();
    // Here a missing selection ends the command quietly. Without this line the empty optional
    // would reach the session and mean every spectrum.
    if (!CutCB->isChecked() && !current) return;
    std::vector<std::string> notices;
    try {
        notices = FSession->Rebin(factor, current);
    } catch (...) {
        // Unlike after a failed shift or trim, the whole display is refreshed as well before the
        // error goes on.
        UpdateChecks(true);
        RefreshControls();
        throw;
    }
    ShowUndoState();
    UpdateChecks(true);
    RefreshControls();
    // The channels left over at the end, which fill no bin, are said.
    if (!notices.empty()) {
        std::string text = notices.front();
        // The first notice is shown in full and the rest are counted, so a large batch gives one
        // box: four notices end in "(and 3 more spectra)".
        if (notices.size() > 1) text += "\r(and " + std::to_string(notices.size() - 1) + " more spectra)";
        FPrompts.Message(this, QString::fromLatin1(msg::CorvalenCaption), ShowBytes(text),
                         PromptIcon::Information);
    }
}

void TForm1::UndoOperation() {
    // With nothing to undo this returns without a refresh, so a caller need not ask CanUndo()
    // first.
    if (!FSession->CanUndo()) return;
    FSession->Undo();
    AfterUndo();
}

void TForm1::RedoOperation() {
    if (!FSession->CanRedo()) return;
    FSession->Redo();
    AfterUndo();
}

// After an undo or redo: the list (a drop taken back or done again), the fit width and the
// display as the session has them now.
void TForm1::AfterUndo() {
    // The index and the entry count must be read before ListSpectra rebuilds the list. If the
    // count differs from the session's, the old index may mean another spectrum, so the first is
    // selected: 5 entries against 7 spectra after a review is undone select entry 0. With equal
    // counts the selection stays.
    const int index = Spectra->currentIndex();
    if (int(FSession->Count()) != Spectra->count())
        ListSpectra(FSession->Empty() ? -1 : 0);
    else
        ListSpectra(index < 0 ? -1 : index);
    {
        // Without the blocker, setValue would emit valueChanged as if the user had set a new
        // width. As the signal is held back, the stored setting is updated directly below. This
        // comes before UpdateChecks, whose findings depend on the fit width.
        const QSignalBlocker blocker(FitWidthSE);
        FitWidthSE->setValue(FSession->FitWidthNow());
    }
    FStore->SetFitWidth(FSession->FitWidthNow());
    ShowUndoState();
    UpdateChecks(true);
    RefreshControls();
}

void TForm1::ShowUndoState() {
    // With a kind the tip reads "Undo shift (Ctrl+Z)"; without one just "Undo (Ctrl+Z)". The texts
    // follow the session's history, so each command that changes it calls ShowUndoState
    // afterwards.
    const auto tip = [](const char* verb, std::optional<TUndoKind> kind, const char* keys) {
        QString text = QString::fromLatin1(verb);
        if (kind) {
            switch (*kind) {
                case TUndoKind::Shift: text += QStringLiteral(" shift"); break;
                case TUndoKind::RemoveChannels: text += QStringLiteral(" channel removal"); break;
                case TUndoKind::Drop: text += QStringLiteral(" review"); break;
                case TUndoKind::FitWidthChange: text += QStringLiteral(" fit width"); break;
                case TUndoKind::Rebin: text += QStringLiteral(" rebinning"); break;
            }
        }
        return text + QStringLiteral(" (") + QString::fromLatin1(keys) + QStringLiteral(")");
    };
    undoBtn->setEnabled(FSession->CanUndo());
    redoBtn->setEnabled(FSession->CanRedo());
    undoBtn->setToolTip(tip("Undo", FSession->UndoKind(), "Ctrl+Z"));
    redoBtn->setToolTip(tip("Redo", FSession->RedoKind(), "Ctrl+Shift+Z"));
}

void TForm1::SaveSpectra(TSaveMode mode) {
    const QString caption = QString::fromLatin1(msg::CorvalenCaption);
    const std::vector<TSpectrum*> list = SpectraList();
    std::vector<std::size_t> lengths;
    // Taken before the length check, which may resize the spectra; RecordResize needs the lengths
    // from before, and they could not be recovered afterwards.
    for (const TSpectrum* spectrum : list) lengths.push_back(spectrum->FData.Length());
    // The checks speak before the length question, which is still asked.
    UpdateChecks(true);
    // A copy, because a resize below refreshes the window and may replace the session's findings.
    // The record is to hold those that stood when the save began.
    const std::vector<TFinding> told = FSession->Findings();
    LengthQuestion lengthQuestion(this, FPrompts);
    switch (CheckSpectraLengths(list, lengthQuestion)) {
        case TLengthCheck::NoSpectra:
            FPrompts.Message(this, caption, QString::fromLatin1(msg::NoSpectraToSave), PromptIcon::Warning);
            return;
        case TLengthCheck::Aborted:
            FPrompts.Message(this, caption, QString::fromLatin1(msg::SavingAborted), PromptIcon::Information);
            return;
        case TLengthCheck::Resized:
            FSession->RecordResize(lengths);
            RefreshControls();
            break;
        case TLengthCheck::Equal:
        case TLengthCheck::Kept:
            break;
    }
    const std::optional<QString> directory = FPrompts.ChooseDirectory(this, QDir::currentPath());
    // Leaving here writes no file, but a resize accepted above remains in the session.
    if (!directory) return;
    SaveCalibrations();
    OverwriteQuestion overwrite(this, FPrompts);
    TSaveReport report;
    const bool sums = mode == TSaveMode::Sums;
    const std::string folder = PathBytes(*directory);
    // Read once, so that the files and the record of the save describe the same settings.
    const TOutputSettings settings = OutputSettings();
    // Counts rounded to integers (palsfit, melt) are told once the files are written.
    const auto tellRounding = [&] {
        if (const std::string finding = RoundingFinding(report); !finding.empty())
            FPrompts.Message(this, caption, ShowBytes(finding), PromptIcon::Information);
    };
    if (!writeRecordCB->isChecked()) {
        try {
            SaveSpectraFiles(list, mode, folder, settings, overwrite, report);
        } catch (...) {
            // The report is filled while the files are written, so after a failure it still tells
            // which ones were done. It is shown before the error goes on.
            ShowSaveStatus(report, folder, {});
            throw;
        }
        ShowSaveStatus(report, folder, {});
        tellRounding();
        return;
    }
    TSessionRecord& record = FSession->Record();
    // Entered before the writing starts, so the session's record holds the step even if the save
    // then fails.
    record.SaveStep(sums, folder);
    std::vector<std::string> hashes;
    const TFileObserver observer = [&](const TFileEvent& e, std::string_view content) {
        // Files that were not written get an empty hash instead of being passed over, which keeps
        // the hashes in step with the file events handed to SaveRecord beside them.
        hashes.push_back(e.FStatus == TFileStatus::Written ? Sha256Hex(content) : std::string());
    };
    std::exception_ptr failure;
    std::optional<TRecordError> error;
    try {
        SaveSpectraFiles(list, mode, folder, settings, overwrite, report, observer);
    } catch (const std::exception& e) {
        failure = std::current_exception();
        std::string file = folder;
        // The error is tied to the file whose event came last if that one failed, and otherwise to
        // the folder, as when the save stops before any file is begun.
        if (!report.FEvents.empty() && report.FEvents.back().FStatus == TFileStatus::Failed)
            file = report.FEvents.back().FPath;
        error = TRecordError{file, e.what()};
    }
    TJson recorded = WindowSaveSettingsRecord(
        settings, sums, folder, FSession->FitWidthNow());
    // In list order, like the spectra themselves, so that a finding can be matched with its input
    // by position.
    std::vector<std::string> inputPaths;
    for (const TSpectrum* spectrum : list) inputPaths.push_back(record.InputPath(spectrum));
    TJson checks = TJson::array();
    for (const auto& f : told) checks.push_back(CheckRecord(f, "save", inputPaths));
    // One moment serves both the record's text and the local time handed over for its file, so the
    // two cannot differ.
    const auto now = std::chrono::system_clock::now();
    const std::string text = record.SaveRecord(std::move(recorded), list, sums, report.FEvents,
                                               hashes, error, now, checks);
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    // localtime_r fills the caller's own structure, where localtime would use a buffer shared by
    // the whole process.
    localtime_r(&seconds, &local);
    try {
        ShowSaveStatus(report, folder, WriteNewRecordFile(folder, local, text));
    } catch (const std::exception& e) {
        ShowSaveStatus(report, folder, {});
        // The save's own error comes first; the record's is told when the files are safe.
        if (!failure)
            throw CorvalenError("The record could not be written into \"" + folder + "\": " +
                                e.what());
    }
    // Rethrown only now, so that a failed save also leaves its record and its status line. The
    // rounding notice after it is reached only when the save succeeded.
    if (failure) std::rethrow_exception(failure);
    tellRounding();
}

void TForm1::ShowHelp() {
    // Created at the first call and kept for later ones; as a child of this window it is deleted
    // with it. Showing a window that is already open does not bring it to the front, hence the two
    // calls after show().
    if (!FHelp) FHelp = new THelpWindow(this);
    FHelp->show();
    FHelp->raise();
    FHelp->activateWindow();
}

// Goes through closeEvent, just as closing the window by its frame does.
void TForm1::Quit() { close(); }

}  // namespace corvalen::ui
