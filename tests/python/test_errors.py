"""Failures raise corvalen.Error with the batch program's message and file; notices are warnings."""
import warnings

import pytest

import corvalen
from conftest import binary_spectrum, peak_counts, run_batch, text_spectrum


def assert_batch_message(result, path, message, line=None):
    """The batch's last line about path is "corvalen-batch: FILE: MESSAGE" ("FILE, line N:" for a
    text line at fault), with the facts of the case it knows in parentheses after it where there
    are some."""
    prefix = f"corvalen-batch: {path}: " if line is None else f"corvalen-batch: {path}, line {line}: "
    lines = [line[len(prefix):] for line in result.err.splitlines() if line.startswith(prefix)]
    assert lines, result.err
    assert lines[-1] == message or lines[-1].startswith(message + " ("), (lines[-1], message)


def test_a_bad_file_raises_the_batch_programs_message(write, tmp_path):
    cases = [
        ("missing", str(tmp_path / "missing.txt"), {}, lambda s: None, []),
        ("no numbers", write("words.txt", b"title\r\nnot a number\r\n"), {}, lambda s: None, []),
        ("bad export", write("bad.Spe", b"$SPEC_ID:\r\nx\r\n$DATA:\r\n0 9\r\n1\r\n2\r\n"), {},
         lambda s: None, []),
        ("two-column fault", write("two.dat", b"".join(b"%d\t5\r\n" % c for c in range(5)) + b"5\t5,5\r\n"),
         {}, lambda s: None, []),
        ("shift right", write("peak.txt", text_spectrum(peak_counts(400, 100.0))), {},
         lambda s: s.shift_to(300), ["--shift-to", "300"]),
        ("removal beyond the data", write("short.txt", text_spectrum(peak_counts(200, 100.0))), {},
         lambda s: s.remove_leading(500), ["--remove-leading", "500"]),
        ("directory", str(tmp_path), {}, lambda s: None, []),
    ]
    for name, path, options, operation, args in cases:
        result = run_batch(*args, path)
        assert result.status == 1, name
        with pytest.raises(corvalen.Error) as raised:
            operation(corvalen.read(path, **options))
        error = raised.value
        assert_batch_message(result, path, error.message, error.line)
        assert error.file == path, name
        place = path if error.line is None else f"{path}, line {error.line}"
        assert str(error) == f"{place}: {error.message}"
        assert (error.line is not None) == (name in ("bad export", "two-column fault")), name


def test_notices_come_as_warnings_with_the_batch_programs_text(write):
    ramp = list(range(1, 101))  # every window is a line: no vertex near ("cc")
    flat = write("flat.txt", text_spectrum(ramp))
    short = write("short.bin", binary_spectrum([1, 2, 3]))
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        corvalen.read(flat).shift_to(1)
        try:
            corvalen.read(short, binary=True, leading=100)
        except corvalen.Error:
            pass  # what the fit makes of the empty data comes after the notice
    notices = [(w.message.file, w.message.message) for w in caught if w.category is corvalen.Notice]
    assert notices == [(flat, "cc"), (short, "Processing binary file failed!")]
    assert caught[0].filename == __file__  # the warning points at the caller's line

    result = run_batch("--shift-to", "1", flat)
    assert_batch_message(result, flat, "cc")
    result = run_batch("--binary", "--leading", "100", short)
    assert "corvalen-batch: " + short + ": Processing binary file failed!" in result.err.splitlines()


