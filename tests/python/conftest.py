"""Fixtures of the Python module's tests: spectrum files built in the test, runs of corvalen-batch
for comparison, and the measured spectra beside the repository (skipped when absent)."""
import json
import math
import os
import pathlib
import struct
import subprocess

import pytest

REPOSITORY = pathlib.Path(__file__).resolve().parents[2]
# Beside the repository's root (ctest gives the root of the sources it was configured from).
REAL_SPECTRA = pathlib.Path(os.environ.get("CORVALEN_SOURCE_DIR", REPOSITORY)) / ".." / "shared" / "real-spectra"


def batch_program():
    program = os.environ.get("CORVALEN_BATCH")
    if not program:
        pytest.skip("CORVALEN_BATCH is not set (ctest sets it)")
    return program


class BatchResult:
    def __init__(self, completed):
        self.status = completed.returncode
        self.out = completed.stdout
        self.err = completed.stderr.decode("utf-8", "surrogateescape")

    def info(self):
        """The --info lines as dictionaries."""
        return [json.loads(line) for line in self.out.decode().splitlines()]


def run_batch(*args):
    """corvalen-batch with these arguments, stdin not a terminal."""
    return BatchResult(subprocess.run([batch_program(), *map(str, args)], stdin=subprocess.DEVNULL,
                                      capture_output=True, check=False))


def peak_counts(channels, centre, sigma=15.0, height=10000.0, background=50.0):
    """Counts of a Gaussian peak over a constant background, channels 1..channels."""
    return [round(background + height * math.exp(-0.5 * ((k - centre) / sigma) ** 2))
            for k in range(1, channels + 1)]


def text_spectrum(counts, title="", header=()):
    """An LT-style text file: optional title line, one-number header lines, rows of ten counts."""
    lines = ([title] if title else []) + list(header)
    lines += ["\t".join(str(c) for c in counts[i:i + 10]) for i in range(0, len(counts), 10)]
    return ("\r\n".join(lines) + "\r\n").encode("latin-1")


def binary_spectrum(counts, leading=0, trailing=0):
    """Counts as 32-bit little-endian integers between filler bytes."""
    return b"\xaa" * leading + struct.pack(f"<{len(counts)}i", *counts) + b"\xbb" * trailing


@pytest.fixture
def write(tmp_path):
    """write(name, bytes) -> the path of a new file in the test's directory."""
    def _write(name, content):
        path = tmp_path / name
        path.write_bytes(content)
        return str(path)
    return _write


def real_spectra():
    if not REAL_SPECTRA.is_dir():
        pytest.skip(f"{REAL_SPECTRA} is absent")
    return REAL_SPECTRA.resolve()
