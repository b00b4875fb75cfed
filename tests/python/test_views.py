"""Spectrum.data views the spectrum's own channels: shifts, trims and writes show through it."""
import copy
import gc
import threading
import weakref

import numpy

import corvalen
from conftest import peak_counts, text_spectrum


def test_the_view_is_channels_one_to_n_without_a_copy_and_keeps_the_spectrum(write):
    counts = peak_counts(500, 220.5)
    s = corvalen.read(write("a.txt", text_spectrum(counts)))
    view = s.data
    assert view.dtype == numpy.float64 and view.flags.writeable
    assert list(view) == counts and s.channels == len(counts)
    assert numpy.shares_memory(view, s.data)
    alive = weakref.ref(s)
    del s
    gc.collect()
    assert alive() is not None  # the view holds it
    assert list(view) == counts
    del view
    gc.collect()
    assert alive() is None


def test_views_see_shifts_and_trims(write):
    counts = numpy.array(peak_counts(500, 220.5), dtype=float)
    s = corvalen.read(write("a.txt", text_spectrum(list(map(int, counts)))))
    old = s.data

    result = s.shift_to(200)
    assert result.chosen_channel == 220 and s.shifted
    shift = 200 - result.chosen_channel
    assert s.channels == 500 + shift
    # The shifted channels, seen through both the old and a new view; the old one keeps its length.
    assert numpy.array_equal(s.data, old[: s.channels])
    assert len(old) == 500
    assert abs(s.find_maximum() - 200) < 1

    s.remove_leading(10)
    before = s.data.copy()
    s.narrow_to(301)
    assert s.channels == 300 and numpy.array_equal(s.data, before[:300])
    assert numpy.array_equal(s.data, old[:300])


def test_a_copy_is_independent_of_its_spectrum(write):
    s = corvalen.read(write("a.txt", text_spectrum(peak_counts(500, 220.5), "run", ["0.05"])))
    c = copy.deepcopy(s)
    assert (c.name, c.old_title, c.header, c.path, c.max_position) == (s.name, s.old_title, s.header,
                                                                       s.path, s.max_position)
    c.shift_to(100)
    c.name = "other"
    assert not s.shifted and s.channels == 500 and s.name == "a"
    assert not numpy.shares_memory(c.data, s.data)


def test_writes_through_the_view_change_what_is_searched_and_written(write):
    s = corvalen.read(write("a.txt", text_spectrum(peak_counts(400, 100.0))))
    settings = corvalen.Settings()
    s.data[:] = peak_counts(400, 300.0)
    assert abs(s.find_maximum() - 300.0) < 0.01
    assert s.max_position < 101  # found when read; find_maximum does not store
    s.data[0] = 2.5  # channel 1: rounded ties to even in the file
    assert corvalen.lt_lines(s, settings)[4].startswith("\t2\t")
    s.data *= 0
    s.data[4] = 7
    assert corvalen.lt_lines(s, settings)[4] == "\t0\t0\t0\t0\t7\t0\t0\t0\t0\t0\t"
    s.data = s.data[::-1]  # assigning copies, also from a view of itself
    assert s.data[-5] == 7 and s.data.sum() == 7


def test_writes_through_an_earlier_view_are_seen_by_the_next_fit(write):
    # The view is taken, the fit runs (its results belong to the data as they were), then the
    # view changes the data: the shift must fit the new data, as a spectrum read with them does.
    other = peak_counts(600, 350.6, 12)
    s = corvalen.read(write("a.txt", text_spectrum(peak_counts(600, 200.2))))
    fresh = corvalen.read(write("b.txt", text_spectrum(other)))
    view = s.data
    s.find_maximum()
    view[:] = other
    assert s.shift_to(150) == fresh.shift_to(150)
    assert numpy.array_equal(s.data, fresh.data)
    view = s.data
    s.find_maximum()
    view[:] = peak_counts(len(view), 250.0)
    assert abs(s.find_maximum() - 250.0) < 0.01


def test_spectra_on_several_threads_give_the_bits_of_one(write):
    paths = [write(f"s{i}.txt", text_spectrum(peak_counts(3000, 900 + 0.37 * i, 40))) for i in range(24)]

    def work(spectra):
        for s in spectra:
            s.shift_to(800)
            s.remove_leading(3)
            s.narrow_to(2001)

    serial = corvalen.read_many(paths, jobs=1)
    work(serial)
    parallel = corvalen.read_many(paths, jobs=1)
    threads = [threading.Thread(target=work, args=(parallel[i::4],)) for i in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for a, b in zip(serial, parallel):
        assert numpy.array_equal(a.data, b.data) and a.max_position == b.max_position
