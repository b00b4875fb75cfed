#pragma once
// TMaxiForm: the "Maxima" review dialog. It plots the stored maximum position of every
// spectrum (or, switched, its total counts) against the spectrum's place in the working list,
// with the median and a band of k median absolute deviations around it, and lets the user keep
// or drop the spectra inside a selection frame, or the points outside the band ("Select
// outliers"), as often as wanted, until "Ok" hands the reduced list back. It works on its own
// list of references and never changes or frees a spectrum.
//
// The caller shows it modally and, when the result is Accepted, reads FWorkList.
#include <QDialog>
#include <QString>
#include <functional>
#include <optional>
#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "ui/TMaxiEntry.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace corvalen {
class TNumerics;
class TSpectrum;
}  // namespace corvalen

namespace corvalen::ui {

class PlotView;
class Prompts;
class TEvBevel;

class TMaxiForm : public QDialog {
    Q_OBJECT
public:
    // A spectrum's time zero and its uncertainty (template alignment), in channels.
    using TTimeZeros = std::unordered_map<const TSpectrum*, std::pair<double, double>>;

    // With time zeros, "Time zeros" plots them with their error bars in place of the maxima.
    TMaxiForm(std::vector<TMaxiEntry> source, TNumerics& numerics, Prompts& prompts,
              QWidget* parent = nullptr, TTimeZeros timeZeros = {});

    // The frame machine's states.
    enum : std::uint8_t {
        DragNone = 0,
        DragNew = 1,     // drawing a new rectangle
        DragTop = 2,
        DragBottom = 3,
        DragLeft = 4,
        DragRight = 5,
        DragMove = 6,    // moving the whole frame
    };

    std::vector<TMaxiEntry> FSource;  // the caller's entries; read again by "Reset spectra"
    std::int32_t FDownX = 0, FDownY = 0;  // pointer at the last mouse-down: a new rectangle's anchor
    std::int32_t FGrabX = 0, FGrabY = 0;  // pointer minus the frame's left and top at that time
    std::int32_t FStartWidth = 0, FStartHeight = 0;
    std::int32_t FStartLeft = 0, FStartTop = 0;
    std::uint8_t FDragState = DragNone;
    TEvBevel* FFrame = nullptr;           // the selection frame, a child of the chart
    std::vector<TMaxiEntry> FWorkList;    // what the window edits and returns

    // Keeps (mode 0) or drops (mode 1) the entries inside the frame; see the .cpp.
    void ApplySelection(int mode);

    // The plotted value of an entry: its stored maximum, or its total counts when switched, or
    // its count rate (total counts over live time; nothing without a live time).
    double Value(const TMaxiEntry& entry) const;
    std::optional<double> ValueOf(const TMaxiEntry& entry) const;
    bool ShowsTotals() const;
    bool ShowsRates() const;
    // The horizontal place of the entry at position i of the working list: i, or against start
    // time its start in seconds since 1970 (the file's wall time taken as UTC); nothing when
    // it has none.
    std::optional<double> PlaceOf(std::size_t i) const;
    bool AgainstStart() const;
    // The tool tip of the entry at position i: name, value, start and live time.
    QString PointTip(std::size_t i) const;
    // The position in the working list of the point shown nearest to pos (chart pixels) within
    // a few pixels; nothing when none is that near.
    std::optional<std::size_t> PointAt(QPoint pos) const;
    // Called with the spectrum of a point clicked (the main window shows it).
    void SetShowSpectrum(std::function<void(TSpectrum*)> show) { FShowSpectrum = std::move(show); }
    bool ShowsTimeZeros() const;
    // The band factor k of the field; nothing while the field holds no number of 0 or more.
    std::optional<double> BandFactor() const;
    // The points selected by "Select outliers" (cleared by any other selection).
    const std::set<const TSpectrum*>& SelectedPoints() const { return FSelected; }
    QString StatusText() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void LoadList(const std::vector<TMaxiEntry>& list);
    void PlotMaxima();
    void UpdateStatus();
    // What applying the frame in this mode would leave of the working list.
    std::vector<TMaxiEntry> FrameResult(int mode) const;
    // What keeping (mode 0) or dropping (mode 1) the selected points would leave.
    std::vector<TMaxiEntry> PointsResult(int mode) const;
    void ApplyPoints(int mode);
    void ClearPoints();
    // Points strictly inside the shown frame (what "Cut selection" would drop).
    std::size_t PointsInFrame() const;
    void ShowSelectionButtons(bool shown);
    // Insert, Delete and Escape while the frame is shown; true when the key was one of them.
    bool FormKeyDown(int key);
    void HideSelection();

    void Chart1MouseDown(QPoint pos, Qt::MouseButton button, Qt::KeyboardModifiers modifiers);
    void Chart1MouseMove(QPoint pos, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers);
    void Chart1MouseUp();
    void SpeedButton1Click();
    void SpeedButton2Click();
    void saveTableButtonClick();
    void cropButtonClick();
    void undoButtonClick();
    void cropSelectedButtonClick(QObject* sender);
    void outliersButtonClick();
    void totalsButtonClick();
    void rateButtonClick();
    void againstChanged();
    void PointerOver(QPoint pos, Qt::MouseButtons buttons);
    void Button1Click();

    TNumerics& FNumerics;
    Prompts& FPrompts;
    QToolButton* FSaveChartButton = nullptr;  // SpeedButton1
    QToolButton* FSaveTextButton = nullptr;   // SpeedButton2
    QToolButton* FSaveTableButton = nullptr;  // "Save table": CSV of the shown spectra
    QToolButton* FCropButton = nullptr;
    QToolButton* FUndoButton = nullptr;
    PlotView* FChart = nullptr;               // Chart1
    QPushButton* FOkButton = nullptr;         // Button1
    QPushButton* FCancelButton = nullptr;     // Button2
    QPushButton* FCropSelectedButton = nullptr;
    QPushButton* FCutSelectedButton = nullptr;
    QToolButton* FOutliersButton = nullptr;
    QToolButton* FTotalsButton = nullptr;
    QToolButton* FRateButton = nullptr;       // "Count rate"
    QComboBox* FAgainst = nullptr;            // "Against"
    std::function<void(TSpectrum*)> FShowSpectrum;
    QPoint FPressAt{-1, -1};                  // where a click on a point began
    QToolButton* FTimeZerosButton = nullptr;
    TTimeZeros FTimeZeros;
    QLineEdit* FBandEdit = nullptr;           // k
    QLabel* FStatusLabel = nullptr;
    std::set<const TSpectrum*> FSelected;
    mutable std::unordered_map<const TSpectrum*, double> FTotals;  // filled when first asked
};

// The lines of the maxima text file: the maximum of every spectrum computed now from its data,
// in 23-character exponent notation, each line ended by CR LF.
std::string MaximaFileBytes(const std::vector<TMaxiEntry>& list, TNumerics& numerics);
// The table of the shown spectra as CSV (MaximaTableCsv).
std::string MaximaTableBytes(const std::vector<TMaxiEntry>& list);

}  // namespace corvalen::ui
