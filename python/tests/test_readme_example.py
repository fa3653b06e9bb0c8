"""The README's TIFF example runs as printed, on a small synthetic series."""

import re

import numpy as np
import pytest

from conftest import REPO

tifffile = pytest.importorskip("tifffile")
matplotlib = pytest.importorskip("matplotlib")


def test_the_tiff_example_runs(tmp_path, monkeypatch):
    readme = (REPO / "README.md").read_text()
    code = re.search(r"Correct a stack from a TIFF and show it:\s*```python\n(.*?)```", readme, re.S).group(1)
    rng = np.random.default_rng(3)
    tifffile.imwrite(tmp_path / "frames.tif", rng.integers(200, 4000, (4, 16, 12), dtype=np.uint16),
                     photometric="minisblack")
    tifffile.imwrite(tmp_path / "dark.tif", rng.integers(0, 100, (16, 12)).astype(np.uint16))
    tifffile.imwrite(tmp_path / "flat.tif", rng.integers(900, 1100, (16, 12)).astype(np.uint16))
    monkeypatch.chdir(tmp_path)
    matplotlib.use("Agg")
    namespace = {}
    exec(compile(code, "README.md", "exec"), namespace)
    assert namespace["corrected"].shape == (4, 16, 12)
    assert tifffile.imread(tmp_path / "corrected.tif").dtype == np.float32
