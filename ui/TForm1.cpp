/*
 * Connects the controls of the main window to a session that owns the spectra. A user's action
 * runs a handler inside Guard, which changes the session or its titles, after which
 * RefreshControls redraws chart, preview, labels and checks from the session. Output settings have
 * no copy of their own: OutputSettings reads them from the controls each time. The index in the
 * Spectra combo serves as the index into the session, so both must hold the same spectra in the
 * same order, and ListSpectra refills the combo when the session's list changes. Calibrations are
 * loaded at the first show and saved on destruction.
 */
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

#include "core/Checks.h"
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
#include "ui/TSpectrumChart.h"
#include "ui/Prompts.h"
#include "ui/TBinaryWizard.h"
#include "ui/TForm2.h"
#include "ui/THelpWindow.h"
#include "ui/TWindowSettings.h"
#include "ui/TextBytes.h"
#include "session/Settings.h"
#include <QShortcut>
#include <QKeySequence>
namespace corvalen::ui {

namespace {

// A spin edit reads as the whole number its text holds; a text that holds none (an emptied
// field, which the tool bar's buttons do not put right since they take no focus) reads as the
// minimum of its range.
int SpinEditValue(const QSpinBox* edit) {
    return edit->hasAcceptableInput() ? edit->value() : edit->minimum();
}

// Copies the code units, so the result stays valid after the QString is gone.
std::u16string U16(const QString& text) {
    return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), std::size_t(text.size()));
}

}  // namespace


// hardware_concurrency may return 0 when the number is unknown, hence the minimum of 1. The order
// of the calls matters: the widgets must exist before WireHandlers connects them, and FormCreate
// relies on both.
TForm1::TForm1(Prompts& prompts, QString calibrationsPath, QWidget* parent)
    : QWidget(parent, Qt::Window),
      FPrompts(prompts),
      FCalibrationsPath(std::move(calibrationsPath)),
      FSession(std::make_unique<TSession>(std::max(1u, std::thread::hardware_concurrency()))),
      FStore(std::make_unique<TWindowSettings>()) {
    BuildWindow();
    WireHandlers();
    InstallShortcuts();
    RestoreWindowState();
    setAcceptDrops(true);
    FormCreate();
}

// FormDestroy can show a message box and write files; it runs inside Guard because an exception
// that leaves a destructor ends the program.
TForm1::~TForm1() {
    Guard([this] { FormDestroy(); });
}

