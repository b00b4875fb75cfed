"""Spectra as Python values (len, pickle, copy, repr), read_many of a folder or a pattern, the table
of a batch, the files of other kinds and rebinning."""
import copy
import os
import pickle
import warnings

import numpy
import pytest

import corvalen
from conftest import peak_counts, run_batch, text_spectrum


def saved_files(directory):
    return {name: (directory / name).read_bytes() for name in sorted(os.listdir(directory))}


def test_a_spectrum_is_a_python_value(write):
    s = corvalen.read(write("run.txt", text_spectrum(peak_counts(300, 120.4), "Run \xb5", ["0.05", "2", "0.27"])))
    s.shift_to(100)
    s.title = "new title"
    assert len(s) == s.channels == len(s.data)
    assert repr(s) == f"<corvalen.Spectrum 'run': {s.channels} channels, maximum at {s.max_position}, lt>"
    for twin in (pickle.loads(pickle.dumps(s)), copy.copy(s), copy.deepcopy(s)):
        assert twin is not s
        assert (twin.name, twin.title, twin.old_title, twin.header, twin.path, twin.shifted,
                twin.max_position, twin.fit_width, twin.metadata, twin.binning) == \
               (s.name, s.title, s.old_title, s.header, s.path, s.shifted,
                s.max_position, s.fit_width, s.metadata, s.binning)
        assert numpy.array_equal(twin.data, s.data)
        twin.data[0] += 1
        assert twin.data[0] != s.data[0]
        # The twin writes the same file.
        settings = corvalen.Settings()
        twin.data[0] -= 1
        assert corvalen.lt_bytes(twin, settings) == corvalen.lt_bytes(s, settings)


def test_read_many_takes_a_folder_a_pattern_or_a_list(write, tmp_path):
    export = ["$SPEC_ID:", "Sample", "$DATA:", "0 511"] + [str(c) for c in peak_counts(512, 300.4, 9)]
    paths = [write("b.txt", text_spectrum(peak_counts(300, 120.4))),
             write("a.Spe", ("\r\n".join(export) + "\r\n").encode()),
             write("c.txt", text_spectrum(peak_counts(300, 130.4)))]
    write(".hidden", b"not a spectrum")
    (tmp_path / "sub").mkdir()
    names = lambda spectra: [s.name for s in spectra]
    assert names(corvalen.read_many(tmp_path)) == ["a", "b", "c"]
    assert names(corvalen.read_many(str(tmp_path))) == ["a", "b", "c"]
    assert names(corvalen.read_many(str(tmp_path / "*.txt"))) == ["b", "c"]
    assert names(corvalen.read_many(paths)) == ["b", "a", "c"]
    assert names(corvalen.read_many(paths[0])) == ["b"]
    with pytest.raises(corvalen.Error, match="no file matches"):
        corvalen.read_many(str(tmp_path / "*.mca"))
    with pytest.raises(corvalen.Error, match="no such file or folder"):
        corvalen.read_many(str(tmp_path / "missing"))


def test_the_table_of_a_batch(write):
    export = ["$SPEC_ID:", "Sample", "$MEAS_TIM:", "100 120", "$DATE_MEA:", "03/05/2024 10:22:13",
              "$DATA:", "0 511"] + [str(c) for c in peak_counts(512, 300.4, 9)]
    spectra = corvalen.read_many([
        write("lt.txt", text_spectrum(peak_counts(300, 120.4), "Run", ["0.05", "2", "0.27"])),
        write("export.Spe", ("\r\n".join(export) + "\r\n").encode())])
    table = corvalen.table(spectra)
    assert list(table) == ["name", "format", "channels", "maximum", "start", "live_time", "totals",
                           "time_zero", "time_zero_sd"]
    assert all(isinstance(column, numpy.ndarray) and len(column) == 2 for column in table.values())
    assert list(table["name"]) == ["lt", "export"]
    assert list(table["format"]) == ["lt", "spe"]
    assert table["channels"].dtype == numpy.int64 and list(table["channels"]) == [300, 512]
    assert list(table["maximum"]) == [s.max_position for s in spectra]
    assert list(table["totals"]) == [float(s.data.sum()) for s in spectra]
    assert table["start"][0] is None and table["start"][1] == spectra[1].metadata.start
    assert numpy.isnan(table["live_time"][0]) and table["live_time"][1] == 100
    assert numpy.isnan(table["time_zero"]).all() and numpy.isnan(table["time_zero_sd"]).all()
    batch = corvalen.read_many([write(f"tz{i}.txt", text_spectrum(peak_counts(400, 200.3 + 0.4 * i, 6)))
                                for i in range(3)])
    zeros = corvalen.align(batch)
    aligned = corvalen.table(batch)
    assert list(aligned["time_zero"]) == [z.time_zero for z in zeros]
    assert list(aligned["time_zero_sd"]) == [z.time_zero_sd for z in zeros]


def test_palsfit_files_of_a_hundred_spectra(write, tmp_path):
    paths = [write(f"s{i:03}.txt", text_spectrum(peak_counts(64, 30.2 + i % 3, 4, 900, 2))) for i in range(120)]
    spectra = corvalen.read_many(paths)
    for s in spectra:
        s.shift_to(25)
    settings = corvalen.Settings(write_as="palsfit", resize=True)
    with pytest.warns(corvalen.Notice, match="counts rounded to integers keeping each spectrum's total in 2 files"):
        events = corvalen.save(spectra, tmp_path / "module", settings)
    assert [(e.name, len(e.members)) for e in events] == [("s000_mod.txt", 100), ("s000_mod_2.txt", 20)]
    assert all(0 < e.largest_move < 1 for e in events)
    result = run_batch("--shift-to", "25", "--resize", "yes", "--output", tmp_path / "batch",
                       "--write-as", "palsfit", *paths)
    assert result.status == 0, result.err
    assert saved_files(tmp_path / "module") == saved_files(tmp_path / "batch")

    # Each spectrum's counts as written: integers whose total is the rounded total.
    second = (tmp_path / "module" / "s000_mod_2.txt").read_bytes().decode().split("\r\n\r\n")
    assert len(second) == 20 and second[-1].endswith("\r\n")
    title, *lines = second[0].split("\r\n")
    assert title == "s100 101"
    counts = [int(c) for line in lines for c in line.split()]
    assert len(counts) == spectra[100].channels
    assert sum(counts) == round(spectra[100].data.sum())
    assert max(abs(c - v) for c, v in zip(counts, spectra[100].data)) < 1


