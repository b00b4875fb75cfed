// The open, shift and trim commands on several threads: the same spectra, messages, errors
// and progress, in the same order, as on one.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QSpinBox>
#include <QTimer>
#include <cstring>

#include "WindowFixture.h"
#include "core/CorvalenError.h"
#include "core/TSpectrum.h"
#include "ui/TForm2.h"

namespace corvalen::ui::test {
namespace {

// What a command left: every message, every listed spectrum bit for bit, the progress seen.
struct TTranscript {
    std::vector<QString> messages;  // "caption|text"
    std::vector<std::string> spectra;
    QList<int> progress;
    bool operator==(const TTranscript&) const = default;
};

std::string Describe(const TSpectrum& s) {
    std::string d = s.FName + (s.FShifted ? " shifted " : " ");
    d.append(reinterpret_cast<const char*>(&s.FMaxPosition), sizeof(double));
    d.append(reinterpret_cast<const char*>(s.FData.Data()), sizeof(double) * s.FData.Length());
    return d;
}

class AllCores : public WindowTest {
protected:
    // A rising ramp: the search picks its last channel with a vertex far off ("cc").
    QString WriteRamp(const QString& name, int channels) const {
        std::string text;
        for (int k = 1; k <= channels; ++k) text += std::to_string(k * k) + "\r\n";
        return WriteFile(name, text);
    }

    // Runs command on a new window with `jobs` threads and records what came of it.
    template <typename Command>
    TTranscript Run(unsigned jobs, Command&& command) {
        Close();
        FPrompts = ScriptedPrompts();
        Open();
        FForm->SetJobs(jobs);
        TTranscript t;
        TForm2::SetRepaintInterval(0);
        QTimer timer;
        timer.setInterval(0);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            auto* progress = qobject_cast<TForm2*>(QApplication::activeModalWidget());
            if (progress && (t.progress.isEmpty() || t.progress.back() != progress->ProgressBar1->value()))
                t.progress << progress->ProgressBar1->value();
        });
        timer.start();
        command(*FForm);
        timer.stop();
        TForm2::SetRepaintInterval(40);
        for (const auto& m : Messages()) t.messages.push_back(m.caption + "|" + m.text);
        for (const TSpectrum* s : FForm->SpectraList()) t.spectra.push_back(Describe(*s));
        return t;
    }
};

TEST_F(AllCores, OpeningStopsAtTheFirstBadFileInListOrder) {
    QStringList files;
    for (int i = 0; i < 40; ++i) {
        const QString name = QStringLiteral("s%1.txt").arg(i, 2, 10, QLatin1Char('0'));
        if (i == 23 || i == 31)
            files << WriteFile(name, "no numbers here\r\n");
        else
            files << WriteSpectrum(name, 600 + 7 * i, 250 + i);
    }
    const auto open = [&](TForm1&) { OpenSpectra(files); };
    const TTranscript one = Run(1, open);
    const TTranscript many = Run(6, open);
    EXPECT_EQ(many, one);
    ASSERT_EQ(many.spectra.size(), 23u);
    EXPECT_EQ(many.messages.back(), ApplicationTitle() + "|s23.txt: " + QString::fromLatin1(msg::NoNumbers));
    QList<int> expected;
    for (int i = 0; i <= 23; ++i) expected << i;
    EXPECT_EQ(many.progress, expected);
}

TEST_F(AllCores, BinaryFailuresAreShownInListOrderAndStopAtTheFirstError) {
    QStringList files;
    for (int i = 0; i < 16; ++i) {
        const QString name = QStringLiteral("b%1.bin").arg(i, 2, 10, QLatin1Char('0'));
        if (i == 9 || i == 12) {
            files << FDir.filePath(name);  // missing: the reader's message, then no channel
            continue;
        }
        std::string bytes;
        for (int k = 1; k <= 500; ++k) {
            const double d = (k - 200 - i) / 12.0;
            const auto u = static_cast<std::uint32_t>(std::lround(20 + 5000 * std::exp(-0.5 * d * d)));
            for (int b = 0; b < 4; ++b) bytes.push_back(char((u >> (8 * b)) & 0xff));
        }
        files << WriteFile(name, bytes);
    }
    const auto open = [&](TForm1&) {
        FPrompts.openFiles.push_back(files);
        Click("SpeedButton3");
    };
    const TTranscript one = Run(1, open);
    const TTranscript many = Run(5, open);
    EXPECT_EQ(many, one);
    ASSERT_EQ(many.spectra.size(), 9u);
    ASSERT_GE(many.messages.size(), 2u);
    EXPECT_EQ(many.messages[many.messages.size() - 2], "Corvalen|" + QString::fromLatin1(msg::BinaryFailed));
    EXPECT_EQ(many.messages.back(), ApplicationTitle() + "|b09.bin: " + QString::fromLatin1(msg::InvalidOperation));
}

