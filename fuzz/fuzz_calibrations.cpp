// The calibration file reader over arbitrary bytes, then the store and a second read: the list
// read is the file's entries in the five-digit format, and what is stored reads back as the
// numbers of the list, most recent first, without a temporary left beside the file.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "core/Numbers.h"
#include "output/Calibrations.h"

using namespace corvalen;
using namespace corvalen::fuzz;

// Input: a field with the text of the calibration field (the current text when the list is
// stored), then the bytes of the file.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TInput input(data, size);
    const std::string current = input.Field();
    const std::string file(reinterpret_cast<const char*>(data) + (size - input.Left()),
                           input.Left());

    const std::string folder = FreshFolder("calibrations");
    const std::string path = folder + "/" + CalibrationsFileName;
    PutFile(path, file);
    TCalibrationLoad load = LoadCalibrations(path);
    Expect(!load.FMessage, "a readable file gives no message");
    const std::size_t entries = std::min<std::size_t>(file.size() / 8, MaxStoredCalibrations);
    Expect(load.FItems.size() == std::max<std::size_t>(entries, 1), "one item per entry, ten at most");
    if (entries == 0) Expect(load.FItems[0] == DefaultCalibration, "the default without entries");

    // The list as the window keeps it, with the current text on top.
    std::vector<std::string> items = load.FItems;
    const std::optional<std::string> message = SaveCalibrations(items, current, path);
    Expect(!items.empty() && items[0] == current, "the current text goes on top");
    std::vector<std::string> numbers;
    bool allNumbers = true;
    for (const std::string& item : items) {
        try {
            const double value = StrToFloat(item);
            if (numbers.size() < MaxStoredCalibrations) numbers.push_back(FormatGeneral5(value));
        } catch (const CorvalenError&) {
            if (numbers.size() < MaxStoredCalibrations) allNumbers = false;
        }
    }
    Expect(message.has_value() == !allNumbers, "the message tells of an entry left out");
    Expect(FolderNames(folder) == std::set<std::string>{CalibrationsFileName}, "no temporary left");
    Expect(FileBytes(path).size() == 8 * numbers.size(), "whole entries only");

    const TCalibrationLoad again = LoadCalibrations(path);
    Expect(!again.FMessage, "the stored file reads");
    if (numbers.empty()) numbers.push_back(DefaultCalibration);
    Expect(again.FItems == numbers, "what was stored reads back");
    return 0;
}
