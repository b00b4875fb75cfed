"""The README's notebook example runs as a script (without matplotlib) and writes the batch's sums."""
import os
import pathlib
import re
import subprocess
import sys

from conftest import REPOSITORY, peak_counts, run_batch, text_spectrum

EXAMPLE = REPOSITORY / "examples" / "notebook.py"


def test_the_notebook_example_drops_the_outliers_and_saves_the_sums(tmp_path):
    folder = tmp_path / "runs"
    folder.mkdir()
    centres = {f"al{i:02}": 400 + 0.05 * (i % 5) for i in range(12)}
    centres["al04"] = 460.0  # drifted peaks
    centres["al09"] = 350.0
    for name, centre in centres.items():
        (folder / f"{name}.txt").write_bytes(text_spectrum(peak_counts(1500, centre, 25), name))

    # matplotlib missing: the plot is left out.
    run = subprocess.run(
        [sys.executable, "-c",
         "import runpy, sys; sys.modules['matplotlib'] = None; "
         "sys.argv = sys.argv[1:]; runpy.run_path(sys.argv[0], run_name='__main__')",
         str(EXAMPLE), str(folder), str(tmp_path / "sums")],
        capture_output=True, text=True, check=False, env=os.environ)
    assert run.returncode == 0, run.stderr
    assert "dropped: al04 al09" in run.stdout

    channel = re.search(r"shifted to channel (\d+)", run.stdout).group(1)
    kept = [str(folder / f"{n}.txt") for n in sorted(centres) if n not in ("al04", "al09")]
    result = run_batch("--shift-to", channel, "--output", tmp_path / "batch", "--sums",
                       "--group-size", "5", "--resize", "yes", "--calibration", "0.00625", *kept)
    assert result.status == 0, result.err
    written = sorted(os.listdir(tmp_path / "sums"))
    assert written == ["al00_1_sum.txt", "al00_2_sum.txt"]
    for name in written:
        assert (tmp_path / "sums" / name).read_bytes() == (tmp_path / "batch" / name).read_bytes()


def test_the_readme_shows_the_example_as_it_is():
    readme = (REPOSITORY / "README.md").read_text()
    assert "```python\n" + EXAMPLE.read_text() + "```\n" in readme
