"""read_many on every core gives what one job gives, with the batch program's order and errors."""
import warnings

import numpy
import pytest

import corvalen
from conftest import binary_spectrum, peak_counts, run_batch, text_spectrum


def spectra_files(write, count):
    return [write(f"s{i:03}.txt", text_spectrum(peak_counts(2048, 500 + 0.731 * i, 20 + i % 7),
                                                f"run {i}", ["0.05", str(i)]))
            for i in range(count)]


def test_several_jobs_give_the_spectra_of_one_in_the_order_given(write):
    paths = spectra_files(write, 60)
    paths = paths[::2] + paths[1::2]
    one = corvalen.read_many(paths, jobs=1)
    for jobs in (2, 7, None):
        many = corvalen.read_many(paths, jobs=jobs)
        assert [s.path for s in many] == paths
        for a, b in zip(one, many):
            assert (a.name, a.old_title, a.header, a.max_position) == (b.name, b.old_title, b.header,
                                                                       b.max_position)
            assert numpy.array_equal(a.data, b.data)
    single = [corvalen.read(p) for p in paths]
    assert [s.max_position for s in single] == [s.max_position for s in one]
    assert corvalen.read_many([]) == []


def test_the_first_failing_file_in_order_raises_after_its_notices(write, tmp_path):
    good = write("good.bin", binary_spectrum(peak_counts(300, 120.0)))
    short = write("short.bin", binary_spectrum([1, 2, 3]))  # shorter than the leading bytes
    paths = [good] * 20 + [short, good, str(tmp_path / "missing.bin"), short] + [good] * 20
    result = run_batch("--binary", "--leading", "100", *paths)
    assert result.status == 1
    assert result.err.splitlines() == [f"corvalen-batch: {short}: Processing binary file failed!",
                                       f"corvalen-batch: {short}: Invalid floating point operation"]
    for jobs in (1, 3, 8):
        with warnings.catch_warnings(record=True) as caught, pytest.raises(corvalen.Error) as raised:
            warnings.simplefilter("always")
            corvalen.read_many(paths, jobs=jobs, binary=True, leading=100)
        notices = [f"corvalen-batch: {w.message.file}: {w.message.message}" for w in caught
                   if w.category is corvalen.Notice]
        error = f"corvalen-batch: {raised.value.file}: {raised.value.message}"
        assert notices + [error] == result.err.splitlines(), jobs


def test_a_file_list_adds_its_paths_after_the_ones_given(write, tmp_path):
    paths = spectra_files(write, 5)
    lines = tmp_path / "list.txt"
    lines.write_bytes(("\r\n".join(paths[1:3]) + "\n\n").encode())
    nul = tmp_path / "list0"
    nul.write_bytes(b"\0".join(p.encode() for p in paths[3:]) + b"\0")
    assert [s.path for s in corvalen.read_many(paths[:1], files_from=lines)] == paths[:3]
    assert [s.path for s in corvalen.read_many(files_from=nul, null=True)] == paths[3:]
    with pytest.raises(corvalen.Error) as raised:
        corvalen.read_many(files_from=tmp_path / "missing.txt")
    assert (raised.value.file, raised.value.message) == (str(tmp_path / "missing.txt"), "File not found")
    with pytest.raises(ValueError, match="null"):
        corvalen.read_many(paths, null=True)
