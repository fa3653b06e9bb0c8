#!/usr/bin/env python3
"""Renders one kx_bench run into bench/RESULTS.md and bench/results.png.

Run the benchmark with JSON output, then this script on that file:

    build/release/bin/kx_bench --benchmark_repetitions=3 --benchmark_enable_random_interleaving=true \
        --benchmark_min_time=0.1 --benchmark_out=bench.json --benchmark_out_format=json
    python3 bench/render_results.py bench.json

Every ratio is formed within the one run the file holds. The chart needs
matplotlib (Debian: python3-matplotlib); without it only the table is written.
"""
import json
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))

# Targets: ("stream", limit, opencv factor) for memory-bound operations: at
# most `limit` times the stream pass and faster than OpenCV by `factor`;
# ("opencv", factor) for at most factor times OpenCV's time; None: no target.
TARGETS = {
    "convert_u16_f32": ("stream", 1.1, 1.0),
    "convert_u16_u8": ("stream", 1.1, 1.0),
    "multiply_f32_f32": ("stream", 1.1, 1.0),
    "log10_f32_f32": ("opencv", 1.5),
    "ln_f32_f32": ("opencv", 1.5),
    "log10_f32_f32_near_one": ("opencv", 1.5),
    "ln_f32_f32_near_one": ("opencv", 1.5),
    "add_u16_u16_f32": ("stream", 1.1, 1.5),
    "divide_f32_f32_f32": ("stream", 1.1, 1.0),
    # Where the frame sits in the last-level cache the double arithmetic sets
    # the pace and OpenCV's composition is the bar; from main memory, the stream.
    "online_dark_gain_sum_u16_f32": {1024: ("opencv", 1.0), 4096: ("stream", 1.1, 1.0)},
    "plain_copy_u16_u16": ("stream", 1.1, 1.0),
    "quarter_turn_u16": ("opencv", 1.0),
    "quarter_turn_w1": ("opencv", 1.0),
    "quarter_turn_w2": ("opencv", 1.0),
    "quarter_turn_w3": ("opencv", 1.0),
    "quarter_turn_w4": ("opencv", 1.0),
    "bayer_u8": ("opencv", 1.0),
    "bayer_u16": ("opencv", 0.5),
    # The grids: their worst case against the anchor.
    "bayer_grid_u8": ("opencv", 1.0),
    "bayer_grid_u16": ("opencv", 0.5),
    "bayer_grid_i16": ("opencv", 0.5),
    "bayer_grid_u32": ("opencv", 1.0),
    "bayer_grid_i32": ("opencv", 1.0),
    "bayer_fixed_u16": ("opencv", 1.0),
    "bayer_fixed_u8": ("opencv", 1.0),
    "bayer_fixed_strided": ("opencv", 1.0),
    "bayer_simple": ("stream", 1.5, None),
}


def repetitions(run):
    counts = [b.get("repetitions", 1) for b in run["benchmarks"]]
    return max(counts) if counts else 1


