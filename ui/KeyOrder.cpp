// "Key values by the order opened": each spectrum keeps the counter and key value of the place it
// had when it was opened, also after the review dropped others before it. Off, the spectra are
// numbered by their places in the list now, and the checks name the first whose key value moved.
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QSettings>

#include "output/Templates.h"
#include "ui/TBinaryWizard.h"
#include "ui/TForm1.h"

namespace corvalen::ui {

namespace {
const QString KeysByOpenedKey = QStringLiteral("keysByOpenedOrder");
}

// On the frame line of "Key value", beside its caption, so that nothing below moves.
void TForm1::BuildKeyOrderBox() {
    auto* place = new QWidget(KeyValueGB);
    place->setObjectName(QStringLiteral("keysByOpenedPanel"));
    place->setAutoFillBackground(true);
    auto* row = new QHBoxLayout(place);
    row->setContentsMargins(2, 0, 0, 0);
    keysByOpenedCB = new QCheckBox(QStringLiteral("Key values by the order opened"), place);
    keysByOpenedCB->setObjectName(QStringLiteral("keysByOpenedCB"));
    keysByOpenedCB->setToolTip(QStringLiteral(
        "Each spectrum keeps the counter and key value of its place when opened, also after the "
        "review dropped spectra before it"));
    row->addWidget(keysByOpenedCB);
    // After the caption "Key value" (drawn from 7 pixels in, with 3 of room on either side).
    const int left = 7 + 3 + KeyValueGB->fontMetrics().horizontalAdvance(KeyValueGB->title()) + 3 + 4;
    place->setGeometry(left, 0, KeyValueGB->width() - left - 2, 15);
    row->activate();
    // The column's normal font, a little smaller where the place is too narrow for it.
    QFont font = KeyInitTxt->font();
    font.setBold(false);
    keysByOpenedCB->setFont(font);
    while (font.pixelSize() > 8 && keysByOpenedCB->sizeHint().width() > place->width() - 2) {
        font.setPixelSize(font.pixelSize() - 1);
        keysByOpenedCB->setFont(font);
    }
    keysByOpenedCB->setChecked(OpenBinaryOptions()->value(KeysByOpenedKey, false).toBool());
    connect(keysByOpenedCB, &QCheckBox::clicked, this, [this] { Guard([this] { KeysByOpenedClick(); }); });
}

void TForm1::KeysByOpenedClick() {
    OpenBinaryOptions()->setValue(KeysByOpenedKey, keysByOpenedCB->isChecked());
    FormatChange(TFormatTarget::Title);
    FormatChange(TFormatTarget::NewFileName);
    UpdateChecks(false);
}

// Called after every open: the list as read is the order opened. The places stay for the
// spectra the review drops (undo brings them back) until the next open.
void TForm1::RememberOpenedPlaces() {
    FOpenedAt.clear();
    const std::vector<TSpectrum*> list = SpectraList();
    for (std::size_t i = 0; i < list.size(); ++i) FOpenedAt.emplace(list[i], i);
}

std::vector<std::size_t> TForm1::OpenedPlaces() const {
    const std::vector<TSpectrum*> list = SpectraList();
    std::vector<std::size_t> places;
    places.reserve(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        const auto found = FOpenedAt.find(list[i]);
        places.push_back(found != FOpenedAt.end() ? found->second : i);
    }
    return places;
}

std::optional<TFinding> TForm1::MovedKeyFinding() const {
    if (keysByOpenedCB->isChecked() || !IncludeConstantsCB->isChecked()) return std::nullopt;
    const std::vector<std::size_t> places = OpenedPlaces();
    TOutputSettings settings = OutputSettings();
    const std::optional<std::string> text = MovedKeyValueText(SpectraList(), places, settings);
    if (!text) return std::nullopt;
    TFinding finding;
    finding.FCheck = TCheck::MovedKeyValues;
    finding.FText = *text + " (tick \"Key values by the order opened\" to keep them)";
    for (std::size_t i = 0; i < places.size(); ++i)
        if (places[i] != i) {
            finding.FSpectra.push_back(i);
            break;
        }
    return finding;
}

}  // namespace corvalen::ui
