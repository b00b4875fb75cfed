#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>

#include "CoreTestSupport.h"
#include "core/Processing.h"
#include "core/TNumerics.h"
#include "core/TSpectrum.h"

using namespace corvalen;
using corvalen::testing::ErrorOf;
using corvalen::testing::RecordingNotices;

namespace {

// A peak between channels 150 and 151 over 400 channels, loaded as the readers would.
TSpectrum Peak(double centre = 150.4, std::size_t channels = 400) {
    TSpectrum s;
    s.FData = TVect(channels + 1);
    for (std::size_t i = 1; i <= channels; ++i) {
        const double x = static_cast<double>(i) - centre;
        s.FData[i] = std::round(20 + 8000 * std::exp(-x * x / 300));
    }
    TNumerics numerics;
    s.FMaxPosition = FindMaximum(s, numerics);
    return s;
}

TEST(Shift, MovesTheMaximumOntoTheChannel) {
    for (std::int32_t below : {0, 5, 149}) {
        TSpectrum s = Peak();
        const TVect before = s.FData;
        const double maxPosition = s.FMaxPosition;
        TNumerics numerics, reference;
        reference.FitPlain(400, FitWidth, before);
        const std::int32_t d = ArgMin(reference.FMaxSlopeIndex, reference.FMinSlopeIndex, reference.FDistance);
        const double frac = reference.FOffset[static_cast<std::size_t>(d)];
        ASSERT_LT(std::fabs(frac), 1.0);
        RecordingNotices notices;
        const TShiftResult r = ShiftToChannel(s, d - below, numerics, notices);
        EXPECT_EQ(r.FChosenChannel, d);
        EXPECT_EQ(r.FOffset, frac);
        EXPECT_FALSE(r.FFarVertex);
        EXPECT_EQ(notices.FFarVertexCount, 0);
        EXPECT_TRUE(s.FShifted);
        EXPECT_EQ(s.FMaxPosition, maxPosition);
        ASSERT_EQ(s.FData.Length(), 401u - static_cast<std::size_t>(below));
        for (std::size_t t = 0; t < s.FData.Length(); ++t) {
            const std::size_t i = t + static_cast<std::size_t>(below);
            if (i == 0) continue;  // index 0 keeps its old value when nothing moves into it
            ASSERT_EQ(s.FData[t], before[i] + frac * reference.FSlope[i]) << below << " " << t;
        }
    }
}

// A shift told that only its first indices are kept, then narrowed to them, gives the bits of
// a full shift narrowed the same way: over a peak (whose fit leaves most slopes out) and over
// noise (whose fit forms them all), for a kept length inside the data, one index, and one
// beyond the shifted data.
TEST(Shift, KeepingTheFirstIndicesOnly) {
    std::mt19937_64 rng(9);
    std::poisson_distribution<int> noise(40.0);
    TSpectrum noisy;
    noisy.FData = TVect(4097);
    for (std::size_t i = 1; i <= 4096; ++i) noisy.FData[i] = noise(rng);
    for (const TSpectrum& source : {Peak(1500.3, 4096), noisy}) {
        for (const std::int64_t keep : {700, 1, 5000}) {
            TSpectrum full = source, kept = source;
            TNumerics a, b;
            RecordingNotices notices;
            ShiftToChannel(full, 200, a, notices);
            TShiftHow how;
            how.FKeep = keep;
            ShiftToChannel(kept, 200, b, notices, how);
            RemoveChannels(full, static_cast<std::int32_t>(keep), 1, a);
            RemoveChannels(kept, static_cast<std::int32_t>(keep), 1, b);
            ASSERT_EQ(kept.FData.Length(), full.FData.Length()) << keep;
            EXPECT_EQ(0, std::memcmp(kept.FData.Data(), full.FData.Data(), sizeof(double) * full.FData.Length())) << keep;
        }
    }
}

TEST(Shift, Refusals) {
    TNumerics numerics;
    RecordingNotices notices;
    TSpectrum s = Peak();
    const TVect before = s.FData;
    const std::int32_t d = static_cast<std::int32_t>(std::lround(s.FMaxPosition));
    EXPECT_EQ(ErrorOf([&] { ShiftToChannel(s, d + 1, numerics, notices); }), msg::ShiftedRight);
    EXPECT_TRUE(s.FShifted);
    EXPECT_EQ(s.FData, before);
    // A target below channel 1 would put the maximum outside the channels: refused before the
    // flag or the data change.
    for (std::int32_t channel : {0, -1, d - 402, std::numeric_limits<std::int32_t>::min()}) {
        TSpectrum fresh = Peak();
        EXPECT_EQ(ErrorOf([&] { ShiftToChannel(fresh, channel, numerics, notices); }),
                  msg::ChannelBelowOne) << channel;
        EXPECT_FALSE(fresh.FShifted);
        EXPECT_EQ(fresh.FData, before);
    }
    // Channel 1 is the lowest target: the maximum lands on the first channel.
    TSpectrum lowest = Peak();
    const TShiftResult r = ShiftToChannel(lowest, 1, numerics, notices);
    EXPECT_EQ(lowest.FData.Length(), 401u - static_cast<std::size_t>(r.FChosenChannel - 1));
    // Too few channels: the fit's error, the flag set, the data unchanged.
    TSpectrum one;
    one.FData = TVect{0.0, 4.0};
    EXPECT_EQ(ErrorOf([&] { ShiftToChannel(one, 1, numerics, notices); }), msg::InvalidOperation);
    EXPECT_TRUE(one.FShifted);
    EXPECT_EQ(one.FData, (TVect{0.0, 4.0}));
}

TEST(Shift, FarVertexIsNoticedAndTheShiftGoesOn) {
    TSpectrum s;
    s.FData = TVect(300);  // all zero: the marker at every channel, d = 1, offset -2
    TNumerics numerics;
    RecordingNotices notices;
    const TShiftResult r = ShiftToChannel(s, 1, numerics, notices);
    EXPECT_TRUE(r.FFarVertex);
    EXPECT_EQ(r.FOffset, -2.0);
    EXPECT_EQ(notices.FFarVertexCount, 1);
    EXPECT_EQ(s.FData.Length(), 300u);
}

TEST(RemoveChannels, Modes) {
    struct Case {
        const char* name;
        std::int32_t n;
        std::uint8_t mode;
        std::size_t length;  // of FData afterwards
        std::size_t firstOld;  // old index now at index 0
    };
    const Case cases[] = {
        {"remove 0", 0, 0, 401, 0},      {"remove 30", 30, 0, 371, 30},
        {"narrow to L", 401, 1, 401, 0}, {"narrow to 0", 0, 1, 401, 0},
        {"narrow past L", 999, 1, 401, 0}, {"narrow to L - 1", 400, 1, 400, 0},
        {"narrow to 300", 300, 1, 300, 0}, {"another mode", 30, 7, 401, 0},
    };
    for (const auto& c : cases) {
        TSpectrum s = Peak();
        const TVect before = s.FData;
        s.FMaxPosition = -99;
        TNumerics numerics;
        RemoveChannels(s, c.n, c.mode, numerics);
        ASSERT_EQ(s.FData.Length(), c.length) << c.name;
        for (std::size_t k = 0; k < c.length; ++k) ASSERT_EQ(s.FData[k], before[k + c.firstOld]) << c.name;
        EXPECT_EQ(s.FMaxPosition, FindMaximum(s, numerics)) << c.name;  // recomputed in every mode
    }
}

TEST(RemoveChannels, RangeErrorsShiftedSpectraAndFailedRecomputation) {
    TNumerics numerics;
    for (std::int32_t bad : {402, -1}) {
        TSpectrum s = Peak();
        const TVect before = s.FData;
        const double maxPosition = s.FMaxPosition;
        EXPECT_EQ(ErrorOf([&] { RemoveChannels(s, bad, 0, numerics); }), msg::RangeCheck) << bad;
        EXPECT_EQ(s.FData, before);
        EXPECT_EQ(s.FMaxPosition, maxPosition);
    }
    TSpectrum shifted = Peak();
    shifted.FShifted = true;
    shifted.FMaxPosition = 123.0;
    RemoveChannels(shifted, 10, 0, numerics);
    EXPECT_EQ(shifted.FData.Length(), 391u);
    EXPECT_EQ(shifted.FMaxPosition, 123.0);
    // Removing everything leaves the data empty and the old maximum, with the fit's error.
    TSpectrum all = Peak();
    const double maxPosition = all.FMaxPosition;
    EXPECT_EQ(ErrorOf([&] { RemoveChannels(all, 401, 0, numerics); }), msg::InvalidOperation);
    EXPECT_TRUE(all.FData.Empty());
    EXPECT_EQ(all.FMaxPosition, maxPosition);
}

TEST(SuggestChannelRange, LevelAndScans) {
    TVect plateau(1000);
    for (std::size_t i = 100; i <= 899; ++i) plateau[i] = 50;
    const TChannelRange r = SuggestChannelRange(plateau);
    EXPECT_EQ(r.FFirstChannel, 100);
    EXPECT_EQ(r.FLastChannel, 899);

    // No value qualifies: the whole length and 0.
    const TChannelRange nothing = SuggestChannelRange(TVect(20));
    EXPECT_EQ(nothing.FFirstChannel, 20);
    EXPECT_EQ(nothing.FLastChannel, 0);
}

TEST(SuggestChannelRange, ShortData) {
    EXPECT_EQ(ErrorOf([] { SuggestChannelRange(TVect()); }), msg::InvalidOperation);
    EXPECT_EQ(ErrorOf([] { SuggestChannelRange(TVect(9)); }), msg::InvalidOperation);
    EXPECT_EQ(ErrorOf([] { SuggestChannelRange(TVect{0, 0, 0, 0, 7, 0}); }), msg::InvalidOperation);
    EXPECT_EQ(ErrorOf([] { SuggestChannelRange(TVect{0, 0, 0, 7, 0, 0}); }), msg::DivisionByZero);
    // Ten elements: the level is the sum of two values divided by one, so 8 here.
    const TChannelRange r = SuggestChannelRange(TVect{0, 1, 2, 3, 9, 4, 4, 8, 1, 0});
    EXPECT_EQ(r.FFirstChannel, 4);
    EXPECT_EQ(r.FLastChannel, 7);
}

}  // namespace