void TForm1::WireHandlers() {
    // Each handler is copied into its connection and runs inside Guard. Since clicked is not
    // emitted by setChecked, code can set a check box without starting its handler.
    const auto click = [this](QAbstractButton* button, auto handler) {
        connect(button, &QAbstractButton::clicked, this, [this, handler] { Guard(handler); });
    };
    click(SpeedButton1, [this] { OpenSpectra(TFileKind::Text); });
    click(SpeedButton3, [this] { OpenSpectra(TFileKind::Binary); });
    click(saveModifiedBtn, [this] { SaveSpectra(TSaveMode::Spectra); });
    click(saveSumsBtn, [this] { SaveSpectra(TSaveMode::Sums); });
    // "Write a record" is on unless it was switched off before.
    writeRecordCB->setChecked(FStore->WriteRecord());
    connect(writeRecordCB, &QCheckBox::toggled, this, [this](bool on) { FStore->SetWriteRecord(on); });
    click(showMaxButton, [this] { ShowMaxima(); });
    click(undoBtn, [this] { UndoOperation(); });
    click(redoBtn, [this] { RedoOperation(); });
    click(saveSessionBtn, [this] { SaveSession(); });
    click(openSessionBtn, [this] { OpenSession(); });
    const auto key = [this](QKeySequence keys, auto handler) {
        auto* shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [this, handler] { Guard(handler); });
    };
    key(QKeySequence(Qt::CTRL | Qt::Key_Z), [this] { UndoOperation(); });
    key(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), [this] { RedoOperation(); });
    key(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O), [this] { OpenSession(); });
    click(SpeedButton5, [this] { ShowHelp(); });
    click(SpeedButton4, [this] { Quit(); });
    click(Button1, [this] { ShiftSpectra(); });
    click(Button2, [this] { TrimSpectra(0); });
    click(Button7, [this] { TrimSpectra(1); });
    click(RebinBtn, [this] { RebinSpectra(); });
    // "Write as" is the one chosen last; the preview shows the chosen kind.
    WriteAsCB->setCurrentIndex(static_cast<int>(FStore->WriteAs()));
    connect(WriteAsCB, &QComboBox::activated, this, [this](int) {
        FStore->SetWriteAs(static_cast<TWriteAs>(WriteAsCB->currentData().toInt()));
        Guard([this] { RefreshControls(); });
    });
    click(sumGroupsCB, [this] { SumOptionsChanged(true); });
    click(autoReconCB, [this] { SumOptionsChanged(false); });
    click(IncludeConstantsCB, [this] { IncludeConstantsCBClick(); });
    // "Take the calibration and FWHM from each file" is kept between runs.
    constantsFromInputCB->setChecked(OpenBinaryOptions()->value(QStringLiteral("constantsFromInput"), false).toBool());
    // A changed source of the constants can change both the findings and the preview, so both are
    // renewed at once.
    click(constantsFromInputCB, [this] {
        OpenBinaryOptions()->setValue(QStringLiteral("constantsFromInput"), constantsFromInputCB->isChecked());
        UpdateChecks(false);
        RefreshControls();
    });
    // One handler serves all token buttons; InsertFormatToken takes the token from the button's
    // caption and the target field from the group box it sits in.
    for (QPushButton* button : {Button8, Button9, KeyValueButton, NameButton, TitleButton, DateButton,
                                TimeButton, Button5, Button3, Button4, Button6})
        click(button, [this, button] { InsertFormatToken(button); });

    // The first key and the key step count as title changes because titles can contain the key;
    // the file name format has its own connection below.
    for (QLineEdit* edit : {KeyInitTxt, KeyStepTxt, TitleFormatTxt})
        connect(edit, &QLineEdit::textChanged, this,
                [this] { Guard([this] { FormatChange(TFormatTarget::Title); }); });
    connect(FileNameFormatTxt, &QLineEdit::textChanged, this,
            [this] { Guard([this] { FormatChange(TFormatTarget::NewFileName); }); });
    // A token button takes the focus from its template edit, and an edit that loses the focus
    // to a click drops its selection, leaving the caret at the selection's far end: put the
    // caret at the selection's start first, where the token then goes.
    for (QLineEdit* edit : {TitleFormatTxt, FileNameFormatTxt, SumFileNameFormatTxt})
        edit->installEventFilter(this);

    connect(FwhmTxt, &QLineEdit::textChanged, this, [this] { Guard([this] { RefreshControls(); }); });
    connect(calibrationCB, &QComboBox::editTextChanged, this,
            [this] { Guard([this] { RefreshControls(); }); });
    // activated reports only a choice made by the user. Code that sets the index, such as
    // ListSpectra, has to refresh the window itself.
    connect(Spectra, &QComboBox::activated, this, [this] { Guard([this] { RefreshControls(); }); });

    // A new fit width serves the maximum searches and shifts from now on, and the spectra not
    // yet shifted get their maxima found again with it.
    connect(FitWidthSE, &QSpinBox::valueChanged, this, [this](int width) {
        Guard([this, width] {
            try {
                FSession->SetFitWidth(width, SilentSessionEvents());
            } catch (...) {
                // The session refused the width, so the field goes back to the width in force.
                // Unblocked, that would emit valueChanged and enter this handler again. The
                // rethrow lets the outer Guard deal with the error.
                const QSignalBlocker blocker(FitWidthSE);
                FitWidthSE->setValue(FSession->FitWidthNow());
                throw;
            }
            // Stored only after the session has accepted the width, so a refused one does not
            // return at the next start.
            FStore->SetFitWidth(width);
            ShowUndoState();
            RefreshControls();
        });
    });
    connect(ChecksBtn, &QToolButton::toggled, this, [this](bool open) {
        ChecksList->setVisible(open);
        if (open) {
            PlaceChecksList();
            ChecksList->raise();
        }
    });
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusOut) {
        auto* edit = qobject_cast<QLineEdit*>(watched);
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        // With characters 3 to 8 selected from left to right the caret stands at 8; this moves it
        // to 3 and clears the selection. Switching to another window or opening a popup is exempt,
        // so the selection survives those.
        if (edit && edit->hasSelectedText() && reason != Qt::ActiveWindowFocusReason &&
            reason != Qt::PopupFocusReason)
            edit->setCursorPosition(edit->selectionStart());
    }
    return QWidget::eventFilter(watched, event);
}

// ---- start-up and shutdown ----

