"""kxhost live as the tests run it: started on a free port, its URL read from
the first line of its output, stopped with SIGTERM."""

import http.client
import json
import os
import signal
import subprocess
import time
import urllib.parse


class LiveProcess:
    def __init__(self, kxhost, *arguments, cwd=None, program_is_wrapper=False, port=0):
        # A wrapper (taskset ...) is given with kxhost's own command among the arguments.
        command = [kxhost, *arguments, "--port", str(port)] if program_is_wrapper else [
            kxhost, "live", "--port", str(port), *arguments]
        self.process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, cwd=cwd)
        self.url = self.process.stdout.readline().strip()
        if not self.url.startswith("http://"):
            self.process.kill()
            raise RuntimeError("kxhost live printed no URL: %r %s" % (self.url, self.process.stderr.read()))
        parts = urllib.parse.urlsplit(self.url)
        self.host = parts.hostname
        self.port = parts.port
        self.token = urllib.parse.parse_qs(parts.query).get("token", [None])[0]
        self.origin = "http://%s:%d" % (self.host, self.port)

    def request(self, method, path, body=None, headers=None, token=True):
        """(status, parsed JSON or raw bytes, response headers)."""
        if token and self.token:
            path += ("&" if "?" in path else "?") + "token=" + self.token
        connection = http.client.HTTPConnection(self.host, self.port, timeout=10)
        all_headers = {"Origin": self.origin} if method == "POST" else {}
        all_headers.update(headers or {})
        data = body if isinstance(body, (bytes, str)) or body is None else json.dumps(body)
        connection.request(method, path, body=data, headers=all_headers)
        response = connection.getresponse()
        raw = response.read()
        connection.close()
        if response.getheader("Content-Type", "").startswith("application/json"):
            return response.status, json.loads(raw), response
        return response.status, raw, response

    def get(self, path, **kwargs):
        return self.request("GET", path, **kwargs)

    def post(self, path, body, **kwargs):
        return self.request("POST", path, body=body, **kwargs)

    def wait_for(self, predicate, timeout=10, what="a condition"):
        """Polls /api/state until predicate(state) holds."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            status, state, _ = self.get("/api/state")
            if status == 200 and predicate(state):
                return state
            time.sleep(0.05)
        raise AssertionError("timed out waiting for " + what)

    def frame_after(self, sequence, timeout=10):
        """The summaries of the first frame published after sequence."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            status, frame, _ = self.get("/api/frame")
            if status == 200 and frame["sequence"] > sequence:
                return frame
            time.sleep(0.02)
        raise AssertionError("no frame after %d" % sequence)

    def stop(self):
        """SIGTERM; returns the exit status and the rest of the output (again on a second call)."""
        if hasattr(self, "result"):
            return self.result
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
        try:
            out, err = self.process.communicate(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            out, err = self.process.communicate()
            self.result = (None, out, err)
            return self.result
        self.result = (self.process.returncode, out, err)
        return self.result