namespace {

// Random counts with a peak somewhere in the middle, each spectrum its own.
TSpectrum RandomPeak(std::mt19937_64& rng, std::size_t channels) {
    std::poisson_distribution<int> noise(30);
    const double centre = std::uniform_real_distribution<double>(0.4, 0.6)(rng) * double(channels);
    TSpectrum s;
    s.FData = TVect(channels + 1);
    for (std::size_t i = 1; i <= channels; ++i) {
        const double x = static_cast<double>(i) - centre;
        s.FData[i] = noise(rng) + std::round(9000 * std::exp(-x * x / 250));
    }
    return s;
}

bool SameBits(const TVect& a, const TVect& b) {
    return a.Length() == b.Length() &&
           (a.Empty() || std::memcmp(a.Data(), b.Data(), sizeof(double) * a.Length()) == 0);
}

}  // namespace

// The fit of a read serves the shift that follows while the data are unchanged: the shifted
// data are those of a shift with a fresh work object, bit for bit.
TEST(FitReuse, AReusedFitGivesTheBitsOfAFreshOne) {
    std::mt19937_64 rng(1313);
    TNumerics held;
    for (std::size_t channels : {300u, 1000u, 4097u, 300u}) {
        TSpectrum s = RandomPeak(rng, channels);
        s.FMaxPosition = FindMaximum(s, held);
        const std::int32_t n = static_cast<std::int32_t>(channels);
        EXPECT_TRUE(held.HoldsFitOf(n, FitWidth, s.FData));
        TSpectrum fresh = s;
        TNumerics freshNumerics;
        const std::int32_t target = static_cast<std::int32_t>(channels / 4);
        const TShiftResult reused = ShiftToChannel(s, target, held, SilentNotices());
        const TShiftResult computed = ShiftToChannel(fresh, target, freshNumerics, SilentNotices());
        EXPECT_EQ(reused.FChosenChannel, computed.FChosenChannel);
        EXPECT_EQ(std::memcmp(&reused.FOffset, &computed.FOffset, sizeof(double)), 0);
        EXPECT_TRUE(SameBits(s.FData, fresh.FData)) << channels;
        // The shift changed the data: what the work object holds is no longer theirs.
        EXPECT_FALSE(held.HoldsFitOf(static_cast<std::int32_t>(ChannelCount(s.FData)), FitWidth, s.FData));
    }
}

