"""kxhost live at 1024 x 1024 and 30 frames per second, held to one core,
with the page open in headless Chromium (on other cores) showing both
frames in colour, the dark and the gain switched on: the worst case of the
inputs the page offers. Prints the time per frame of each step, the rates,
the frames missed and the share of its one core kxhost used.

Usage: /usr/bin/python3 host/live/live_bench.py KXHOST [CORE] [SECONDS] [colour|grey]"""

import os
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "host", "live"))
from live_browser_test import Browser  # noqa: E402
from live_process import LiveProcess  # noqa: E402


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def main():
    kxhost = os.path.abspath(sys.argv[1])
    core = int(sys.argv[2]) if len(sys.argv) > 2 else 0
    seconds = float(sys.argv[3]) if len(sys.argv) > 3 else 10
    colour = (sys.argv[4] if len(sys.argv) > 4 else "colour") == "colour"
    others = sorted(os.sched_getaffinity(0) - {core})
    work = tempfile.mkdtemp(prefix="kxhost-live-bench-")
    live = LiveProcess("/usr/bin/taskset", "-c", str(core), kxhost, "live", "--width", "1024", "--height", "1024",
                       "--fps", "30", cwd=work, program_is_wrapper=True)
    os.sched_setaffinity(0, others)  # Chromium, started from here, stays off kxhost's core
    browser = Browser(os.path.join(work, "profile"))
    try:
        for scene, kind in (("covered", "dark"), ("white", "flat")):
            live.post("/api/camera", {"scene": scene})
            time.sleep(0.2)
            live.post("/api/capture", {"kind": kind, "frames": 8})
            live.wait_for(lambda s, k=kind: s["has" + k.capitalize()] and not s["capture"]["running"])
        live.post("/api/camera", {"scene": "chart"})
        live.post("/api/pipeline", {"dark": True, "gain": True})
        browser.call("Page.navigate", url=live.url)
        browser.wait_for("state.sequence > 0")
        if colour:
            browser.evaluate("for (const v of views) v.section.querySelector('.colour').click()")
        time.sleep(2)
        start_state = live.get("/api/state")[1]
        start_cpu = cpu_seconds(live.process.pid)
        start_time = time.monotonic()
        displayed_start = browser.evaluate("state.sequence")
        frames_drawn_start = browser.evaluate("state.displayed.length")
        time.sleep(seconds)
        elapsed = time.monotonic() - start_time
        cpu = cpu_seconds(live.process.pid) - start_cpu
        end = live.get("/api/state")[1]
        displayed = browser.evaluate("Number(document.getElementById('rate-displayed').textContent)")
    finally:
        browser.close()
        live.stop()
    counts = {k: end["counts"][k] - start_state["counts"][k] for k in end["counts"]}
    print("kxhost live 1024 x 1024 u16, 30 fps, dark + gain, both views %s, core %d, %.1f s" % (
        "in colour" if colour else "grey", core, elapsed))
    print("  rates: camera %.1f, processed %.1f, served %.1f, displayed %.1f per second; missed %d frames" % (
        counts["camera"] / elapsed, counts["processed"] / elapsed, counts["served"] / elapsed, displayed,
        counts["missed"]))
    timings = end["timings"]
    print("  per frame (ms, mean of the run): camera %.2f, pipeline %.2f, histograms %.2f, render %.2f, "
          "encode %.2f, serve %.2f (render + encode + write, per image)" % tuple(
              timings[k]["overall"] for k in ("camera", "pipeline", "summary", "render", "encode", "serve")))
    print("  kxhost's core busy %.0f%% (%.2f s of CPU in %.1f s)" % (100 * cpu / elapsed, cpu, elapsed))
    del displayed_start, frames_drawn_start


if __name__ == "__main__":
    main()
