"""kxhost live in headless Chromium, driven through the DevTools protocol:
the page loads without console errors, frames keep coming, a dark captured
from the stream and switched on brings the corrected frame's mean to zero, a
detector set-point reaches the simulator and comes back, a screenshot is
written for the README, two pages change the pipeline without undoing each
other's changes, and a server that stops answering (suspended, then
stopped) is reported on the page, which recovers when it answers again.

Usage: live_browser_test.py KXHOST SCREENSHOT.png
Exit 77 (skipped) when Chromium or python3-websocket is missing."""

import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

from live_process import LiveProcess

try:
    import websocket  # Debian's python3-websocket
except ImportError:
    print("python3-websocket is not installed")
    sys.exit(77)


class Browser:
    """One Chromium page over the DevTools protocol."""

    def __init__(self, profile):
        chromium = shutil.which("chromium") or shutil.which("chromium-browser")
        if chromium is None:
            print("chromium is not installed")
            sys.exit(77)
        arguments = [chromium, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update", "--disable-sync",
                     # /dev/shm of a CI container may be too small for the renderer.
                     "--disable-dev-shm-usage",
                     "--remote-debugging-port=0", "--user-data-dir=" + profile, "--window-size=1400,1100",
                     "about:blank"]
        if os.geteuid() == 0:
            arguments.insert(1, "--no-sandbox")  # Chromium refuses to run as root inside its sandbox
        self.process = subprocess.Popen(arguments, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        port = None
        deadline = time.monotonic() + 20
        while port is None and time.monotonic() < deadline:
            line = self.process.stderr.readline()
            if not line and self.process.poll() is not None:
                break
            match = re.search(r"DevTools listening on ws://[^:]+:(\d+)/", line)
            if match:
                port = int(match.group(1))
        if port is None:
            raise RuntimeError("Chromium did not start its DevTools server")
        # Chromium keeps writing to standard error; a pipe nobody reads would stop it once full.
        threading.Thread(target=self.process.stderr.read, daemon=True).start()
        with urllib.request.urlopen("http://127.0.0.1:%d/json/list" % port) as answer:
            pages = [target for target in json.load(answer) if target["type"] == "page"]
        self.socket = websocket.create_connection(pages[0]["webSocketDebuggerUrl"], timeout=20,
                                                  suppress_origin=True)
        self.next_id = 0
        self.events = []

    def call(self, method, **params):
        self.next_id += 1
        self.socket.send(json.dumps({"id": self.next_id, "method": method, "params": params}))
        while True:
            message = json.loads(self.socket.recv())
            if message.get("id") == self.next_id:
                if "error" in message:
                    raise RuntimeError("%s: %s" % (method, message["error"]))
                return message.get("result", {})
            self.events.append(message)

    def evaluate(self, expression):
        result = self.call("Runtime.evaluate", expression=expression, awaitPromise=True, returnByValue=True)
        if "exceptionDetails" in result:
            raise RuntimeError("%s: %s" % (expression, result["exceptionDetails"]))
        return result["result"].get("value")

    def wait_for(self, expression, timeout=10):
        deadline = time.monotonic() + timeout
        failure = None
        while time.monotonic() < deadline:
            try:
                value = self.evaluate(expression)
                if value:
                    return value
            except RuntimeError as error:  # the page's script has not run yet
                failure = error
            time.sleep(0.1)
        raise AssertionError("timed out waiting for %s (%s)" % (expression, failure))

    def errors(self):
        """Console errors, uncaught exceptions and failed loads so far."""
        self.evaluate("1")  # collects the events sent meanwhile
        found = []
        for event in self.events:
            method, params = event.get("method"), event.get("params", {})
            if method == "Runtime.consoleAPICalled" and params.get("type") in ("error", "assert"):
                found.append(json.dumps(params.get("args")))
            elif method == "Runtime.exceptionThrown":
                found.append(json.dumps(params.get("exceptionDetails")))
            elif method == "Log.entryAdded" and params.get("entry", {}).get("level") == "error":
                found.append(params["entry"].get("text", ""))
        return found

    def close(self):
        self.socket.close()
        self.process.terminate()
        self.process.wait(timeout=10)


def main():
    kxhost, screenshot = sys.argv[1], sys.argv[2]
    work = tempfile.mkdtemp(prefix="kxhost-live-browser-")
    live = LiveProcess(kxhost, "--width", "320", "--height", "240", "--fps", "30",
                       "--snap-folder", os.path.join(work, "snaps"), cwd=work)
    browser = None
    try:
        browser = Browser(os.path.join(work, "profile"))
        browser.call("Runtime.enable")
        browser.call("Log.enable")
        browser.call("Page.enable")
        browser.call("Emulation.setDeviceMetricsOverride", width=1400, height=1400, deviceScaleFactor=1,
                     mobile=False)
        browser.call("Page.navigate", url=live.url)

        # The frame counter advances.
        first = int(browser.wait_for("Number(document.getElementById('sequence').textContent) || 0"))
        later = int(browser.wait_for("(() => { const n = Number(document.getElementById('sequence').textContent);"
                                     " return n > %d ? n : 0; })()" % (first + 5), timeout=30))
        assert browser.evaluate("Number(document.getElementById('rate-displayed').textContent)") > 0

        # Shutter closed, a dark of 8 frames captured through the page's buttons, then switched on.
        browser.evaluate("""(() => { const s = document.getElementById('scene'); s.value = 'covered';
                                      s.dispatchEvent(new Event('change')); })()""")
        # Frames made before the change still show the lit scene, and on a
        # slow build (ThreadSanitizer) they keep arriving for a while.
        try:
            browser.wait_for("""(() => { const m = views[1].summary && views[1].summary.mean;
                                        return m > 150 && m < 250; })()""", timeout=30)
        except AssertionError:
            raise AssertionError("the covered sensor's mean is %s, not its dark level"
                                 % browser.evaluate("views[1].summary && views[1].summary.mean")) from None
        browser.evaluate("document.getElementById('capture-frames').value = 8")
        browser.evaluate("document.getElementById('capture-dark').click()")
        browser.wait_for("state.serverState && state.serverState.hasDark")
        browser.evaluate("document.getElementById('step-dark').click()")
        mean = browser.wait_for("""(() => { const s = views[1].summary;
                                    return s && Math.abs(s.mean) < 2 ? String(s.mean) : ''; })()""")
        assert abs(float(mean)) < 2, mean
        raw_mean = browser.evaluate("views[0].summary.mean")
        assert 150 < raw_mean < 250, "the raw frame's mean moved too: %g" % raw_mean

        # A detector set-point reaches the simulator and is read back.
        browser.wait_for("document.getElementById('detector-readings').textContent.includes('exposure')")
        browser.evaluate("document.getElementById('det-exposure').value = 250")
        browser.evaluate("document.getElementById('det-apply').click()")
        browser.wait_for("document.getElementById('detector-readings').textContent.includes('exposure 250 ms')")
        status, detector, _ = live.get("/api/detector")
        assert status == 200 and detector["latest"]["exposure"] == 250, detector.get("latest")

        # The screenshot: the chart back in view, corrected in colour, a line profile drawn.
        browser.evaluate("""(() => { const s = document.getElementById('scene'); s.value = 'chart';
                                      s.dispatchEvent(new Event('change'));
                                      for (const v of views) v.section.querySelector('.colour').click(); })()""")
        browser.evaluate("views[1].line = [20, 200, 300, 40]; profileView = views[1];")
        time.sleep(1.0)
        assert browser.evaluate("views[1].display().colour") == 1
        errors = browser.errors()
        assert not errors, "console errors: %s" % errors
        shot = browser.call("Page.captureScreenshot", format="png")
        with open(screenshot, "wb") as out:
            import base64
            out.write(base64.b64decode(shot["data"]))

        # Two pages at once: a change made on one is shown on the other, and
        # a change made there leaves the first one's in place.
        second = Browser(os.path.join(work, "profile-2"))
        try:
            second.call("Runtime.enable")
            second.call("Page.navigate", url=live.url)
            second.wait_for("Number(document.getElementById('sequence').textContent) > 0", timeout=20)
            browser.evaluate("document.getElementById('step-flipVertical').click()")
            live.wait_for(lambda state: state["pipeline"]["flipVertical"], what="the flip from the first page")
            second.wait_for("document.getElementById('step-flipVertical').checked")
            second.evaluate("""(() => { const s = document.getElementById('output'); s.value = 'f32';
                                         s.dispatchEvent(new Event('change')); })()""")
            pipeline = live.wait_for(lambda state: state["pipeline"]["output"] == "f32",
                                     what="the output type from the second page")["pipeline"]
            assert pipeline["flipVertical"], "the second page undid the first page's flip: %s" % pipeline
            browser.wait_for("document.getElementById('output').value === 'f32'")
        finally:
            second.close()

        # A server that stops answering is said so on the page, and the page
        # carries on, its message gone, once the server answers again.
        message = "document.getElementById('message').textContent"
        live.process.send_signal(signal.SIGSTOP)
        try:
            browser.wait_for(message + ".includes('does not answer')", timeout=15)
        finally:
            live.process.send_signal(signal.SIGCONT)
        resumed = int(browser.evaluate("Number(document.getElementById('sequence').textContent)"))
        browser.wait_for("(() => { const n = Number(document.getElementById('sequence').textContent);"
                         " return n > %d && %s === ''; })()" % (resumed, message), timeout=15)
        # Stopped for good: said within a poll or two, and kxhost's exit is a clean one.
        stopped = live.stop()
        browser.wait_for(message + ".includes('kxhost live does not answer')", timeout=5)
        assert stopped[0] == 0, "kxhost live exited with %s: %s" % (stopped[0], stopped[2])
    except BaseException:
        # What kxhost said is the first thing to read when the page went wrong.
        sys.stderr.write("kxhost live's output:\n%s\n" % live.stop()[2])
        raise
    finally:
        if browser is not None:
            browser.close()
        status, out, err = live.stop()
        shutil.rmtree(work, ignore_errors=True)
    assert status == 0, "kxhost live exited with %s: %s" % (status, err)
    print("ok: frames %d to %d, corrected dark mean %s, screenshot %s" % (first, later, mean, screenshot))


if __name__ == "__main__":
    main()
