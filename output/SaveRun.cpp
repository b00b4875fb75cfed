#include "output/SaveRun.h"

#include <algorithm>
#include <memory>

#include "core/CorvalenError.h"
#include "core/TSpectrum.h"
#include "output/Templates.h"

namespace corvalen {

std::string LengthQuestionText(std::size_t minLength) {
    std::string text = "Not all of the spectra have the sime size.";
    text += "\rLT 9x requires equally sized spectra within series, so if you are preparing";
    text += "\rspectra for LT 9x, it is recommended to choose 'YES'.";
    text += "\r(To prevent this message from showing in the future, first shift spectra and cut "
            "them afterwards)";
    text += "\rResize mismatched spectra to the minimum size of " + std::to_string(minLength) + "?";
    text += "\r(Only trailing channels will be removed)";
    return text;
}

TLengthCheck CheckSpectraLengths(std::span<TSpectrum* const> spectra, TLengthQuestion& question) {
    if (spectra.empty()) return TLengthCheck::NoSpectra;
    std::size_t smallest = spectra.front()->FData.Length();
    bool equal = true;
    for (const TSpectrum* spectrum : spectra) {
        const std::size_t length = spectrum->FData.Length();
        equal = equal && length == smallest;
        smallest = std::min(smallest, length);
    }
    if (equal) return TLengthCheck::Equal;
    switch (question.AskResize(LengthQuestionText(smallest), smallest)) {
        case TResizeAnswer::Yes:
            for (TSpectrum* spectrum : spectra) spectrum->FData.SetLength(smallest);
            return TLengthCheck::Resized;
        case TResizeAnswer::No:
            return TLengthCheck::Kept;
        case TResizeAnswer::Cancel:
            break;
    }
    return TLengthCheck::Aborted;
}

std::vector<TSpectrumGroup> GroupByRoot(std::span<TSpectrum* const> spectra,
                                        std::int32_t rootLength, const TOutputSettings& settings) {
    std::vector<TSpectrumGroup> groups;
    for (std::size_t position = 0; position < spectra.size(); ++position) {
        std::string key;
        if (rootLength == -1)
            key = spectra.front()->FName;
        else if (rootLength >= 1)
            key = spectra[position]->FName.substr(0, static_cast<std::size_t>(rootLength));
        auto group = std::find_if(groups.begin(), groups.end(), [&](const TSpectrumGroup& g) {
            return settings.KeysEqual(g.FKey, key);
        });
        if (group == groups.end()) {
            groups.push_back({std::move(key), {}});
            group = std::prev(groups.end());
        }
        group->FMembers.push_back(position);
    }
    return groups;
}

namespace {

// Writes one file of the run and records what happened; a failure is recorded and thrown on.
void WriteAndRecord(const TSpectrum& spectrum, const std::string& directory,
                    const std::string& fileName, OverwriteAnswer& answer, std::size_t index,
                    const TOutputSettings& settings, TOverwriteQuestion& question,
                    TSaveReport& report, const TFileObserver& observer,
                    const std::string& groupKey, const std::vector<std::size_t>& members) {
    std::string content;
    TFileEvent event;
    try {
        event = WriteSpectrumFile(spectrum, directory, fileName, answer, index, settings, question,
                                  observer ? &content : nullptr);
    } catch (const std::exception& error) {
        event.FStatus = TFileStatus::Failed;
        event.FFileName = fileName;
        event.FPath = JoinOutputPath(directory, fileName);
        event.FIndex = index;
        event.FStateAfter = answer;
        event.FMessage = error.what();
        event.FGroupKey = groupKey;
        event.FMembers = members;
        report.FEvents.push_back(event);
        if (observer) observer(event, {});
        throw;
    }
    event.FGroupKey = groupKey;
    event.FMembers = members;
    report.FEvents.push_back(std::move(event));
    if (observer) observer(report.FEvents.back(), content);
}

}  // namespace

void SaveSpectraFiles(std::span<TSpectrum* const> spectra, TSaveMode mode,
                      const std::string& directory, const TOutputSettings& settings,
                      TOverwriteQuestion& question, TSaveReport& report,
                      const TFileObserver& observer) {
    OverwriteAnswer answer = OverwriteAnswer::Yes;
    const std::vector<std::size_t> none;

    if (mode == TSaveMode::Spectra) {
        for (std::size_t i = 0; i < spectra.size(); ++i) {
            WriteAndRecord(*spectra[i], directory, spectra[i]->FNewFileName, answer, i, settings,
                           question, report, observer, std::string(), none);
            if (answer == OverwriteAnswer::NoToAll) {
                report.FStoppedByNoToAll = true;
                return;
            }
        }
        return;
    }

    const std::size_t groupSize =
        settings.FGroupsSize > 0 ? static_cast<std::size_t>(settings.FGroupsSize) : 1;
    const bool partial = settings.FSumGroups && settings.FGroupsSize > 0;
    const auto groups = GroupByRoot(spectra, settings.FAutoRecon ? settings.FRootLength : -1,
                                    settings);

    std::unique_ptr<TSpectrum> sum;
    for (const TSpectrumGroup& group : groups) {
        std::size_t counter = 1;  // e: the number of the sum within its group
        std::size_t count = 1;    // k: members in the current partial sum, this one included
        std::vector<std::size_t> members;
        auto writeSum = [&] {
            WriteAndRecord(*sum, directory, ExpandSumName(group.FKey, counter, settings), answer,
                           counter, settings, question, report, observer, group.FKey, members);
            members.clear();
        };
        for (std::size_t j = 0; j < group.FMembers.size(); ++j) {
            const TSpectrum& member = *spectra[group.FMembers[j]];
            if (!sum || j == 0) {
                // A new group takes its first member's old title, header lines and maximum.
                sum = TSpectrum::CreateCopy(member);
                sum->FName = group.FKey;
            } else if (count == 1) {
                sum->CopyData(member);
                sum->FName = group.FKey;
            } else {
                sum->AddData(member);
            }
            members.push_back(group.FMembers[j]);
            if (partial && count % groupSize == 0) {
                writeSum();
                count = 1;
                ++counter;
            } else {
                ++count;
            }
            if (answer == OverwriteAnswer::NoToAll) break;
        }
        if (answer == OverwriteAnswer::NoToAll) {
            report.FStoppedByNoToAll = true;
            return;
        }
        if (count > 1) writeSum();
        if (answer == OverwriteAnswer::NoToAll) {
            report.FStoppedByNoToAll = true;
            return;
        }
    }
}

}  // namespace corvalen