// Whatever changes the data, or the width, between the maximum search and the shift makes the
// shift fit again: it gives what a fresh work object gives for the changed data.
TEST(FitReuse, ChangesOfTheDataOrTheWidthRefit) {
    struct Change {
        const char* name;
        std::function<void(TSpectrum&, TNumerics&, const TSpectrum& other)> apply;
    };
    const Change changes[] = {
        {"leading channels removed after a shift",
         [](TSpectrum& s, TNumerics& n, const TSpectrum&) {
             s.FShifted = true;  // no recomputation of the maximum
             RemoveChannels(s, 7, 0, n);
         }},
        {"narrowed", [](TSpectrum& s, TNumerics& n, const TSpectrum&) { RemoveChannels(s, 700, 1, n); }},
        {"one value written", [](TSpectrum& s, TNumerics&, const TSpectrum&) { s.FData[420] += 3000; }},
        {"written through Data", [](TSpectrum& s, TNumerics&, const TSpectrum&) { s.FData.Data()[430] += 3000; }},
        {"length set", [](TSpectrum& s, TNumerics&, const TSpectrum&) { s.FData.SetLength(650); }},
        {"data copied", [](TSpectrum& s, TNumerics&, const TSpectrum& o) { s.CopyData(o); }},
        {"data added", [](TSpectrum& s, TNumerics&, const TSpectrum& o) { s.AddData(o); }},
        {"data assigned", [](TSpectrum& s, TNumerics&, const TSpectrum& o) { s.FData = o.FData; }},
        {"the fit width", [](TSpectrum&, TNumerics& n, const TSpectrum&) { n.FFitWidth = 20; }},
        {"another spectrum fitted", [](TSpectrum&, TNumerics& n, const TSpectrum& o) { FindMaximum(o, n); }},
    };
    std::mt19937_64 rng(77);
    for (const Change& c : changes) {
        TSpectrum s = RandomPeak(rng, 800);
        const TSpectrum other = RandomPeak(rng, 900);
        TNumerics held;
        s.FMaxPosition = FindMaximum(s, held);
        c.apply(s, held, other);
        TSpectrum fresh = s;
        TNumerics freshNumerics;
        freshNumerics.FFitWidth = held.FFitWidth;
        const TShiftResult a = ShiftToChannel(s, 100, held, SilentNotices());
        const TShiftResult b = ShiftToChannel(fresh, 100, freshNumerics, SilentNotices());
        EXPECT_EQ(a.FChosenChannel, b.FChosenChannel) << c.name;
        EXPECT_EQ(a.FOffset, b.FOffset) << c.name;
        EXPECT_TRUE(SameBits(s.FData, fresh.FData)) << c.name;
    }
}

