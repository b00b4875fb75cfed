#pragma once
// The main window: a tool bar with the commands, a scrolling column of option groups on the
// left, and on the right the list of loaded spectra, the preview of the current spectrum's
// output file and its chart.
//
// The loaded spectra belong to the window's session (session/TSession.h), which keeps them in
// list order, runs every operation on them and records it; the drop-down list `Spectra` shows
// one entry per spectrum, entry i standing for the session's spectrum i, with the spectrum's
// name as its text. The current spectrum is the selected entry (Spectra->currentIndex(), -1
// when none is selected). The commands read their controls, call the session and refresh:
//   SpectraEntries()     the entries (display text and spectrum) in list order;
//   TakeSpectra(kept)    replaces the list by `kept` (entries of SpectraEntries, in the order
//                        given) through the session, which keeps the others for undo, and
//                        selects the first entry; it does not refresh;
//   RefreshControls()    redraws chart, preview and labels from the current spectrum.
// So "Show maxima", on OK: TakeSpectra(returned entries); RefreshControls().
// Selecting an entry from code (Spectra->setCurrentIndex) does not refresh by itself.
//
// Every handler runs inside the one error guard (ErrorGuard.h) when it is called by its
// control; called directly (from code or tests) it throws like the layers below it. While a
// guarded handler runs (CommandRunning()), files dropped on the window are refused; otherwise
// they open as "Open spectra" opens the files chosen in its dialog.
#include <QString>
#include <QStringList>
#include <QWidget>
#include <chrono>
#include <functional>
#include <unordered_map>
#include <memory>
#include <optional>
#include <vector>

#include "core/Alignment.h"
#include "core/Checks.h"
#include "core/Processing.h"
#include "core/TSpectrum.h"
#include "output/OutputSettings.h"
#include "output/SaveRun.h"
#include "output/Templates.h"
#include "record/SessionRecord.h"
#include "session/TSession.h"
#include "ui/TMaxiEntry.h"

class QCheckBox;
class QComboBox;
class QDragEnterEvent;
class QDropEvent;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QSpinBox;
class QSplitter;
class QAction;
class QToolButton;
class QAbstractButton;

namespace corvalen {
struct TSaveReport;
}

namespace corvalen::ui {

class Prompts;
class PlotView;
class TSpectrumChart;
class THelpWindow;
class TWindowSettings;

// One entry of the spectra list.
using TSpectraEntry = TMaxiEntry;

class TForm1 : public QWidget {
    Q_OBJECT
public:
    // prompts answers every question and file choice; calibrationsPath is the file of the
    // calibration list ("calibrations.res"). Runs FormCreate.
    TForm1(Prompts& prompts, QString calibrationsPath, QWidget* parent = nullptr);
    // Runs FormDestroy.
    ~TForm1() override;

    // Start-up and shutdown.
    void FormCreate();
    void FormShow();
    void FormDestroy();

    // Keeping the window consistent.
    void RefreshControls();
    void IncludeConstantsCBClick();
    // "Groups" (groupsBox) or "Recognize names" was clicked: the sum template follows both,
    // and "Groups" shows or hides the size and the name recognition.
    void SumOptionsChanged(bool groupsBox);