TEST_F(AllCores, ShiftingAllChecksEverySpectrumFirstAndGivesTheNoticesInListOrder) {
    QStringList files;
    for (int i = 0; i < 30; ++i) {
        const QString name = QStringLiteral("s%1.txt").arg(i, 2, 10, QLatin1Char('0'));
        if (i % 4 == 1)
            files << WriteRamp(name, 400);               // "cc", then shifted
        else
            files << WriteSpectrum(name, 700, i == 19 ? 210 : 240 + i);  // 19 cannot move right
    }
    const auto shift = [&](TForm1& f) {
        OpenSpectra(files);
        f.ShiftTxt->setText("220");
        Click("Button1");
    };
    const TTranscript one = Run(1, shift);
    const TTranscript many = Run(7, shift);
    EXPECT_EQ(many, one);
    ASSERT_EQ(many.spectra.size(), 30u);
    // Refused as a whole: no spectrum changed, no "cc" of a shift that was not done.
    EXPECT_EQ(many.messages.back(), ApplicationTitle() +
                                        "|Spectra cannot be shifted right! (s19: maximum at channel "
                                        "210, target 220)");
    EXPECT_EQ(std::count_if(many.messages.begin(), many.messages.end(),
                            [](const QString& m) { return m.contains(QStringLiteral("|cc")); }),
              0);
    const auto unshifted = FForm->SpectraList();
    for (std::size_t i = 0; i < unshifted.size(); ++i) {
        EXPECT_FALSE(unshifted[i]->FShifted) << i;
        EXPECT_EQ(unshifted[i]->FData.Length(), i % 4 == 1 ? 398u : 701u) << i;  // a ramp: 3 header lines
    }

    // Without the spectrum that cannot move, all are shifted and the ramps' notices come in
    // list order with their facts.
    files.removeAt(19);
    const TTranscript shifted = Run(7, shift);
    EXPECT_EQ(Run(1, shift), shifted);
    std::vector<QString> farVertex;
    for (const QString& m : shifted.messages)
        if (m.contains(QStringLiteral("|cc"))) farVertex.push_back(m);
    ASSERT_EQ(farVertex.size(), 8u);
    EXPECT_TRUE(farVertex[0].startsWith(ApplicationTitle() + "|cc (s01: vertex ")) << farVertex[0].toStdString();
    EXPECT_TRUE(farVertex[0].endsWith(", channel 397)")) << farVertex[0].toStdString();
    EXPECT_TRUE(farVertex[1].startsWith(ApplicationTitle() + "|cc (s05: vertex "));
    const auto list = FForm->SpectraList();
    EXPECT_TRUE(list[18]->FShifted);
    EXPECT_EQ(list[18]->FData.Length(), 701u - 38u);
    EXPECT_TRUE(list[19]->FShifted);  // s20 now
    EXPECT_EQ(list[19]->FData.Length(), 701u - 40u);
}

TEST_F(AllCores, TrimmingAllChecksEverySpectrumFirstAndNamesTheOneThatFails) {
    QStringList files;
    for (int i = 0; i < 24; ++i)
        files << WriteSpectrum(QStringLiteral("s%1.txt").arg(i, 2, 10, QLatin1Char('0')),
                               i == 14 ? 40 : 500 + 3 * i, i == 14 ? 20 : 250);
    // Removing 39 would leave spectrum 14 a single channel, whose maximum cannot be found:
    // nothing is trimmed, and the message names it.
    const auto trim = [&](TForm1& f) {
        OpenSpectra(files);
        f.CutFirstTxt->setText("39");
        Click("Button2");
    };
    const TTranscript one = Run(1, trim);
    const TTranscript many = Run(6, trim);
    EXPECT_EQ(many, one);
    EXPECT_EQ(many.messages.back(), ApplicationTitle() + "|" + QString::fromLatin1(msg::InvalidOperation) +
                                        " (s14: 40 channels, 39 leading to remove)");
    const auto list = FForm->SpectraList();
    EXPECT_EQ(list[13]->FData.Length(), 540u);
    EXPECT_EQ(list[14]->FData.Length(), 41u);
    EXPECT_EQ(list[15]->FData.Length(), 546u);
}

}  // namespace
}  // namespace corvalen::ui::test
