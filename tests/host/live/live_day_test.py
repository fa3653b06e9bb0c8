"""kxhost live through a user's day in headless Chromium: a camera watched
for a long run of frames with the server's and the page's memory steady, a
quarter turn that changes the corrected frame's shape mid-stream, a reload,
and a second tab killed while its frames are in flight, the first page
carrying on throughout without console errors; then a server bound wider,
whose page works through the token of its URL and not without it.

Usage: live_day_test.py KXHOST [SECONDS] [memory|no-memory]
(no-memory for a sanitizer's build, whose allocator keeps what is freed)
Exit 77 (skipped) when Chromium or python3-websocket is missing."""

import os
import shutil
import signal
import sys
import tempfile
import time

from live_browser_test import Browser
from live_process import LiveProcess

SEQUENCE = "Number(document.getElementById('sequence').textContent)"


def advances(browser, timeout=20):
    """Waits until the page's frame counter moves on; the new count."""
    start = int(browser.wait_for("document.getElementById('sequence') ? String(%s || 0) : ''" % SEQUENCE,
                                 timeout=timeout))
    return int(browser.wait_for("(() => { const n = %s; return n > %d ? n : 0; })()" % (SEQUENCE, start + 2),
                                timeout=timeout))


def server_rss_kib(live):
    with open("/proc/%d/status" % live.process.pid) as status:
        return next(int(line.split()[1]) for line in status if line.startswith("VmRSS:"))


def page_memory(browser):
    """The page's JavaScript heap in bytes and its DOM node count, after a collection."""
    browser.call("HeapProfiler.collectGarbage")
    metrics = {m["name"]: m["value"] for m in browser.call("Performance.getMetrics")["metrics"]}
    return metrics["JSHeapUsedSize"], metrics["Nodes"]


def canvas_size(browser, view):
    return browser.evaluate("[views[%d].image.width, views[%d].image.height]" % (view, view))


def main():
    kxhost = sys.argv[1]
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 40
    check_memory = (sys.argv[3] if len(sys.argv) > 3 else "memory") == "memory"
    width, height = 160, 96
    work = tempfile.mkdtemp(prefix="kxhost-live-day-")
    # A fast camera: the long run's frames in a fraction of the time.
    live = LiveProcess(kxhost, "--width", str(width), "--height", str(height), "--fps", "200", cwd=work)
    browser = None
    try:
        browser = Browser(os.path.join(work, "profile"))
        for domain in ("Runtime", "Log", "Page", "Performance"):
            browser.call(domain + ".enable")
        browser.call("Page.navigate", url=live.url)
        advances(browser)

        # The long watch: memory taken once warmed up, and again at the end.
        time.sleep(min(5, seconds / 4))
        rss_start, (heap_start, nodes_start) = server_rss_kib(live), page_memory(browser)
        first = int(browser.evaluate(SEQUENCE))
        time.sleep(seconds)
        last = advances(browser)
        rss_end, (heap_end, nodes_end) = server_rss_kib(live), page_memory(browser)
        print("watched frames %d to %d: server %d -> %d KiB, page heap %.1f -> %.1f MB, nodes %d -> %d" %
              (first, last, rss_start, rss_end, heap_start / 1e6, heap_end / 1e6, nodes_start, nodes_end))
        assert last - first > 10 * seconds, "only %d frames shown in %g s" % (last - first, seconds)
        if check_memory:
            assert rss_end - rss_start < 16 * 1024, "the server grew by %d KiB" % (rss_end - rss_start)
        assert heap_end - heap_start < 4e6, "the page's heap grew by %.1f MB" % ((heap_end - heap_start) / 1e6)
        assert nodes_end - nodes_start < 200, "the page grew by %d nodes" % (nodes_end - nodes_start)

        # The corrected frame turns a quarter mid-stream: its canvas takes the
        # new shape, the raw one keeps its own, and frames keep coming.
        assert canvas_size(browser, 1) == [width, height], canvas_size(browser, 1)
        browser.evaluate("document.getElementById('step-rotate90').click()")
        browser.wait_for("views[1].image.width === %d && views[1].image.height === %d" % (height, width))
        assert canvas_size(browser, 0) == [width, height], canvas_size(browser, 0)
        # A line profile drawn across the old shape stays inside the new one.
        browser.evaluate("views[1].line = [0, 0, %d, %d]; profileView = views[1];" % (width - 1, height - 1))
        advances(browser)
        assert browser.evaluate("document.getElementById('message').textContent") == ""

        # A reload shows the server's settings and the frames again.
        browser.call("Page.reload", ignoreCache=True)
        browser.wait_for("document.readyState === 'complete'")
        browser.wait_for("document.getElementById('step-rotate90').checked")
        advances(browser)

        # A second tab killed while its frames are in flight: the first page
        # and the server carry on.
        second = Browser(os.path.join(work, "profile-2"))
        try:
            second.call("Runtime.enable")
            second.call("Page.navigate", url=live.url)
            advances(second)
        finally:
            second.socket.close()
            second.process.send_signal(signal.SIGKILL)
            second.process.wait(timeout=10)
        advances(browser)
        assert live.get("/api/state")[0] == 200
        assert live.process.poll() is None, "kxhost live ended when a tab was killed"

        errors = browser.errors()
        assert not errors, "console errors: %s" % errors

        # Bound wider: the page opened from the printed URL carries the token
        # into every request it makes; the address without it is refused.
        wide = LiveProcess(kxhost, "--bind", "127.0.0.2", "--width", "64", "--height", "48", cwd=work)
        try:
            browser.call("Page.navigate", url=wide.url)
            advances(browser)
            browser.wait_for("document.getElementById('detector-readings').textContent.includes('exposure')")
            assert browser.evaluate("document.getElementById('message').textContent") == ""
            browser.call("Page.navigate", url=wide.url.split("?")[0])
            browser.wait_for("document.readyState === 'complete'")
            assert browser.evaluate("document.getElementById('sequence') === null"), "the page loaded without the token"
        finally:
            assert wide.stop()[0] == 0
    except BaseException:
        sys.stderr.write("kxhost live's output:\n%s\n" % live.stop()[2])
        raise
    finally:
        if browser is not None:
            browser.close()
        status, _, err = live.stop()
        shutil.rmtree(work, ignore_errors=True)
    assert status == 0, "kxhost live exited with %s: %s" % (status, err)
    print("ok")


if __name__ == "__main__":
    main()