def load(path):
    with open(path) as f:
        run = json.load(f)
    # With --benchmark_repetitions the median of the repetitions stands for
    # each benchmark; a single run stands for itself.
    times, medians = {}, {}
    for b in run["benchmarks"]:
        parts = (b["run_name"] if "run_name" in b else b["name"]).split("/")
        op, impl, side = parts[:3]
        # A grid case carries its name in a fourth part.
        case = parts[3] if len(parts) > 3 and not parts[3].startswith(("min_time", "repeats")) else None
        key = (op, impl, int(side.split("_")[0]), case)
        if b.get("run_type") == "aggregate":
            if b.get("aggregate_name") == "median":
                medians[key] = b["real_time"]  # milliseconds
        else:
            times[key] = b["real_time"]
    times.update(medians)
    # A grid stands for its worst case; its median case is kept beside it.
    grids = {}
    for (op, impl, side, case), t in times.items():
        if case is not None:
            grids.setdefault((op, impl, side), []).append((t, case))
    times = {k[:3]: t for k, t in times.items() if k[3] is None}
    spread = {}
    for key, cases in grids.items():
        cases.sort()
        times[key] = cases[-1][0]
        spread[key] = (len(cases), cases[-1][1], cases[len(cases) // 2][0])
    context = dict(run.get("context", {}))
    context["repetitions"] = repetitions(run)
    return context, times, spread


# The online grid (online_bench.cpp): rows online_<family>_<output>_<final>_<mode>.
GRID_FAMILY_WIDTH = {"u16": 2, "u32": 4, "u8": 1, "c24": 3}
GRID_OUTPUT_WIDTH = {"f32": 4, "f64": 8, "u16": 2, "u8": 1, "u32": 4}
GRID_STREAM_LIMIT = 1.5  # every row without a logarithm, at 4096 x 4096
GRID_LOG_LIMIT = 1.2     # every logarithm row, beside the single-image log10 of the same count, at 4096
GRID_LOG_F64_LIMIT = 1.5  # the logarithm rows into F64, which write twice the bytes
GRID_LOG_ANCHOR = "log10_f32_f32"


def grid_key(op):
    parts = op.split("_")
    if len(parts) != 5 or parts[0] != "online" or parts[1] not in GRID_FAMILY_WIDTH \
            or parts[2] not in GRID_OUTPUT_WIDTH:
        return None
    return tuple(parts[1:])


def grid_stream_name(family, output, final, mode):
    """The stream anchor of a grid row: the same rule as gridShape in online_bench.cpp."""
    reads = [GRID_FAMILY_WIDTH[family], 4, 4]
    if final == "log":
        reads.append(4)
    if mode == "sum":
        reads.append(GRID_OUTPUT_WIDTH[output])
    return "stream_" + "_".join(str(r) for r in reads) + "_w" + str(GRID_OUTPUT_WIDTH[output])


def grid_rows(times):
    rows = []
    for (op, impl, side), ours in sorted(times.items()):
        key = grid_key(op)
        if key is None or impl != "ours":
            continue
        stream = times.get((grid_stream_name(*key), "stream", side))
        log = times.get((GRID_LOG_ANCHOR, "ours", side))
        rows.append((key, side, ours, stream, log))
    return rows


def median(values):
    v = sorted(values)
    return v[len(v) // 2] if v else None


def grid_lines(rows):
    if not rows:
        return []
    lines = ["## Online grid", "",
             "Dark + gain + final step from each input family into each output type, overwriting a frame "
             "or adding a later frame of a run. Each row beside the stream pass of its own bytes; the "
             "logarithm rows also beside the single-image `log10` (505, F32 -> F32) of the same count.", "",
             "| target | side | rows | worst | worst row | median | |", "|---|---|---|---|---|---|---|"]
    targets = [("no logarithm: ours / stream <= %.1f" % GRID_STREAM_LIMIT, 4096, lambda k: k[2] != "log",
                lambda r: r[2] / r[3] if r[3] else None, GRID_STREAM_LIMIT),
               ("no logarithm: ours / stream (reported)", 1024, lambda k: k[2] != "log",
                lambda r: r[2] / r[3] if r[3] else None, None)]
    log_ratio = lambda r: r[2] / r[4] if r[4] else None
    for side in (1024, 4096):
        narrow = lambda k: k[2] == "log" and k[1] != "f64"
        wide = lambda k: k[2] == "log" and k[1] == "f64"
        if side == 4096:
            targets.append(("logarithm, not into F64: ours / single-image log10 <= %.1f" % GRID_LOG_LIMIT, side,
                            narrow, log_ratio, GRID_LOG_LIMIT))
            targets.append(("logarithm into F64: ours / single-image log10 <= %.1f" % GRID_LOG_F64_LIMIT, side,
                            wide, log_ratio, GRID_LOG_F64_LIMIT))
        else:
            targets.append(("logarithm, not into F64: ours / single-image log10 (reported)", side, narrow,
                            log_ratio, None))
            targets.append(("logarithm into F64: ours / single-image log10 (reported)", side, wide, log_ratio,
                            None))
    for text, side, selects, ratio_of, limit in targets:
        ratios = [(ratio_of(r), r[0]) for r in rows if r[1] == side and selects(r[0]) and ratio_of(r) is not None]
        if not ratios:
            continue
        worst, worst_key = max(ratios)
        mark = "-" if limit is None else ("met" if worst <= limit else "NOT met")
        lines.append(f"| {text} | {side} | {len(ratios)} | {worst:.3f} | {'_'.join(worst_key)} | "
                     f"{median([x for x, _ in ratios]):.3f} | {mark} |")
    lines += ["", "| family | output | final | mode | side | ours | stream | ours/stream | ours/log10 |",
              "|---|---|---|---|---|---|---|---|---|"]
    for key, side, ours, stream, log in rows:
        lines.append(f"| {' | '.join(key)} | {side} | {fmt(ours)} | {fmt(stream)} | "
                     f"{fmt(ours / stream if stream else None)} | "
                     f"{fmt(ours / log if log and key[2] == 'log' else None)} |")
    return lines + [""]


def target_of(op, side):
    t = TARGETS.get(op)
    return t.get(side) if isinstance(t, dict) else t


def target_text(op, side):
    t = target_of(op, side)
    if t is None:
        return "none (reported)"
    if t[0] == "stream":
        if t[2] is None:
            return f"<= {t[1]}x stream"
        faster = "faster than OpenCV" if t[2] == 1.0 else f"{t[2]}x faster than OpenCV"
        return f"<= {t[1]}x stream, {faster}"
    return f"<= {t[1]}x OpenCV"


def verdict(op, side, ours, stream, opencv):
    t = target_of(op, side)
    if t is None:
        return "-"
    if t[0] == "stream":
        ok = ours <= t[1] * stream
        if opencv is not None and t[2] is not None:
            ok = ok and ours * t[2] < opencv
        return "met" if ok else "NOT met"
    if opencv is None:
        return "no OpenCV"
    return "met" if ours <= t[1] * opencv else "NOT met"


def fmt(v):
    return "-" if v is None else f"{v:.3f}"


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    context, times, spread = load(sys.argv[1])
    ops = [op for op in TARGETS if any(k[0] == op for k in times)]
    sides = sorted({k[2] for k in times})
    rows, grid_notes = [], []
    for op in ops:
        for side in sides:
            get = lambda impl: times.get((op, impl, side))
            ours, stream, memcpy, opencv = get("ours"), get("stream"), get("memcpy"), get("opencv")
            if ours is None:
                continue
            rows.append((op, side, ours, memcpy, stream, opencv))
            if (op, "ours", side) in spread:
                count, worst, median = spread[(op, "ours", side)]
                grid_notes.append(f"| {op} | {side} | {count} | {worst} | {fmt(ours)} | {fmt(median)} |")

    lines = ["# Benchmark results", "",
             "One single-threaded run of `kx_bench` (" + context.get("date", "") + ", "
             + (f"median of {context['repetitions']} randomly interleaved repetitions, "
                if context["repetitions"] > 1 else "")
             + str(context.get("num_cpus", "?")) + " CPUs at " + str(context.get("mhz_per_cpu", "?"))
             + " MHz, OpenCV: " + str(context.get("opencv", "absent")) + ").",
             "Times in milliseconds per frame; ratios are ours / anchor, so below 1 is faster.", "",
             "| operation | side | ours | memcpy | stream | OpenCV | ours/stream | ours/OpenCV | target | |",
             "|---|---|---|---|---|---|---|---|---|---|"]
    for op, side, ours, memcpy, stream, opencv in rows:
        lines.append(f"| {op} | {side} | {fmt(ours)} | {fmt(memcpy)} | {fmt(stream)} | {fmt(opencv)} | "
                     f"{fmt(ours / stream if stream else None)} | {fmt(ours / opencv if opencv else None)} | "
                     f"{target_text(op, side)} | {verdict(op, side, ours, stream, opencv)} |")
    if grid_notes:
        lines += ["", "The grid rows above show each grid's worst case; its cases, that case and the median:", "",
                  "| grid | side | cases | worst case | worst | median |", "|---|---|---|---|---|---|"] + grid_notes
    lines += ["", "![time relative to the stream pass](results.png)", ""]
    lines += grid_lines(grid_rows(times))
    with open(os.path.join(HERE, "RESULTS.md"), "w") as f:
        f.write("\n".join(lines))

    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        print("matplotlib missing (Debian: python3-matplotlib): RESULTS.md written without the chart")
        return
    labels = [f"{op}\n{side}" for op, side, *_ in rows]
    ours_ratio = [r[2] / r[4] for r in rows]
    cv_ratio = [(r[5] / r[4]) if r[5] else 0 for r in rows]
    fig, ax = plt.subplots(figsize=(max(10, len(rows) * 0.7), 5))
    x = range(len(rows))
    ax.bar([i - 0.2 for i in x], ours_ratio, width=0.4, label="ours")
    ax.bar([i + 0.2 for i in x], cv_ratio, width=0.4, label="OpenCV")
    ax.axhline(1.0, color="black", linewidth=0.8)
    ax.set_yscale("log")
    ax.set_ylabel("time / stream pass (log scale)")
    ax.set_xticks(list(x))
    ax.set_xticklabels(labels, rotation=70, fontsize=7)
    ax.legend()
    ax.set_title("Time per frame relative to the stream pass of the same bytes (lower is faster)")
    fig.tight_layout()
    fig.savefig(os.path.join(HERE, "results.png"), dpi=110)


if __name__ == "__main__":
    main()
