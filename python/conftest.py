# The doctests of kxlayers.dask need Dask; without it the rest still runs.
import importlib.util

collect_ignore = [] if importlib.util.find_spec("dask") else ["kxlayers/dask.py"]