void TForm1::FormCreate() {
    // The handler of FitWidthSE is already connected; it would treat the restored width as a
    // change by the user and store it again.
    const QSignalBlocker blocker(FitWidthSE);
    FitWidthSE->setValue(FStore->FitWidth());
    // The width is read back from the spin box, so a stored value outside the box's range reaches
    // the session clamped.
    FSession->InitFitWidth(FitWidthSE->value());
    UpdateChecks(true);
    ShowUndoState();
}

void TForm1::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Show events come again, for example after the window was hidden. The flag is set before
    // FormShow runs, so neither an exception nor an event during its message box starts it a
    // second time.
    if (FShown) return;
    FShown = true;
    Guard([this] { FormShow(); });
}

void TForm1::FormShow() {
    // The FWHM and the calibration have to be filled in before IncludeConstantsCBClick, which
    // builds the titles and the preview from the fields.
    FwhmTxt->setText(QString::fromStdString(FormatGeneral5(0.3)));
    LoadCalibrations();
    IncludeConstantsCBClick();
}

void TForm1::closeEvent(QCloseEvent* event) {
    StoreWindowState();
    if (FHelp) FHelp->close();
    event->accept();
}

void TForm1::FormDestroy() {
    // A second call returns at once. The calibrations are saved first, then the combo is emptied
    // so that no index points into the session while its spectra are freed.
    if (FDestroyed) return;
    FDestroyed = true;
    SaveCalibrations();
    Spectra->clear();
    FSession->Release();  // every spectrum freed here, in list order, and what undo kept
}

// ---- keeping the window consistent ----

void TForm1::RefreshControls() {
    // Everything that depends on the selected spectrum is cleared first, so the early return for
    // an empty selection leaves no stale text.
    Memo3->clear();
    RefreshChart();
    currentTitleLbl->clear();
    currentFileNameLbl->clear();
    spectrumInfoLbl->clear();
    spectrumInfoLbl->setToolTip(QString());
    // Stands before the early return because the checks concern the whole list, not just the
    // selected spectrum.
    UpdateChecks(false);

    const std::optional<std::size_t> current = CurrentIndex();
    if (!current) return;
    const std::size_t index = *current;
    const TSpectrum& spectrum = FSession->At(index);

    spectrumInfoLbl->setText(SpectrumInfoLine(spectrum) + TimeZeroText(spectrum));
    spectrumInfoLbl->setToolTip(spectrumInfoLbl->text());

    std::vector<std::string> lines;
    const TOutputSettings preview = OutputSettings();
    BuildFileLines(spectrum, lines, true, preview.KeyIndex(index), preview);
    ShowPreview(lines);

    // The label shows the stored title (its counter counts from 1, and after the review it keeps
    // the numbering of the longer list); its tool tip shows the title as the file will have it,
    // numbered by the spectrum's place in the list now, as the preview's first line does.
    currentTitleLbl->setText(ShowBytes(spectrum.FTitle));
    currentTitleLbl->setToolTip(IncludeConstantsCB->isChecked() && !lines.empty()
                                    ? QStringLiteral("Written as: ") + ShowBytes(lines.front())
                                    : QString());
    currentFileNameLbl->setText(ShowBytes(spectrum.FNewFileName));

    // The last channel to keep is limited by the shortest spectrum: with lengths of 4096 and 8192
    // the field gets 4096 as both maximum and value. Each refresh resets the value. The list
    // cannot be empty here, since a spectrum is selected.
    std::size_t shortest = std::numeric_limits<std::size_t>::max();
    for (const TSpectrum* s : FSession->List()) shortest = std::min(shortest, s->FData.Length());
    const int last = int(std::min<std::size_t>(shortest, std::size_t(std::numeric_limits<int>::max())));
    CutLastSE->setMaximum(last);
    CutLastSE->setValue(last);
}

void TForm1::UpdateChecks(bool remeasure) {
    const TOutputSettings written = OutputSettings();
    const std::vector<TFinding>& findings = FSession->Check(CheckSettings(), remeasure, &written);
    if (auto moved = MovedKeyFinding()) FSession->AddFinding(std::move(*moved));
    ChecksList->clear();
    for (const auto& f : findings) {
        auto* item = new QListWidgetItem(ShowBytes(f.FText), ChecksList);
        item->setToolTip(QString::fromLatin1(CheckName(f.FCheck)));
    }
    // ShowChecks reads the findings from the session, so it must come after Check and the added
    // key finding.
    ShowChecks();
}

