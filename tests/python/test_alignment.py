"""corvalen.align and the shift modes give corvalen-batch's --align template and --shift-mode."""
import pytest

import corvalen
from conftest import peak_counts, run_batch, text_spectrum


@pytest.fixture
def peaks(write):
    return [write(f"p{i}.txt", text_spectrum(peak_counts(700, 300 + 0.37 * i, 8, 20000, 5), "peak",
                                             ["0.025", str(i), "0.26"]))
            for i in range(5)]


@pytest.mark.parametrize("mode", ["first-order", "conserve", "integer"])
def test_time_zeros_and_shifts_equal_the_batch(peaks, mode):
    spectra = corvalen.read_many(peaks)
    assert spectra[0].time_zero is None
    zeros = corvalen.align(spectra)
    for s in spectra:
        s.shift_to(200, mode=mode, alignment="template")
    result = run_batch("--align", "template", "--shift-to", "200", "--shift-mode", mode, "--info", "--data", *peaks)
    assert result.status == 0, result.err
    for s, z, info in zip(spectra, zeros, result.info()):
        assert (z.time_zero, z.time_zero_sd) == (info["time_zero"], info["time_zero_sd"])
        assert (s.time_zero, s.time_zero_sd) == (z.time_zero, z.time_zero_sd)
        assert z.clear
        assert list(s.data) == info["data"][1:]


def test_refusals_and_wrong_arguments(peaks):
    spectra = corvalen.read_many(peaks)
    with pytest.raises(corvalen.Error, match="at least two spectra"):
        corvalen.align(spectra[:1])
    with pytest.raises(ValueError, match="corvalen.align"):
        spectra[0].shift_to(200, alignment="template")
    with pytest.raises(ValueError, match="mode"):
        spectra[0].shift_to(200, mode="sharing")
    # The parabola with whole channels needs no alignment.
    spectra[1].shift_to(200, mode="integer")
    assert all(v == int(v) for v in spectra[1].data)


def test_shifted_spectra_are_aligned_as_they_stand(peaks):
    spectra = corvalen.read_many(peaks)
    before = [z.time_zero for z in corvalen.align(spectra)]
    # Whole-channel moves: each time zero moves with its spectrum.
    moves = []
    for s in spectra:
        r = s.shift_to(200, mode="integer")
        moves.append(200 - r.chosen_channel - round(r.offset))
    after = [z.time_zero for z in corvalen.align(spectra)]
    for k in range(len(spectra)):
        assert abs((after[k] - after[0]) - (before[k] - before[0]) - (moves[k] - moves[0])) < 2e-3
    assert all(abs(a - 200) < 1.0 for a in after)