    // Commands (TForm1Commands.cpp): each reads its controls, calls the session and refreshes.
    // "Open spectra" (Text) and "Open binaries" (Binary).
    void OpenSpectra(TFileKind kind);
    // "Open spectra" with these files in place of the dialog's choice (files dropped on the
    // window).
    void OpenDroppedSpectra(const QStringList& files);
    bool CommandRunning() const { return FCommandsRunning > 0; }
    void ShiftSpectra();  // "Shift to channel"
    // "Remove" (mode 0: leading channels) and "Narrow to" (mode 1).
    void TrimSpectra(std::uint8_t mode);
    // "Rebin": "Bin factor" adjacent channels summed into one, in every spectrum or the current.
    void RebinSpectra();
    void SaveSpectra(TSaveMode mode);  // "Save spectra", "Save sums"
    void ShowMaxima();  // "Show maxima" (ShowMaxima.cpp)
    // Files named on the command line, opened as "Open spectra" opens the files chosen
    // (relative names from the current folder); nothing for none (WindowHabits.cpp).
    void OpenCommandLineFiles(const QStringList& files);
    // Whether the option column stands in two columns (a low window with room beside).
    bool ColumnInTwo() const;
    // Where a click on the save's status line goes (tests); by default the desktop opens it.
    void SetFolderOpener(std::function<void(const QString&)> open) { FOpenFolder = std::move(open); }
    void UndoOperation();  // "Undo" (Ctrl+Z)
    void RedoOperation();  // "Redo" (Ctrl+Shift+Z)
    // "Save session": the session's record into a file of the user's choice; "Open session"
    // (Ctrl+Shift+O): reads its inputs again, checks them against their SHA-256 and replays
    // its operations with the window's settings of that session (SessionFile.cpp).
    void SaveSession();
    void OpenSession();
    void OpenSessionFile(const QString& path);
    void ShowHelp();  // "Help"
    void Quit();      // "Quit"

    // Templates.
    void FormatChange(TFormatTarget target);
    void InsertFormatToken(QAbstractButton* button);

    // The calibration list.
    void LoadCalibrations();
    void SaveCalibrations();

    // The spectra list (see the top of this file).
    std::vector<TSpectraEntry> SpectraEntries() const;
    void TakeSpectra(const std::vector<TSpectraEntry>& kept);
    std::vector<TSpectrum*> SpectraList() const;
    TSpectrum& CurrentSpectrum() const;  // throws when no entry is selected

    // The fields that the output layer reads, as they stand now.
    TOutputSettings OutputSettings() const;

    // The checks (core/Checks.h) over the loaded spectra, shown by the "Checks" line under the
    // chart and its list. The spectra are measured anew with remeasure, or when the list holds
    // other spectra than last time; the findings follow the settings as they stand now (fit
    // width, constants). Called after every open, shift, trim and review (through
    // RefreshControls) and before a save.
    void UpdateChecks(bool remeasure);
    TCheckSettings CheckSettings() const;
    const std::vector<TFinding>& Findings() const { return FSession->Findings(); }

    TSession& Session() const { return *FSession; }
    TNumerics& Numerics() const { return FSession->Numerics(); }

    // Alignment (Alignment.cpp): the choices of the Shift group, and the template time zeros
    // of the loaded spectra in list order, aligned anew when the list or a spectrum's data
    // changed since. Throws the alignment's refusal (TAlignmentRefusal).
    TAlignment Alignment() const;
    TShiftMode ShiftMode() const;
    const TTemplateAlignment& TemplateAlignment();
    // How the shift treats a spectrum under the choices: its mode, and with template alignment
    // its time zero plus the batch's offset.
    TShiftHow ShiftHowFor(const TSpectrum& spectrum);

    // The number of threads that open, shift and trim the spectra (every core by default).
    unsigned Jobs() const { return FSession->Jobs(); }
    void SetJobs(unsigned jobs) { FSession->SetJobs(jobs); }
    Prompts& WindowPrompts() const { return FPrompts; }
    const QString& CalibrationsPath() const { return FCalibrationsPath; }

    // Runs handler inside the error guard of this window.
    template <typename Handler>
    void Guard(Handler&& handler);

    // Tool bar.
    QToolButton* SpeedButton1 = nullptr;  // "Open spectra"
    QToolButton* SpeedButton3 = nullptr;  // "Open binaries"
    QToolButton* saveModifiedBtn = nullptr;
    QToolButton* saveSumsBtn = nullptr;
    QToolButton* showMaxButton = nullptr;
    QToolButton* undoBtn = nullptr;         // "Undo"
    QToolButton* redoBtn = nullptr;         // "Redo"
    QToolButton* saveSessionBtn = nullptr;  // "Save session"
    QToolButton* openSessionBtn = nullptr;  // "Open session"
    QToolButton* SpeedButton5 = nullptr;  // "Help"
    QToolButton* SpeedButton4 = nullptr;  // "Quit"