TCheckSettings TForm1::CheckSettings() const {
    // The window's constants are those a save would write.
    const TOutputSettings written = OutputSettings();
    // Rebinned spectra are searched with the width advised for their coarser channels, and the
    // checks judge with it, as the batch's do after its rebinning of every spectrum.
    std::int32_t width = FSession->FitWidthNow();
    const std::vector<TSpectrum*> list = FSession->List();
    // A single spectrum that is not rebinned keeps the window's width for all. The test for an
    // empty list is needed because all_of is true for no elements and front() would then have
    // nothing to return. The first spectrum's data stands for the whole list.
    if (!list.empty() && std::all_of(list.begin(), list.end(), [](const TSpectrum* s) { return s->FBinning > 1; }))
        width = AdvisedFitWidth(list.front()->FData, width);
    return SessionCheckSettings(width, &written);
}

// The "Checks" line: the number of findings and as much of the first as fits.
void TForm1::ShowChecks() {
    if (!ChecksBtn) return;
    const std::vector<TFinding>& findings = FSession->Findings();
    QString text;
    if (findings.empty()) {
        text = FSession->Empty() ? QStringLiteral("Checks") : QStringLiteral("Checks: nothing found");
        ChecksBtn->setIcon(QIcon());
    } else {
        text = QStringLiteral("Checks: %1 %2 \u2013 ")
                   .arg(findings.size())
                   .arg(findings.size() == 1 ? QStringLiteral("finding") : QStringLiteral("findings"));
        ChecksBtn->setIcon(style()->standardIcon(QStyle::SP_MessageBoxWarning));
        // What is left for the finding after the icon, a 24 pixel margin and the leading text: a
        // 600 pixel button with a 16 pixel icon and 120 pixels of text leaves 440. A negative rest
        // is raised to 0 below.
        const int room = ChecksBtn->width() - ChecksBtn->iconSize().width() - 24 -
                         ChecksBtn->fontMetrics().horizontalAdvance(text);
        text += ChecksBtn->fontMetrics().elidedText(ShowBytes(findings.front().FText), Qt::ElideRight,
                                                    std::max(room, 0));
    }
    ChecksBtn->setText(text);
    ChecksBtn->setToolTip(findings.empty() ? QString() : QStringLiteral("Show the findings of the checks"));
    if (ChecksList->isVisible()) PlaceChecksList();
}

// The list covers the lower part of the chart, above the "Checks" line.
void TForm1::PlaceChecksList() {
    const QRect chart = Chart1->geometry();
    // Two fifths of the chart, but at least 90 pixels and never more than the chart itself: 300
    // gives 120, 200 gives 90 instead of 80, and 60 gives 60.
    const int height = std::min(chart.height(), std::max(90, chart.height() * 2 / 5));
    // QRect::bottom() is the last row inside the rectangle, one less than top plus height; the 1
    // makes the lower edges of list and chart meet.
    ChecksList->setGeometry(chart.left(), chart.bottom() + 1 - height, chart.width(), height);
}

void TForm1::ShowPreview(const std::vector<std::string>& lines) {
    QStringList shown;
    int widest = 1;
    for (const auto& line : lines) {
        shown << ShowBytes(line);
        // Only lines that begin with a tab count as columns. In a tab, "12", a tab and "345" the
        // fields are 2 and 3 characters wide, so widest becomes 3.
        if (!line.empty() && line.front() == '\t') {
            std::size_t start = 1;
            while (start < line.size()) {
                std::size_t end = line.find('\t', start);
                if (end == std::string::npos) end = line.size();
                widest = std::max(widest, int(end - start));
                start = end + 1;
            }
        }
    }
    const QFontMetricsF metrics(Memo3->font());
    // A tab stop is the widest field plus two digits, with the field capped at 16: a width of 5
    // gives 7 digits, a width of 30 gives 18. The cap keeps one long field from spreading all
    // columns.
    Memo3->setTabStopDistance(metrics.horizontalAdvance(QLatin1Char('0')) * (std::min(widest, 16) + 2));
    Memo3->setPlainText(shown.join(QLatin1Char('\n')));
}

void TForm1::IncludeConstantsCBClick() {
    SetConstantsOpen(IncludeConstantsCB->isChecked());
    // FormatChange refreshes the window itself when there are spectra, so only the other branch
    // calls RefreshControls.
    if (IncludeConstantsCB->isChecked()) {
        FormatChange(TFormatTarget::Title);
        FormatChange(TFormatTarget::NewFileName);
    } else {
        if (!FSession->Empty()) RefreshControls();
    }
    LayOutColumn();
}