def test_wrong_arguments_are_python_errors(write):
    path = write("a.txt", text_spectrum(peak_counts(300, 100.0)))
    with pytest.raises(ValueError, match="binary"):
        corvalen.read(path, leading=4)
    s = corvalen.read(path)
    with pytest.raises(ValueError, match="^Channel index must be 1 or more$"):
        s.shift_to(0)
    assert not s.shifted and s.channels == 300
    with pytest.raises(ValueError, match="fit_width"):
        corvalen.read(path, fit_width=7)
    with pytest.raises(ValueError, match="jobs"):
        corvalen.read_many([path], jobs=0)
    with pytest.raises(ValueError, match="group_size"):
        corvalen.Settings(group_size=201)
    with pytest.raises(TypeError, match="no field"):
        corvalen.Settings(groups=2)
    with pytest.raises(TypeError, match="Spectrum"):
        corvalen.save([path], "out")
    with pytest.raises(ValueError, match="overwrite"):
        corvalen.save([corvalen.read(path)], "out", overwrite="ask")


def test_save_errors_name_the_file_and_keep_what_was_written(write, tmp_path):
    spectra = [corvalen.read(write(f"{n}.txt", text_spectrum(peak_counts(300, 100.0)))) for n in "abc"]
    settings = corvalen.Settings(file_name="[N].lt")
    (tmp_path / "out").mkdir()
    (tmp_path / "out" / "b.lt").mkdir()  # a directory where the second file goes
    with pytest.raises(corvalen.Error) as raised:
        corvalen.save(spectra, tmp_path / "out", settings, overwrite="yes")
    assert raised.value.file == str(tmp_path / "out" / "b.lt")
    assert [e.status for e in raised.value.events] == ["written", "failed"]
    assert (tmp_path / "out" / "a.lt").is_file()

    # The whole plan is checked first, with the batch's message about the same file.
    paths = [s.path for s in spectra]
    with pytest.raises(corvalen.Error) as raised:
        corvalen.save(spectra, tmp_path / "same", corvalen.Settings(file_name="same.lt"))
    result = run_batch("--output", tmp_path / "same-batch", "--file-name", "same.lt", *paths)
    assert raised.value.file == str(tmp_path / "same" / "same.lt")
    assert_batch_message(result, str(tmp_path / "same-batch" / "same.lt"), raised.value.message)
    assert paths[0] in raised.value.message and not list((tmp_path / "same").iterdir())

    with pytest.raises(corvalen.Error) as raised:
        corvalen.save(spectra, tmp_path / "keys", corvalen.Settings(key_init="one"))
    assert raised.value.message == "'one' is not a valid floating point value"
    with pytest.raises(corvalen.Error, match="There is no spectra to save"):
        corvalen.save([], tmp_path / "none")

    # Existing files are kept with overwrite="no", replaced with "yes".
    events = corvalen.save(spectra, tmp_path / "again", settings)
    assert [e.status for e in corvalen.save(spectra, tmp_path / "again", settings, overwrite="no")] \
        == ["skipped"] * 3
    assert [e.status for e in corvalen.save(spectra, tmp_path / "again", settings, overwrite="yes")] \
        == ["written"] * 3
    assert [e.key_value for e in events] == [1.0, 2.0, 3.0]


def test_a_save_that_would_write_what_cannot_be_read_writes_nothing(write, tmp_path):
    path = write("a.txt", text_spectrum(peak_counts(200, 100.0)))
    spectrum = corvalen.read(path)
    cases = [
        (corvalen.Settings(calibration="abc"), {}, "the calibration 'abc' is not a number"),
        (corvalen.Settings(fwhm="0,3"), {}, "the FWHM '0,3' is not a number"),
        (corvalen.Settings(constants=False), {"old_title": "x\r\ny"}, f"the title of {path} has a line break"),
        (corvalen.Settings(constants=False), {"header": ["0.005\u2029"]},
         f"header line 1 of {path} has a line break (U+2029)"),
    ]
    for number, (settings, fields, message) in enumerate(cases):
        for name, value in fields.items():
            setattr(spectrum, name, value)
        out = tmp_path / str(number)
        with pytest.raises(corvalen.Error) as raised:
            corvalen.save([spectrum], out, settings, overwrite="yes")
        assert raised.value.message == message
        assert not out.exists() or not any(out.iterdir()), message
        spectrum.old_title, spectrum.header = "", []