    // Left column.
    QScrollArea* ScrollBox1 = nullptr;
    QGroupBox* ShiftGB = nullptr;
    QLabel* Memo1 = nullptr;
    QLineEdit* ShiftTxt = nullptr;
    QPushButton* Button1 = nullptr;
    QCheckBox* ShiftCB = nullptr;
    QSpinBox* FitWidthSE = nullptr;  // the fit width of every maximum search and shift
    // The menu of the Shift group's "Alignment" and "Shift mode" choices (Alignment.cpp), kept
    // between runs.
    QToolButton* ShiftOptionsBtn = nullptr;
    QAction* AlignParabolaAct = nullptr;
    QAction* AlignTemplateAct = nullptr;
    QAction* ShiftFirstOrderAct = nullptr;
    QAction* ShiftConserveAct = nullptr;
    QAction* ShiftIntegerAct = nullptr;

    QGroupBox* CutGB = nullptr;
    QLabel* Memo2 = nullptr;
    QLineEdit* CutFirstTxt = nullptr;
    QPushButton* Button2 = nullptr;
    QSpinBox* CutLastSE = nullptr;
    QPushButton* Button7 = nullptr;
    QCheckBox* CutCB = nullptr;
    QSpinBox* BinFactorSE = nullptr;    // "Bin factor": channels summed into one by "Rebin"
    QPushButton* RebinBtn = nullptr;

    QGroupBox* addingOptsGroup = nullptr;
    QCheckBox* sumGroupsCB = nullptr;
    QCheckBox* autoReconCB = nullptr;
    QFrame* groupsSizePanel = nullptr;
    QSpinBox* groupsSizeSE = nullptr;
    QFrame* rootLengthPanel = nullptr;
    QSpinBox* rootLengthSE = nullptr;
    QLineEdit* SumFileNameFormatTxt = nullptr;
    QPushButton* Button8 = nullptr;
    QPushButton* Button9 = nullptr;

    QGroupBox* ConstantsGB = nullptr;
    QCheckBox* IncludeConstantsCB = nullptr;
    QGroupBox* KeyValueGB = nullptr;
    QLineEdit* KeyInitTxt = nullptr;
    QLineEdit* KeyStepTxt = nullptr;
    QCheckBox* keysByOpenedCB = nullptr;  // "Key values by the order opened" (KeyOrder.cpp)
    QGroupBox* TitleGB = nullptr;
    QLabel* currentTitleLbl = nullptr;
    QLineEdit* TitleFormatTxt = nullptr;
    QPushButton* KeyValueButton = nullptr;
    QPushButton* NameButton = nullptr;
    QPushButton* TitleButton = nullptr;
    QPushButton* DateButton = nullptr;
    QPushButton* TimeButton = nullptr;
    QPushButton* Button5 = nullptr;
    QGroupBox* OtherConstantsGB = nullptr;
    QLineEdit* FwhmTxt = nullptr;
    QComboBox* calibrationCB = nullptr;
    QCheckBox* constantsFromInputCB = nullptr;  // "Take the calibration and FWHM from each file"

    QGroupBox* NewFileGB = nullptr;
    QLabel* currentFileNameLbl = nullptr;
    QLineEdit* FileNameFormatTxt = nullptr;
    QPushButton* Button3 = nullptr;
    QPushButton* Button4 = nullptr;
    QPushButton* Button6 = nullptr;
    QCheckBox* writeRecordCB = nullptr;  // each save writes a record beside its files
    QComboBox* WriteAsCB = nullptr;      // "Write as": the kind of file a save writes, kept

    // What the window did since the latest open, for the records of its saves.
    const TSessionRecord& SessionRecord() const { return FSession->Record(); }

    // Right side.
    QComboBox* Spectra = nullptr;
    QLabel* spectrumInfoLbl = nullptr;  // what the file says of the current spectrum
    QPlainTextEdit* Memo3 = nullptr;
    PlotView* Chart1 = nullptr;
    TSpectrumChart* ChartBar = nullptr;  // the readout, "Log counts" and "Time axis" under Chart1
    QSplitter* RightSplitter = nullptr;  // list and preview above, the chart below
    QLabel* saveStatusLbl = nullptr;     // what the latest save wrote, with its folder
    QToolButton* ChecksBtn = nullptr;   // "Checks: ..."; opens and closes ChecksList
    QListWidget* ChecksList = nullptr;  // the findings, over the lower part of the chart

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    class TWindowEvents;

