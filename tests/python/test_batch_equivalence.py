"""The module gives corvalen-batch's bits: the same maxima, data and LT files."""
import os

import pytest

import corvalen
from conftest import (binary_spectrum, peak_counts, real_spectra, run_batch, text_spectrum)


def fixtures(write):
    """(path, read options, batch options) of small spectra of every kind the readers know."""
    export = ["$SPEC_ID:", "Sample 7", "$DATA:", "0 511"] + [str(c) for c in peak_counts(512, 300.4, 9)]
    return [
        (write("titled.txt", text_spectrum(peak_counts(1024, 200.3), "Run 12 \xb5s", ["0.05", "2", "0.27"])),
         {}, []),
        (write("plain.txt", text_spectrum(peak_counts(600, 150.7, 8, 500, 3))), {}, []),
        (write("export.Spe", ("\r\n".join(export) + "\r\n").encode()), {}, []),
        (write("acq.bin", binary_spectrum(peak_counts(2048, 1000.25, 30), 16, 8)),
         {"binary": True, "leading": 16, "trailing": 8},
         ["--binary", "--leading", "16", "--trailing", "8"]),
    ]


# Processing steps as the batch applies them: shift, remove leading channels, narrow.
STEPS = [
    ({}, []),
    ({"shift_to": 40}, ["--shift-to", "40"]),
    ({"remove_leading": 7}, ["--remove-leading", "7"]),
    ({"shift_to": 60, "remove_leading": 5, "narrow_to": 401},
     ["--shift-to", "60", "--remove-leading", "5", "--narrow-to", "401"]),
    ({"shift_to": 60, "rebin": 3}, ["--shift-to", "60", "--rebin", "3"]),
]


def process(spectrum, steps):
    if "shift_to" in steps:
        spectrum.shift_to(steps["shift_to"])
    if "remove_leading" in steps:
        spectrum.remove_leading(steps["remove_leading"])
    if "narrow_to" in steps:
        spectrum.narrow_to(steps["narrow_to"])
    if "rebin" in steps:
        spectrum.rebin(steps["rebin"])


def assert_same_as_info(spectrum, info):
    assert spectrum.name == info["name"]
    assert spectrum.channels == info["channels"]
    assert spectrum.max_position == info["max_position"]
    assert spectrum.shifted == info["shifted"]
    assert spectrum.header == info["header"]
    assert list(spectrum.data) == info["data"][1:]
    assert spectrum.metadata._asdict() == {k: info[k] for k in corvalen.Measurement._fields}


@pytest.mark.parametrize("steps,args", STEPS)
def test_maxima_and_data_equal_the_batch_on_the_fixtures(write, steps, args):
    for path, read_options, batch_options in fixtures(write):
        spectrum = corvalen.read(path, **read_options)
        process(spectrum, steps)
        result = run_batch(*batch_options, *args, "--info", "--data", path)
        assert result.status == 0, result.err
        assert_same_as_info(spectrum, result.info()[0])


def test_the_suggested_range_is_the_batchs(write):
    for path, read_options, batch_options in fixtures(write):
        suggestion = corvalen.suggest_range(corvalen.read(path, **read_options))
        result = run_batch(*batch_options, "--suggest", path)
        assert result.status == 0, result.err
        assert suggestion._asdict() == result.info()[0]


def test_the_maxima_text_is_the_batchs(write, tmp_path):
    paths = [p for p, options, _ in fixtures(write) if not options]
    spectra = corvalen.read_many(paths, fit_width=40)
    for s in spectra:
        s.shift_to(100)
    result = run_batch("--fit-width", "40", "--shift-to", "100", "--maxima", tmp_path / "maxima.txt",
                       *paths)
    assert result.status == 0, result.err
    assert corvalen.maxima_text(spectra) == (tmp_path / "maxima.txt").read_bytes()


def saved_files(directory):
    return {name: (directory / name).read_bytes() for name in sorted(os.listdir(directory))}


