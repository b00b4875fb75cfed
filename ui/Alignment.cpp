// The window's alignment: the "Alignment" and "Shift mode" choices of the Shift group, kept
// between runs, and the template time zeros of the loaded spectra.
#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QSettings>
#include <QToolButton>
#include <algorithm>

#include "core/FileWorkers.h"
#include "core/TNumerics.h"
#include "ui/TBinaryWizard.h"
#include "session/TSession.h"
#include "ui/TForm1.h"

namespace corvalen::ui {

namespace {

// These keys name the stored choices; with a changed key the choice of earlier runs is no longer
// found.
const QString AlignmentKey = QStringLiteral("alignment");
const QString ShiftModeKey = QStringLiteral("shiftMode");

// The menu owns the action, while the group makes it exclusive: checking one action unchecks the
// others of its group. The object name lets the action be found from outside.
QAction* Choice(QMenu* menu, QActionGroup* group, const QString& text, const char* name, const QString& tip) {
    QAction* action = menu->addAction(text);
    action->setObjectName(QString::fromLatin1(name));
    action->setCheckable(true);
    action->setToolTip(tip);
    group->addAction(action);
    return action;
}

}  // namespace

// Builds the button and its menu, checks the stored choices and only then connects the signals.
// Alignment() and ShiftMode() read the checked actions directly, so the menu itself holds the
// current state and no second copy has to be kept in step.
void TForm1::BuildShiftOptions(QWidget* group) {
    ShiftOptionsBtn = new QToolButton(group);
    ShiftOptionsBtn->setObjectName(QStringLiteral("ShiftOptionsBtn"));
    ShiftOptionsBtn->setText(QStringLiteral("\u2026"));
    // A click on the button opens the menu at once, as the button has no action of its own.
    ShiftOptionsBtn->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(ShiftOptionsBtn);
    menu->setObjectName(QStringLiteral("ShiftOptionsMenu"));
    // A QMenu does not show the tool tips of its actions unless told to.
    menu->setToolTipsVisible(true);
    menu->addSection(QStringLiteral("Alignment"));
    // Each section has its own group, so an alignment and a shift mode are chosen independently.
    auto* alignments = new QActionGroup(menu);
    AlignParabolaAct = Choice(menu, alignments, QStringLiteral("Parabola maximum"), "AlignParabolaAct",
                              QStringLiteral("Each maximum from the parabola fit"));
    AlignTemplateAct = Choice(menu, alignments, QStringLiteral("Template time zero"), "AlignTemplateAct",
                              QStringLiteral("Each spectrum's time zero by maximum likelihood against the batch's own "
                                             "sum, as precise as the counts allow; the shift puts it (plus the batch's "
                                             "offset from the maxima) on the channel"));
    menu->addSection(QStringLiteral("Shift mode"));
    auto* modes = new QActionGroup(menu);
    ShiftFirstOrderAct = Choice(menu, modes, QStringLiteral("First order"), "ShiftFirstOrderAct",
                                QStringLiteral("Each value plus offset times the local parabola's slope"));
    ShiftConserveAct = Choice(menu, modes, QStringLiteral("Conserve counts"), "ShiftConserveAct",
                              QStringLiteral("Linear sharing between two channels: totals kept, no negative "
                                             "counts; neighbouring channels correlated"));
    ShiftIntegerAct = Choice(menu, modes, QStringLiteral("Whole channels"), "ShiftIntegerAct",
                             QStringLiteral("Whole channels only: the counts stay Poisson counts"));
    ShiftOptionsBtn->setMenu(menu);

    const auto store = OpenBinaryOptions();
    // Any result other than Template checks the parabola, and below any mode other than Conserve
    // or Integer checks first order, so each group starts with one checked action.
    const auto alignment = AlignmentByName(store->value(AlignmentKey).toString().toStdString());
    (alignment == TAlignment::Template ? AlignTemplateAct : AlignParabolaAct)->setChecked(true);
    const auto mode = ShiftModeByName(store->value(ShiftModeKey).toString().toStdString());
    (mode == TShiftMode::Conserve  ? ShiftConserveAct
     : mode == TShiftMode::Integer ? ShiftIntegerAct
                                   : ShiftFirstOrderAct)->setChecked(true);

    // Serves both groups and writes both keys each time, whichever choice changed. The controls
    // are refreshed only when spectra are loaded.
    const auto remember = [this] {
        Guard([this] {
            const auto s = OpenBinaryOptions();
            s->setValue(AlignmentKey, QString::fromLatin1(AlignmentName(Alignment())));
            s->setValue(ShiftModeKey, QString::fromLatin1(ShiftModeName(ShiftMode())));
            ShiftOptionsBtn->setToolTip(QStringLiteral("Alignment: %1; shift mode: %2")
                                            .arg(QString::fromLatin1(AlignmentName(Alignment())),
                                                 QString::fromLatin1(ShiftModeName(ShiftMode()))));
            if (!FSession->Empty()) RefreshControls();
        });
    };
    // The triggered signal comes from a user's choice and not from setChecked, so restoring the
    // choices above writes nothing back.
    connect(alignments, &QActionGroup::triggered, this, remember);
    connect(modes, &QActionGroup::triggered, this, remember);
    // Needed once here, because restoring the choices does not run the handler that otherwise sets
    // this text.
    ShiftOptionsBtn->setToolTip(QStringLiteral("Alignment: %1; shift mode: %2")
                                    .arg(QString::fromLatin1(AlignmentName(Alignment())),
                                         QString::fromLatin1(ShiftModeName(ShiftMode()))));
}

// An action that is still null counts as not checked, which gives Parabola; ShiftMode() falls back
// to FirstOrder in the same way.
TAlignment TForm1::Alignment() const {
    return AlignTemplateAct && AlignTemplateAct->isChecked() ? TAlignment::Template : TAlignment::Parabola;
}

TShiftMode TForm1::ShiftMode() const {
    if (ShiftConserveAct && ShiftConserveAct->isChecked()) return TShiftMode::Conserve;
    if (ShiftIntegerAct && ShiftIntegerAct->isChecked()) return TShiftMode::Integer;
    return TShiftMode::FirstOrder;
}

// Computes the alignment of all loaded spectra once and keeps it. The key is the list of spectrum
// addresses with their data stamps, so a spectrum added, removed, reordered or given a new stamp
// leads to a new computation. The reference returned is valid only until the next one.
const TTemplateAlignment& TForm1::TemplateAlignment() {
    const std::vector<TSpectrum*> list = FSession->List();
    std::vector<std::pair<const TSpectrum*, std::uint64_t>> of;
    for (const TSpectrum* s : list) of.emplace_back(s, s->FData.Stamp());
    if (!FTemplate || of != FTemplateOf) {
        // The old result and key go first and the new key is stored last. If the computation
        // throws, the cache stays empty and the next call tries again.
        FTemplate.reset();
        FTemplateOf.clear();
        FTemplate = TemplateAlignmentOf(list, FSession->Jobs(), FSession->FitWidthNow());
        FTemplateOf = std::move(of);
    }
    return *FTemplate;
}

// With the parabola alignment FPosition stays empty. With the template it is the spectrum's time
// zero plus the offset common to the batch: 249.4 and 0.3 give 249.7.
TShiftHow TForm1::ShiftHowFor(const TSpectrum& spectrum) {
    TShiftHow how{ShiftMode(), std::nullopt};
    if (Alignment() != TAlignment::Template) return how;
    const TTemplateAlignment& a = TemplateAlignment();
    const std::vector<TSpectrum*> list = FSession->List();
    // Time zeros are matched by index, so they must be in the order of the session's list. A
    // spectrum that is not in the list, compared by address, keeps an empty position.
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i] == &spectrum) how.FPosition = a.FTimeZeros[i].FTimeZero + a.FCommonOffset;
    return how;
}

// Gives a piece of text such as " · time zero 249.413 ± 0.021", starting with its separator. It is
// empty for the parabola alignment and for a spectrum outside the session's list.
QString TForm1::TimeZeroText(const TSpectrum& spectrum) {
    if (Alignment() != TAlignment::Template) return {};
    try {
        const TTemplateAlignment& a = TemplateAlignment();
        const std::vector<TSpectrum*> list = FSession->List();
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (list[i] != &spectrum) continue;
            const TTimeZero& t = a.FTimeZeros[i];
            return QStringLiteral(" \u00b7 time zero %1 \u00b1 %2%3")
                .arg(QString::number(t.FTimeZero, 'f', 3), QString::number(t.FTimeZeroSd, 'f', 3),
                     t.FClear ? QString() : QStringLiteral(" (no clear optimum)"));
        }
    } catch (const std::exception& e) {
        // A failed computation becomes part of the text, so the caller gets a string to show and
        // not an exception.
        return QStringLiteral(" \u00b7 no time zero: ") + QString::fromUtf8(e.what());
    }
    return {};
}

}  // namespace corvalen::ui
