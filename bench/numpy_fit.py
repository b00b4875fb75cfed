#!/usr/bin/python3
"""The comparison for `corvalen-batch --info`: a straightforward numpy script that reads LT-style
text spectra by the same rules (tab/blank fields, up to three one-number header lines, the last
non-numeric line as the old title, values rounded to 15 significant digits) and finds each maximum
by the same 61-point least-squares parabolas, vectorised over all channels. Prints one JSON line
per file, like --info. Run with the system interpreter, which has numpy:

    /usr/bin/python3 bench/numpy_fit.py FILE...
"""
import json
import os
import re
import sys

import numpy as np

NUMBER = re.compile(rb"([+-]?)(\d*\.?\d*)(?:[eE]([+-]?)(\d*))?")
NUMBERS_LINE = re.compile(rb"[ \t]*(?:[+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?[ \t]+)*"
                          rb"[+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?[ \t]*")
LINE_END = re.compile(rb"\r\n|\r|\n")
HALF_WIDTH = 30


def number(field):
    """The field's value rounded to 15 significant digits, or None when it is no number."""
    m = NUMBER.fullmatch(field)
    if m is None or m.group(2) in (b"",):
        return None
    sign, mantissa, exp_sign, exp_digits = m.groups()
    if mantissa == b".":
        mantissa = b"0"
    text = sign + mantissa + b"e" + (exp_sign or b"") + (exp_digits or b"0")
    value = float(text)
    if not np.isfinite(value):
        return None
    return float("%.15g" % value)


def values_of(chunk):
    """The values of a block of all-numeric lines, parsed by numpy in one go."""
    values = np.array(chunk.split(), dtype=np.float64)
    # Fields of up to 15 significant digits read back unchanged; only the others are re-printed.
    odd = ~((values == np.round(values)) & (np.abs(values) < 1e15))
    for i in np.nonzero(odd)[0]:
        values[i] = float("%.15g" % values[i])
    return values


def load_text(path):
    with open(path, "rb") as f:
        data = f.read().split(b"\x1a", 1)[0]
    header, title, chunks, values = [], b"", [], []
    for line in LINE_END.split(data):
        fields = line.replace(b"\t", b" ").split(b" ")
        fields = [f for f in fields if f]
        if not fields:
            continue
        if len(fields) == 1 and len(header) < 3:
            v = number(fields[0])
            if v is None:
                title = line
            else:
                header.append(v)
            continue
        if NUMBERS_LINE.fullmatch(line):
            chunks.append(line)
            continue
        for field in fields:
            v = number(field)
            if v is None:
                title = line
                break
            chunks.append(field)
    if chunks:
        values = values_of(b" ".join(chunks).replace(b"\t", b" "))
    if len(values) == 0:
        raise ValueError("no numbers in " + path)
    return np.concatenate(([0.0], values)), header, title


def window_sums(column):
    """Sum over j-30..j+30 for every j; positions outside 1..N add nothing."""
    padded = np.concatenate((np.zeros(HALF_WIDTH), column, np.zeros(HALF_WIDTH)))
    # Each window summed on its own (running sums of x^4 would cancel away the digits).
    return np.convolve(padded, np.ones(2 * HALF_WIDTH + 1), mode="valid")


def det3(a11, a12, a13, a21, a22, a23, a31, a32, a33):
    return a11 * (a22 * a33 - a23 * a32) - a12 * (a21 * a33 - a23 * a31) + a13 * (a21 * a32 - a22 * a31)


def find_maximum(data):
    n = len(data) - 1
    y = data[1:]
    x = np.arange(1, n + 1, dtype=np.float64)
    x2 = x * x
    s4, s3, s2, s1 = (window_sums(a) for a in (x2 * x2, x2 * x, x2, x))
    t2, t1, t0 = window_sums(y * x2), window_sums(y * x), window_sums(y)
    # The determinants in extended precision (80-bit on x86), each rounded to a double: the
    # normal equations over absolute abscissas are far too ill-conditioned for doubles alone.
    ld = np.longdouble
    s4, s3, s2, s1, t2, t1, t0 = (v.astype(ld) for v in (s4, s3, s2, s1, t2, t1, t0))
    m = ld(2 * HALF_WIDTH + 1)
    with np.errstate(divide="raise", invalid="raise"):
        d = det3(s4, s3, s2, s3, s2, s1, s2, s1, m).astype(np.float64)
        a = det3(t2, s3, s2, t1, s2, s1, t0, s1, m).astype(np.float64) / d
        b = det3(s4, t2, s2, s3, t1, s1, s2, t0, m).astype(np.float64) / d
    slope = (2 * a.astype(ld) * x.astype(ld) + b).astype(np.float64)
    safe_a = np.where(a == 0, 1.0, a).astype(ld)
    vertex = np.where(np.abs(a) <= 1e-10, -1.0, ((-b.astype(ld) / 2) / safe_a).astype(np.float64))
    offset = vertex - x
    distance = np.abs(offset)
    start, stop = int(np.argmax(slope)), int(np.argmin(slope))
    k = start if stop < start else start + int(np.argmin(distance[start:stop + 1]))
    return float(x[k] + offset[k])


def reprint(value):
    return "%.15G" % value


def main(paths):
    out = []
    for path in paths:
        data, header, title = load_text(path)
        name = os.path.splitext(os.path.basename(path))[0]
        out.append(json.dumps({
            "name": name, "file": path, "channels": len(data) - 1,
            "max_position": find_maximum(data), "shifted": False,
            "header": [reprint(h) for h in header],
            "old_title": title.decode("latin-1"),
        }, separators=(",", ":")))
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main(sys.argv[1:])