SAVES = [
    ("spectra", corvalen.Settings(), False, []),
    ("titles", corvalen.Settings(title="[N] [OT] [C]", file_name="[C]-[N].lt", key_init="0.5",
                                 key_step="-0.25", calibration="0.0125", fwhm="0.21"), False,
     ["--title", "[N] [OT] [C]", "--file-name", "[C]-[N].lt", "--key-init", "0.5",
      "--key-step", "-0.25", "--calibration", "0.0125", "--fwhm", "0.21"]),
    ("kept header, not synced", corvalen.Settings(constants=False, sync=False), False,
     ["--no-constants", "--no-sync"]),
    ("sums of spectra cut to the shortest", corvalen.Settings(resize=True), True,
     ["--sums", "--resize", "yes"]),
    ("lengths kept", corvalen.Settings(resize=False), False, ["--resize", "no"]),
    ("partial sums by root", corvalen.Settings(recognize_names=True, root_length=3, group_size=2),
     True, ["--sums", "--recognize-names", "--root-length", "3", "--group-size", "2"]),
    ("sum name", corvalen.Settings(group_size=3, sum_name="[R]-[C].sum", constants=False), True,
     ["--sums", "--group-size", "3", "--sum-name", "[R]-[C].sum", "--no-constants"]),
    ("constants from each file", corvalen.Settings(constants_from_input=True), False,
     ["--constants-from-input"]),
    ("sums with the constants of their first file", corvalen.Settings(constants_from_input=True), True,
     ["--sums", "--constants-from-input"]),
    ("palsfit", corvalen.Settings(write_as="palsfit", resize=True), False,
     ["--write-as", "palsfit", "--resize", "yes"]),
    ("two-column sums", corvalen.Settings(write_as="two-column", recognize_names=True, root_length=3),
     True, ["--write-as", "two-column", "--sums", "--recognize-names", "--root-length", "3"]),
    ("two-column kept header", corvalen.Settings(write_as="two-column", constants=False), False,
     ["--write-as", "two-column", "--no-constants"]),
    ("csv", corvalen.Settings(write_as="csv", file_name="[N].csv"), False,
     ["--write-as", "csv", "--file-name", "[N].csv"]),
    ("melt, numbers for texts", corvalen.Settings(write_as="melt", calibration=0.0125, fwhm=0.21), False,
     ["--write-as", "melt", "--calibration", "0.0125", "--fwhm", "0.21"]),
    ("rebinned", corvalen.Settings(calibration=0.0125), False, ["--rebin", "2", "--calibration", "0.0125"]),
]


@pytest.mark.parametrize("case,settings,sums,args", SAVES, ids=[s[0] for s in SAVES])
def test_saved_files_equal_the_batch(write, tmp_path, case, settings, sums, args):
    paths = [write(f"{root}{i}.txt", text_spectrum(peak_counts(700, 300 + 3.3 * i), f"Sample {i} \xe9",
                                                   ["0.05", str(i), "0.27"]))
             for i, root in enumerate(["abc", "abd", "abc", "xyz", "abc"])]
    spectra = corvalen.read_many(paths)
    # The shifts leave different lengths: narrowed to one length unless the case resolves them.
    narrow = {} if settings.resize is not None else {"narrow_to": 601}
    rebin = {"rebin": int(args[args.index("--rebin") + 1])} if "--rebin" in args else {}
    for s in spectra:
        process(s, {"shift_to": 250, **narrow, **rebin})
    events = corvalen.save(spectra, tmp_path / "module", settings, sums=sums)
    result = run_batch("--shift-to", "250", *(["--narrow-to", "601"] if narrow else []),
                       "--output", tmp_path / "batch", *args, *paths)
    assert result.status == 0, result.err
    module, batch = saved_files(tmp_path / "module"), saved_files(tmp_path / "batch")
    assert module == batch
    assert sorted(e.name for e in events) == list(module)
    assert all(e.status == "written" for e in events)
    if not sums and settings.write_as not in ("lt", "palsfit"):
        # file_bytes is the file that save writes at the spectrum's position.
        for i, s in enumerate(spectra):
            assert corvalen.file_bytes(s, settings, i) == module[s.new_file_name]
    if not sums and settings.write_as == "lt":
        # lt_bytes is the file that save writes at the spectrum's position.
        for i, s in enumerate(spectra):
            assert corvalen.lt_bytes(s, settings, i) == module[s.new_file_name]
            assert "\r\n".join(corvalen.lt_lines(s, settings, i)).encode("utf-8", "surrogateescape") \
                == module[s.new_file_name]


def real_files():
    """(path, read options, batch options) of the measured spectra."""
    directory = real_spectra()
    files = [(str(p), {}, []) for p in sorted(directory.rglob("*"))
             if p.suffix in (".dat", ".Spe", ".CHN")]
    files += [(str(p), {"binary": True, "leading": 32, "trailing": 512},
               ["--binary", "--leading", "32", "--trailing", "512"])
              for p in sorted(directory.rglob("*.CHN"))]
    return files


def test_maxima_data_and_files_equal_the_batch_on_the_real_spectra(tmp_path):
    for number, (path, read_options, batch_options) in enumerate(real_files()):
        spectrum = corvalen.read(path, **read_options)
        result = run_batch(*batch_options, "--info", "--data", path)
        assert result.status == 0, result.err
        assert_same_as_info(spectrum, result.info()[0])

        target = max(1, int(spectrum.max_position) - 20)
        spectrum.shift_to(target)
        length = spectrum.channels // 2
        spectrum.narrow_to(length)
        out = tmp_path / str(number)
        corvalen.save([spectrum], out / "module", corvalen.Settings(constants=False))
        result = run_batch(*batch_options, "--shift-to", target, "--narrow-to", length,
                           "--output", out / "batch", "--no-constants", path)
        assert result.status == 0, result.err
        assert saved_files(out / "module") == saved_files(out / "batch"), path