// groupsBox tells whether the grouping box was the one clicked; only then does the visibility of
// its dependent controls change. Either way the sum file name format is replaced by the default
// for the two boxes, and text typed there is lost.
void TForm1::SumOptionsChanged(bool groupsBox) {
    if (groupsBox) {
        groupsSizePanel->setVisible(sumGroupsCB->isChecked());
        autoReconCB->setVisible(sumGroupsCB->isChecked());
    }
    SumFileNameFormatTxt->setText(QString::fromLatin1(
        SumFileNameFormatFor(sumGroupsCB->isChecked(), autoReconCB->isChecked())));
}

// ---- the spectra list ----

std::vector<TSpectraEntry> TForm1::SpectraEntries() const {
    std::vector<TSpectraEntry> entries;
    const std::vector<TSpectrum*> list = FSession->List();
    entries.reserve(list.size());
    // Label and spectrum are matched by position alone, which holds as long as the combo was
    // filled by ListSpectra from this same list.
    for (std::size_t i = 0; i < list.size(); ++i) entries.push_back({Spectra->itemText(int(i)), list[i]});
    return entries;
}

// The entries carry plain pointers to spectra that the session owns, and their order becomes the
// new order of the list. The window is not refreshed here; ShowMaxima does that afterwards.
void TForm1::TakeSpectra(const std::vector<TSpectraEntry>& kept) {
    std::vector<TSpectrum*> list;
    list.reserve(kept.size());
    for (const auto& entry : kept) list.push_back(entry.Spectrum);
    FSession->Keep(list);
    ListSpectra(FSession->Empty() ? -1 : 0);
}

void TForm1::ListSpectra(int index) {
    Spectra->clear();
    for (const TSpectrum* spectrum : FSession->List()) Spectra->addItem(ShowBytes(spectrum->FName));
    // Adding the first item to an empty combo selects it, so "no selection" has to be set
    // explicitly. An index at or beyond the number of spectra also becomes -1.
    Spectra->setCurrentIndex(index < int(FSession->Count()) ? index : -1);
}

std::vector<TSpectrum*> TForm1::SpectraList() const { return FSession->List(); }

std::optional<std::size_t> TForm1::CurrentIndex() const {
    const int index = Spectra->currentIndex();
    // Besides an empty selection this catches an index that the session no longer has while combo
    // and session are briefly out of step.
    if (index < 0 || std::size_t(index) >= FSession->Count()) return std::nullopt;
    return std::size_t(index);
}

TSpectrum& TForm1::CurrentSpectrum() const {
    const std::optional<std::size_t> index = CurrentIndex();
    // For callers that cannot go on without a spectrum; those that can handle none use
    // CurrentIndex.
    if (!index) throw CorvalenError("No spectrum is selected");
    return FSession->At(*index);
}

// Texts are passed on as typed, without parsing, so a bad number is not noticed here. An emptied
// spin box counts as its minimum.
TOutputSettings TForm1::OutputSettings() const {
    TOutputSettings settings;
    settings.FIncludeConstants = IncludeConstantsCB->isChecked();
    settings.FTitleFormat = TextBytes(TitleFormatTxt->text());
    settings.FKeyInit = TextBytes(KeyInitTxt->text());
    settings.FKeyStep = TextBytes(KeyStepTxt->text());
    settings.FCalibration = TextBytes(calibrationCB->currentText());
    settings.FFwhm = TextBytes(FwhmTxt->text());
    settings.FFileNameFormat = TextBytes(FileNameFormatTxt->text());
    settings.FSumFileNameFormat = TextBytes(SumFileNameFormatTxt->text());
    settings.FSumGroups = sumGroupsCB->isChecked();
    settings.FGroupsSize = SpinEditValue(groupsSizeSE);
    settings.FAutoRecon = autoReconCB->isChecked();
    settings.FRootLength = SpinEditValue(rootLengthSE);
    settings.FWriteAs = static_cast<TWriteAs>(WriteAsCB->currentData().toInt());
    settings.FConstantsFromInput = constantsFromInputCB->isChecked();
    // FDateText and FTimeText stay empty: the date and time of the batch, from the C library.
    if (keysByOpenedCB && keysByOpenedCB->isChecked()) settings.FKeyIndices = OpenedPlaces();
    return settings;
}