    // The layout of the controls (TForm1Layout.cpp).
    void BuildWindow();
    void BuildToolBar(QWidget* bar);
    QWidget* BuildLeftColumn();
    QWidget* BuildRightSide();
    void LayOutColumn();
    // "Constants and Title" at its full height or folded to its check box.
    void SetConstantsOpen(bool open);

    void WireHandlers();
    // The list `Spectra` anew from the session's spectra; selects index (none: -1).
    void ListSpectra(int index);
    void ShowPreview(const std::vector<std::string>& lines);
    // The open dialog, in the folder of the files opened last; remembers the folder chosen.
    QStringList ChooseSpectrumFiles(const QString& caption);
    std::optional<std::size_t> CurrentIndex() const;
    void ShowChecks();
    // WindowHabits.cpp
    void InstallShortcuts();
    void SetStartingGeometry();
    void RestoreWindowState();
    void StoreWindowState();
    void FlowColumn();
    void ShowSaveStatus(const TSaveReport& report, const std::string& folder,
                        const std::string& recordPath);
    void OpenSavedFolder(const QString& link);
    // KeyOrder.cpp: each spectrum's place when it was opened, kept across the review's drops.
    void BuildKeyOrderBox();
    void KeysByOpenedClick();
    void RememberOpenedPlaces();
    std::vector<std::size_t> OpenedPlaces() const;
    std::optional<TFinding> MovedKeyFinding() const;
    // The chart of the current spectrum, with the fit of the width set now (ui/SpectrumChart).
    void RefreshChart();
    // The calibration typed (or chosen), when it is a number above 0.
    std::optional<double> TypedCalibration() const;
    void ShowUndoState();
    void AfterUndo();
    void PlaceChecksList();
    void BuildShiftOptions(QWidget* group);  // Alignment.cpp
    // " · time zero 2840.123 ± 0.012" for the file line under template alignment, or why there
    // is none; empty under the parabola.
    QString TimeZeroText(const TSpectrum& spectrum);

    Prompts& FPrompts;
    QString FCalibrationsPath;
    std::unique_ptr<TSession> FSession;
    std::unique_ptr<TWindowSettings> FStore;
    QWidget* FColumn = nullptr;  // the scroll box's content
    QWidget* FToolBar = nullptr;
    int FToolBarWideWidth = 0;   // the tool bar's width with icons
    THelpWindow* FHelp = nullptr;
    bool FShown = false;
    bool FDestroyed = false;
    int FCommandsRunning = 0;                    // guarded handlers on the stack
    const QStringList* FDroppedFiles = nullptr;  // OpenSpectra takes these, not the dialog's
    std::function<void(const QString&)> FOpenFolder;
    std::unordered_map<const TSpectrum*, std::size_t> FOpenedAt;  // place when opened, from 0
    // The template alignment and the spectra (with their data's stamps) it belongs to.
    std::optional<TTemplateAlignment> FTemplate;
    std::vector<std::pair<const TSpectrum*, std::uint64_t>> FTemplateOf;
};

// The user's long time format as a plain clock time (the long time of a title).
QString LongTimeFormat();

// The line under the spectra list: format, channels, maximum position, and the live time and
// start when the file states them, e.g. "Chn · 16384 channels · maximum 2840.46 · live 16543 s ·
// 2017-04-25 12:54".
QString SpectrumInfoLine(const TSpectrum& spectrum);

// The filters of the open dialogs: every kind of spectrum, then each kind, then all files; and
// the binary open's.
QString SpectrumFileFilters();
QString BinaryFileFilters();

}  // namespace corvalen::ui

#include "ui/ErrorGuard.h"

template <typename Handler>
void corvalen::ui::TForm1::Guard(Handler&& handler) {
    ++FCommandsRunning;
    Guarded(this, FPrompts, std::forward<Handler>(handler));  // never throws
    --FCommandsRunning;
}