// Shifting into a new array and trimming by plan leave what the changes in place leave: the
// same bits, notices, errors and fields, for refusals and failures too.
TEST(OutOfPlace, ShiftedDataAndTrimPlansMatchTheChangesInPlace) {
    std::mt19937_64 rng(4242);
    TSpectrum ramp;
    ramp.FData = TVect(301);
    for (std::size_t i = 1; i <= 300; ++i) ramp.FData[i] = double(i * i);  // "cc"
    TSpectrum tiny;
    tiny.FData = TVect{0.0, 4.0};
    const TSpectrum peak = RandomPeak(rng, 700);
    struct ShiftCase {
        const TSpectrum* spectrum;
        std::int32_t channel;
    };
    for (const ShiftCase& c : {ShiftCase{&peak, 100}, ShiftCase{&peak, 350}, ShiftCase{&peak, 349},
                               ShiftCase{&peak, 600}, ShiftCase{&ramp, 120}, ShiftCase{&ramp, 300},
                               ShiftCase{&peak, -1000}, ShiftCase{&tiny, 1}}) {
        TSpectrum inPlace = *c.spectrum;
        TNumerics a, b;
        RecordingNotices na, nb;
        TShiftResult ra, rb;
        const std::string ea = ErrorOf([&] { ra = ShiftToChannel(inPlace, c.channel, a, na); });
        TVect shifted{1.0, 2.0};
        const std::string eb = ErrorOf([&] { rb = ShiftedData(*c.spectrum, c.channel, b, nb, shifted); });
        const std::string what = std::to_string(c.channel);
        EXPECT_EQ(ea, eb) << what;
        EXPECT_EQ(na.FFarVertexCount, nb.FFarVertexCount) << what;
        if (ea.empty()) {
            EXPECT_EQ(ra.FChosenChannel, rb.FChosenChannel) << what;
            EXPECT_TRUE(SameBits(inPlace.FData, shifted)) << what;
        } else {
            EXPECT_TRUE(SameBits(inPlace.FData, c.spectrum->FData)) << what;
        }
    }

    struct TrimCase {
        std::int32_t n;
        std::uint8_t mode;
        bool shifted;
    };
    const TrimCase trims[] = {{0, 0, false},  {5, 0, false},   {5, 0, true},   {701, 0, false},
                              {702, 0, false}, {-1, 0, false}, {700, 0, false}, {300, 1, false},
                              {300, 1, true}, {701, 1, false}, {0, 1, false},  {2, 1, false},
                              {1, 1, false},  {9, 2, false}};
    for (const TrimCase& c : trims) {
        TSpectrum s = peak;
        s.FShifted = c.shifted;
        s.FMaxPosition = 12.5;
        TSpectrum planned = s;
        TNumerics a, b;
        const std::string ea = ErrorOf([&] { RemoveChannels(s, c.n, c.mode, a); });
        const std::string eb = ErrorOf([&] { ApplyTrim(planned, PlanRemoveChannels(planned, c.n, c.mode, b)); });
        const std::string what = std::to_string(c.n) + " mode " + std::to_string(c.mode);
        EXPECT_EQ(ea, eb) << what;
        EXPECT_TRUE(SameBits(s.FData, planned.FData)) << what;
        EXPECT_EQ(s.FMaxPosition, planned.FMaxPosition) << what;
    }
}
