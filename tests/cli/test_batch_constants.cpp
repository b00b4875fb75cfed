// --constants-from-input: each LT input's own calibration and FWHM written, the typed ones for
// the files without, and a check that names those.
#include <gtest/gtest.h>

#include <filesystem>

#include "cli/BatchTestSupport.h"

namespace corvalen::testing {
namespace {

// The four constant lines of a written file.
std::string Constants(const std::string& path) {
    const std::string bytes = ReadBytes(path);
    std::size_t end = 0;
    for (int i = 0; i < 4 && end != std::string::npos; ++i) end = bytes.find("\r\n", end == 0 ? 0 : end + 2);
    return bytes.substr(0, end);
}

TEST(BatchConstants, EachFileGetsItsOwnHeaderConstantsAndTheOthersAreNamed) {
    TempDir dir;
    const auto counts = PeakCounts(300, 150, 15, 9000, 40);
    const std::string own = dir.File("own.txt"), bare = dir.File("bare.txt"), two = dir.File("two.txt");
    WriteBytes(own, TextSpectrum(counts, "t own", {" 0.0500 ", "7", "0.27"}));
    WriteBytes(bare, TextSpectrum(counts, "t bare"));
    WriteBytes(two, TextSpectrum(counts, "t two", {"0.05", "7"}));  // two header lines: no FWHM line
    const std::string out = dir.File("out");
    const TBatchResult r = Batch({"--output", out, "--constants-from-input", "--calibration", "0.00637",
                                  "--fwhm", "0.3", own, bare, two});
    ASSERT_EQ(r.FStatus, 0) << r.FErr;
    // The header line as the file's number reads (0.0500 is kept as 0.05, as the kept header has it).
    EXPECT_EQ(Constants(out + "/own_mod.txt"), "own 1\r\n0.05\r\n1\r\n0.27");
    EXPECT_EQ(Constants(out + "/bare_mod.txt"), "bare 2\r\n0.00637\r\n2\r\n0.3");
    EXPECT_EQ(Constants(out + "/two_mod.txt"), "two 3\r\n0.00637\r\n3\r\n0.3");
    EXPECT_NE(r.FErr.find("corvalen-batch: check: no calibration or FWHM of their own in 2 spectra (bare, two): the typed ones are written there\n"),
              std::string::npos)
        << r.FErr;
    // The compared check speaks only without the option.
    EXPECT_EQ(r.FErr.find("differs from the header"), std::string::npos) << r.FErr;

    // A two-column file that states its channel width gets that calibration (in ns, printed as
    // re-printed numbers are) and the typed FWHM; the finding names it under what it lacks.
    std::string columns = "# Channel-Resolution: 6.3701ps\n";
    for (std::size_t i = 1; i < counts.size(); ++i)
        columns += std::to_string(i) + "\t" + std::to_string(static_cast<long long>(counts[i])) + "\n";
    const std::string width = dir.File("width.dat");
    WriteBytes(width, columns);
    const std::string mixed = dir.File("mixed");
    const TBatchResult m = Batch({"--output", mixed, "--constants-from-input", "--calibration", "0.00637",
                                  "--fwhm", "0.3", own, width, bare});
    ASSERT_EQ(m.FStatus, 0) << m.FErr;
    EXPECT_EQ(Constants(mixed + "/width_mod.txt"), "width 2\r\n0.0063701\r\n2\r\n0.3");
    EXPECT_NE(m.FErr.find("corvalen-batch: check: no calibration or FWHM of their own in 1 spectrum (bare): "
                          "the typed ones are written there; no FWHM of their own in 1 spectrum (width): "
                          "the typed one is written there\n"),
              std::string::npos)
        << m.FErr;

    // Without it every file gets the typed constants, as ever.
    const std::string plain = dir.File("plain");
    ASSERT_EQ(Batch({"--output", plain, own}).FStatus, 0);
    EXPECT_EQ(Constants(plain + "/own_mod.txt"), "own 1\r\n0.00637\r\n1\r\n0.3");
    // With --no-constants there is nothing to take.
    EXPECT_EQ(Batch({"--output", plain, "--no-constants", "--constants-from-input", own}).FStatus, 2);
}

}  // namespace
}  // namespace corvalen::testing