@pytest.mark.parametrize("fit_width", [4, 16, 120, 1000])
def test_fit_widths_give_the_batchs_maxima_and_shifts(write, fit_width):
    paths = [p for p, options, _ in fixtures(write) if not options]
    spectra = corvalen.read_many(paths, fit_width=fit_width)
    for s in spectra:
        assert s.fit_width == fit_width
        s.shift_to(30)
    result = run_batch("--fit-width", fit_width, "--shift-to", "30", "--info", "--data", *paths)
    assert result.status == 0, result.err
    for s, info in zip(spectra, result.info()):
        assert_same_as_info(s, info)


def test_the_checks_find_what_the_batch_finds(write, tmp_path):
    # Narrow peaks (a wide fit window), one drifted maximum, inputs whose header differs from the
    # constants to be written, counts that a shift takes below zero.
    paths = [write(f"n{i}.txt", text_spectrum(peak_counts(800, 300 + 0.1 * i + (80 if i == 4 else 0), 4),
                                              "", ["0.05", "1", "0.27"]))
             for i in range(7)]
    paths.append(write("neg.txt", text_spectrum([0, 0, 5, -40] + peak_counts(796, 300, 4))))
    settings = corvalen.Settings(calibration="0.05", fwhm="0.3")
    spectra = corvalen.read_many(paths)
    for s in spectra:
        s.shift_to(250)
    findings = corvalen.check(spectra, settings)
    assert {f.check for f in findings} >= {"wide_fit_window", "maximum_positions", "input_fwhm"}
    result = run_batch("--shift-to", "250", "--info", "--output", tmp_path / "out", "--calibration",
                       "0.05", "--fwhm", "0.3", "--resize", "no", *paths)
    assert result.status == 0, result.err
    # --info lists every finding of the run: those of the spectra as they are now among them.
    for i, info in enumerate(result.info()):
        mine = [{"check": f.check, "text": f.text} for f in findings if i in f.spectra]
        assert [c for c in info.get("checks", []) if c in mine] == mine, info["name"]
    # Without settings the constants are not compared; a fit width of its own is judged as such.
    assert "input_fwhm" not in {f.check for f in corvalen.check(spectra)}
    assert "wide_fit_window" not in {f.check for f in corvalen.check(spectra, fit_width=8)}


def test_the_same_operations_give_the_batchs_spectra_and_findings(write, tmp_path):
    """The window's cross-front-end test, for the module: the same batch of operations through
    Python gives the spectra and the findings of corvalen-batch (and so of the window)."""
    centres = [250, 232, 241, 236, 300]  # the last maximum lies far from the rest
    # Of one length, so that every finding of the batch's run still stands at its end.
    paths = [write(f"{name}.txt", text_spectrum(peak_counts(560, centres[i])))
             for i, name in enumerate("abcde")]
    spectra = corvalen.read_many(paths, fit_width=24)
    for s in spectra:
        process(s, {"shift_to": 200, "remove_leading": 6, "narrow_to": 401})
    settings = corvalen.Settings(calibration="0.00637")
    findings = corvalen.check(spectra, settings)
    result = run_batch("--fit-width", "24", "--shift-to", "200", "--remove-leading", "6",
                       "--narrow-to", "401", "--info", "--data", "--calibration", "0.00637",
                       "--output", tmp_path / "out", *paths)
    assert result.status == 0, result.err
    infos = result.info()
    for spectrum, info in zip(spectra, infos):
        assert_same_as_info(spectrum, {k: v for k, v in info.items() if k != "checks"})
    assert findings
    batch_findings = {c["text"] for info in infos for c in info.get("checks", [])}
    assert {f.text for f in findings} == batch_findings


def test_the_read_back_and_reading_findings_are_the_batchs(write, tmp_path):
    numbered = write("001.txt", text_spectrum(peak_counts(400, 200.0)))
    comma = write("comma.txt", b"1 2\r\n4,5\r\n" + text_spectrum(peak_counts(398, 200.0)))
    spectra = corvalen.read_many([numbered, comma])
    findings = corvalen.check(spectra, corvalen.Settings())
    assert [(f.check, f.spectra) for f in findings] == [("reading", [1]), ("read_back", [0])]
    assert findings[1].text == (f"the file of {numbered} would not read back as written: "
                                "the title '001 1' would be lost; 2 more channels")
    assert [f.check for f in corvalen.check(spectra)] == ["reading"]  # no settings: no files
    result = run_batch("--info", "--output", tmp_path / "out", "--resize", "yes", numbered, comma)
    assert result.status == 0, result.err
    for i, info in enumerate(result.info()):
        assert info["checks"] == [{"check": f.check, "text": f.text} for f in findings if i in f.spectra]