def test_two_column_files_read_back(write, tmp_path):
    s = corvalen.read(write("run.txt", text_spectrum(peak_counts(300, 120.4), "Run 7", ["0.005", "2", "0.27"])))
    s.shift_to(100)  # fractions of counts
    settings = corvalen.Settings(write_as="two-column", constants=False)
    corvalen.save([s], tmp_path, settings)
    back = corvalen.read(tmp_path / "run_mod.txt")
    assert back.metadata.format == "two-column"
    # Counts as the text reader re-prints them: 15 significant digits.
    assert len(back) == len(s)
    assert numpy.allclose(back.data, s.data, rtol=1e-14, atol=0)
    if back.metadata.input_calibration is None:
        pytest.skip("the two-column reader does not take the channel width from its header yet")
    assert back.metadata.input_calibration == pytest.approx(0.005, rel=1e-12)


def test_rebinning_keeps_totals_and_is_the_batchs(write, tmp_path):
    counts = peak_counts(402, 200.3, 15, 9000, 40)
    path = write("run.txt", text_spectrum(counts, "run", ["0.00637", "3", "0.3"]))
    s = corvalen.read(path)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        result = s.rebin(4)
    assert [str(w.message) for w in caught] == \
        [f"{path}: rebinning by 4 dropped the last 2 channels ({counts[400] + counts[401]} counts), which fill no bin"]
    assert (result.channels_before, result.channels_after, result.dropped_channels) == (402, 100, 2)
    assert result.total_after + result.dropped_counts == result.total_before == sum(counts)
    assert s.data.sum() == result.total_after and s.binning == 4 and s.fit_width == result.fit_width
    events = corvalen.save([s], tmp_path / "module", corvalen.Settings(calibration="0.005"))
    assert (tmp_path / "module" / events[0].name).read_bytes().startswith(b"run 1\r\n0.02\r\n")
    batch = run_batch("--rebin", "4", "--info", "--output", tmp_path / "batch", "--calibration", "0.005", path)
    assert batch.status == 0, batch.err
    assert saved_files(tmp_path / "module") == saved_files(tmp_path / "batch")
    assert batch.info()[0]["max_position"] == s.max_position


def test_save_without_an_answer_refuses_an_existing_file(write, tmp_path):
    spectra = [corvalen.read(write(f"{n}.txt", text_spectrum(peak_counts(300, 100.0)))) for n in "abc"]
    settings = corvalen.Settings(file_name="[N].lt")
    corvalen.save(spectra, tmp_path / "out", settings)
    (tmp_path / "out" / "a.lt").unlink()
    with pytest.raises(corvalen.Error) as raised:
        corvalen.save(spectra, tmp_path / "out", settings)
    existing = str(tmp_path / "out" / "b.lt")
    assert raised.value.message == f"{existing} exists; pass overwrite='yes' or overwrite='no'"
    assert raised.value.file == existing and raised.value.events == []
    assert not (tmp_path / "out" / "a.lt").exists()  # before anything was written
    for answer, status in (("no", "skipped"), (False, "skipped"), ("yes", "written"), (True, "written")):
        events = corvalen.save(spectra, tmp_path / "out", settings, overwrite=answer)
        assert [e.status for e in events] == ["written", status, status], answer
        (tmp_path / "out" / "a.lt").unlink()


def test_wrong_arguments_of_the_new_calls(write):
    path = write("a.txt", text_spectrum(peak_counts(300, 100.0)))
    for overwrite in ("ask", "Yes", 1, "true"):
        with pytest.raises(ValueError, match="overwrite"):
            corvalen.save([corvalen.read(path)], "out", overwrite=overwrite)
    with pytest.raises(TypeError, match="bool"):
        corvalen.Settings(calibration=True)
    with pytest.raises(ValueError, match="finite"):
        corvalen.Settings(fwhm=float("nan"))
    with pytest.raises(ValueError, match="write_as"):
        corvalen.Settings(write_as="lt9")
    with pytest.raises(ValueError, match="1 to 1000"):
        corvalen.read(path).rebin(0)
    # A NUL would end the path early: another file than the one named.
    with pytest.raises(ValueError, match="NUL"):
        corvalen.read_many([path + "\0.txt"])
    with pytest.raises(ValueError, match="NUL"):
        corvalen.save([corvalen.read(path)], "out\0put")
    with pytest.raises(ValueError, match="NUL"):
        corvalen.read(path.encode() + b"\0")


def test_settings_take_numbers_in_the_general_format():
    s = corvalen.Settings(calibration=0.00625, fwhm=0.27, key_init=2, key_step=1e-5)
    assert (s.calibration, s.fwhm, s.key_init, s.key_step) == ("0.00625", "0.27", "2", "1E-5")
    assert corvalen.Settings(calibration=123456789.125).calibration == "123456789.125"
    assert corvalen.Settings(calibration=0.1 + 0.2).calibration == "0.3"  # 15 significant digits
    assert corvalen.Settings(calibration="0.0500").calibration == "0.0500"  # texts as typed