void TForm1::RefreshChart() {
    const std::optional<std::size_t> index = CurrentIndex();
    if (!index) {
        ChartBar->Clear();
        return;
    }
    ChartBar->ShowSpectrum(FSession->At(*index), FSession->Numerics(), TypedCalibration());
    // With template alignment its time zero and uncertainty; none where the batch is refused.
    std::optional<std::pair<double, double>> timeZero;
    if (Alignment() == TAlignment::Template) {
        try {
            // The time zeros are used by position in the session's list. at() throws if there is
            // none for this index, which is caught below and shown as no time zero.
            const TTimeZero& t = TemplateAlignment().FTimeZeros.at(*index);
            timeZero = std::pair(t.FTimeZero, t.FTimeZeroSd);
        } catch (const std::exception&) {
        }
    }
    // Called with an empty value as well, so the chart is told when this spectrum has no time
    // zero.
    ChartBar->ShowTimeZero(timeZero);
}

// A text that is no number, zero or a negative value all give no calibration instead of an error,
// since this runs while the user is still typing.
std::optional<double> TForm1::TypedCalibration() const {
    try {
        const double value = StrToFloat(TextBytes(calibrationCB->currentText()));
        if (value > 0) return value;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

// ---- templates ----

void TForm1::FormatChange(TFormatTarget target) {
    // The namespace is needed: without it the name would find this method, not the free function
    // that rewrites the titles or file names.
    corvalen::FormatChange(SpectraList(), target, OutputSettings());
    if (!FSession->Empty()) RefreshControls();
}

void TForm1::InsertFormatToken(QAbstractButton* button) {
    if (!button) return;
    // The sum file name field is the fallback for a button that lies in neither of the two group
    // boxes.
    QLineEdit* target = SumFileNameFormatTxt;
    if (button->parentWidget() == TitleGB) {
        target = TitleFormatTxt;
    } else if (button->parentWidget() == NewFileGB) {
        target = FileNameFormatTxt;
    }
    const std::u16string token = TokenOfCaption(U16(button->text()));
    // With a selection the token goes to its start. Only that position is passed on, not the
    // extent of the selection.
    const int start = target->hasSelectedText() ? target->selectionStart() : target->cursorPosition();
    const auto insertion = FormatElementInsert(U16(target->text()), std::size_t(std::max(start, 0)), token);
    target->setText(QString::fromStdU16String(insertion.FText));
    // setText moves the caret to the end, so it has to be placed afterwards, where the next token
    // or typed character should go.
    target->setCursorPosition(int(insertion.FCaret));
}

// ---- the calibration list ----

void TForm1::LoadCalibrations() {
    const TCalibrationLoad load = corvalen::LoadCalibrations(PathBytes(FCalibrationsPath));
    // A message does not end the loading: whatever items came with it still fill the list.
    if (load.FMessage)
        FPrompts.Message(this, QString::fromLatin1(msg::CorvalenCaption), ShowBytes(*load.FMessage),
                         PromptIcon::Error);
    {
        // Clearing and filling an editable combo changes its text several times, and each change
        // would refresh the whole window.
        const QSignalBlocker blocker(calibrationCB);
        calibrationCB->clear();
        for (const auto& item : load.FItems) calibrationCB->addItem(ShowBytes(item));
        calibrationCB->setCurrentIndex(-1);
    }
    // Because the index was set to -1 under the blocker, this is a real change and emits the text
    // signal, which refreshes the window once. Had index 0 stayed current, the call would do
    // nothing.
    calibrationCB->setCurrentIndex(0);
}

void TForm1::SaveCalibrations() {
    std::vector<std::string> items;
    items.reserve(std::size_t(calibrationCB->count()));
    for (int i = 0; i < calibrationCB->count(); ++i) items.push_back(TextBytes(calibrationCB->itemText(i)));
    const auto failure = corvalen::SaveCalibrations(items, TextBytes(calibrationCB->currentText()),
                                                    PathBytes(FCalibrationsPath));
    {
        const QSignalBlocker blocker(calibrationCB);
        calibrationCB->clear();
        // The combo is refilled from items as they stand after the save, so window and saved list
        // show the same entries.
        for (const auto& item : items) calibrationCB->addItem(ShowBytes(item));
        calibrationCB->setCurrentIndex(0);
    }
    // A failed save is shown in a box and not thrown, so FormDestroy goes on to release the
    // spectra.
    if (failure)
        FPrompts.Message(this, QString::fromLatin1(msg::CorvalenCaption), ShowBytes(*failure),
                         PromptIcon::Error);
}

}  // namespace corvalen::ui
