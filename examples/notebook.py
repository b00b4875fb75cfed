"""A notebook session with corvalen: read a folder of spectra, look at their maxima, drop the
outliers and write group sums for LT.

    PYTHONPATH=build/python python3 examples/notebook.py FOLDER OUTPUT
"""
import pathlib
import sys

import numpy

import corvalen

folder = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "runs")
output = pathlib.Path(sys.argv[2] if len(sys.argv) > 2 else "sums")

# Every spectrum of the folder (any kind the readers know), read and fitted on all cores, in
# name order.
spectra = corvalen.read_many(folder)
maxima = numpy.array([s.max_position for s in spectra])
print(f"{len(spectra)} spectra, maxima {maxima.min():.3f} to {maxima.max():.3f}")

# Outliers: maxima more than 3.5 median absolute deviations from the median.
band = corvalen.mad_band(maxima, 3.5)
outliers = corvalen.outside_band(maxima, band)

try:
    import matplotlib.pyplot as plt
except ImportError:
    plt = None
if plt is not None:
    figure, axes = plt.subplots()
    axes.axhspan(band.low, band.high, alpha=0.2, label="median ± 3.5 MAD")
    axes.plot(maxima, ".", label="maximum")
    axes.plot(outliers, maxima[outliers], "rx", label="outlier")
    axes.set_xlabel("spectrum")
    axes.set_ylabel("maximum position (channel)")
    axes.legend()
    plt.show()

kept = [s for i, s in enumerate(spectra) if i not in set(outliers)]
print("dropped:", " ".join(spectra[i].name for i in outliers) or "none")

# Every maximum onto one channel, then sums of five spectra each, cut to the shortest.
channel = int(band.low) - 20
for s in kept:
    s.shift_to(channel)
print(f"shifted to channel {channel}")
settings = corvalen.Settings(group_size=5, resize=True, calibration="0.00625")
for event in corvalen.save(kept, output, settings, sums=True, overwrite="yes"):
    print(event.status, event.path, "from", [kept[m].name for m in event.members])
