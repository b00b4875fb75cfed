"""save(opened_places=...): spectra keep the key value and counter of the place they were opened at."""
import pytest

import corvalen
from conftest import peak_counts, text_spectrum


def test_opened_places_number_the_titles_and_names(write, tmp_path):
    paths = [write(f"{name}.txt", text_spectrum(peak_counts(300, 150.0))) for name in "abc"]
    kept = [corvalen.read(paths[0]), corvalen.read(paths[2])]  # b left out
    settings = corvalen.Settings(title="[N] [KV] [C]", file_name="[N]_[C].txt")
    corvalen.save(kept, tmp_path / "places", settings)
    assert (tmp_path / "places" / "c_2.txt").read_bytes().startswith(b"c 2 1\r\n")
    kept = [corvalen.read(paths[0]), corvalen.read(paths[2])]
    corvalen.save(kept, tmp_path / "opened", settings, opened_places=[0, 2])
    assert (tmp_path / "opened" / "c_3.txt").read_bytes().startswith(b"c 3 2\r\n")
    assert (tmp_path / "opened" / "a_1.txt").read_bytes().startswith(b"a 1 0\r\n")
    with pytest.raises(ValueError, match="opened_places must give one place for each of the 2 spectra"):
        corvalen.save(kept, tmp_path / "bad", settings, opened_places=[0])
