# Sphinx configuration of the kxlayers reference, rendered from the
# package's numpydoc docstrings (docs/render_docs.cmake runs it).
import os
import sys

sys.path.insert(0, os.path.abspath(os.path.join(os.path.dirname(__file__), os.pardir, os.pardir, "python")))
import kxlayers  # noqa: E402

project = "kxlayers"
release = version = kxlayers.__version__
extensions = ["sphinx.ext.autodoc", "numpydoc"]
# One page per module; the class pages list their members through autodoc.
numpydoc_show_class_members = False
autodoc_default_options = {"members": True, "undoc-members": False}
html_theme = "alabaster"
html_static_path = []
exclude_patterns = ["_build"]
