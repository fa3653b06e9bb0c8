"""kxhost live's HTTP API from a plain client: what is refused (token, Host,
Origin, malformed or out-of-range controls, other paths) and that a refusal
changes nothing; what the controls do to the frames; that a slow reader
drops frames instead of holding the camera back; a clean stop on SIGTERM.

Run with KXHOST pointing at the program."""

import http.client
import io
import json
import os
import re
import shutil
import socket
import tempfile
import time
import unittest

from live_process import LiveProcess

KXHOST = os.environ.get("KXHOST", "kxhost")


class LiveTest(unittest.TestCase):
    arguments = ("--width", "64", "--height", "48", "--fps", "40")

    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="kxhost-live-api-")
        cls.live = LiveProcess(KXHOST, *cls.arguments, "--snap-folder", os.path.join(cls.work, "snaps"),
                               cwd=cls.work)
        cls.live.wait_for(lambda state: state["sequence"] > 0, what="the first frame")

    @classmethod
    def tearDownClass(cls):
        status, _, err = cls.live.stop()
        shutil.rmtree(cls.work, ignore_errors=True)
        assert status == 0, "kxhost live exited with %s on SIGTERM: %s" % (status, err)

    def settle(self, **changes):
        """Applies pipeline changes and returns a frame made after them."""
        status, answer, _ = self.live.post("/api/pipeline", changes)
        self.assertEqual(status, 200, answer)
        # The corrected image changes with the run that starts after the change has been applied.
        state = self.live.get("/api/state")[1]
        return self.live.frame_after(state["sequence"] + 1 + state["pipeline"]["sum"])


class Refusals(LiveTest):
    def test_first_line_is_the_loopback_url_without_token(self):
        self.assertRegex(self.live.url, r"^http://127\.0\.0\.1:\d+/$")
        self.assertIsNone(self.live.token)

    def test_other_paths_are_404(self):
        for path in ("/nothing", "/../../etc/passwd", "/%2e%2e/%2e%2e/etc/passwd", "/api", "/api/state/x",
                     "/live.js.bak", "/api/snap"):  # GET on a control is no control either
            with self.subTest(path=path):
                status, body, _ = self.live.get(path)
                self.assertEqual(status, 404, body)
        self.assertEqual(self.live.get("/")[0], 200)
        self.assertEqual(self.live.get("/live.js")[0], 200)

    def test_host_of_another_name_is_refused(self):
        # A site that points its own name at 127.0.0.1 reaches the server with its name as Host.
        port = self.live.port
        for host, expected in (("evil.example:%d" % port, 403), ("127.0.0.1.evil.example:%d" % port, 403),
                               ("127.0.0.1", 403), ("127.0.0.1:%d" % (port + 1), 403), ("127.0.0.1:%d" % port, 200),
                               ("localhost:%d" % port, 200), ("[::1]:%d" % port, 200)):
            with self.subTest(host=host):
                status, body, _ = self.live.get("/api/state", headers={"Host": host})
                self.assertEqual(status, expected, body)

    def test_controls_need_post_with_the_page_origin(self):
        before = self.live.get("/api/state")[1]["pipeline"]
        for headers in ({"Origin": ""}, {"Origin": "http://evil.example"},
                        {"Origin": "http://127.0.0.1:%d" % (self.live.port + 1)}, {"Origin": "null"}):
            with self.subTest(origin=headers["Origin"]):
                status, body, _ = self.live.post("/api/pipeline", {"flipVertical": True}, headers=headers)
                self.assertEqual(status, 403, body)
        self.assertEqual(self.live.get("/api/state")[1]["pipeline"], before)

    def test_bad_controls_are_400_with_a_message_and_change_nothing(self):
        before = self.live.get("/api/state")[1]
        cases = [
            ("/api/pipeline", "{not json", "not JSON"),
            ("/api/pipeline", "[1, 2]", "JSON object"),
            ("/api/pipeline", {"flipVertical": True, "sharpen": True}, 'unknown control "sharpen"'),
            ("/api/pipeline", {"flipVertical": True, "sum": 0}, "sum 0 lies outside 1 to 1000"),
            ("/api/pipeline", {"sum": 1001}, "lies outside"),
            ("/api/pipeline", {"sum": 2.5}, "whole number"),
            ("/api/pipeline", {"output": "u8"}, "one of i32, f32"),
            ("/api/pipeline", {"final": "sharpen"}, "one of none"),
            ("/api/pipeline", {"rotate90": "yes"}, "true or false"),
            ("/api/pipeline", {"logFactor": 0}, "above 0"),
            ("/api/pipeline", {"dark": True}, "no dark has been captured"),
            ("/api/pipeline", {"gain": True}, "no flat has been captured"),
            ("/api/capture", {"kind": "bias"}, "one of dark, flat"),
            ("/api/capture", {"kind": "dark", "frames": 0}, "lies outside"),
            ("/api/capture", {}, "kind"),
            ("/api/camera", {"scene": "moon"}, "one of chart"),
            ("/api/detector", {"exposure": 1e9}, "the detector takes"),
            ("/api/detector", {"volts": -5}, "not negative"),
            ("/api/detector", {"hv": "maybe"}, "one of on, off"),
            ("/api/snap", {"path": "/tmp/elsewhere"}, 'unknown control "path"'),
        ]
        for path, body, message in cases:
            with self.subTest(path=path, body=body):
                status, answer, _ = self.live.post(path, body)
                self.assertEqual(status, 400, answer)
                self.assertIn(message, answer["error"])
        after = self.live.get("/api/state")[1]
        for key in ("pipeline", "hasDark", "hasFlat", "scene"):
            self.assertEqual(after[key], before[key], key)
        self.assertFalse(after["capture"]["running"])
        self.assertEqual(self.live.get("/api/detector")[1]["latest"]["exposure"],
                         before["detector"]["latest"]["exposure"])

    def test_bad_queries_are_400(self):
        for path in ("/api/image?which=raw&min=0", "/api/image?which=raw&min=5&max=1",
                     "/api/image?which=middle&min=0&max=1", "/api/image?which=raw&min=0&max=1&gamma=nan",
                     "/api/pixel?in=raw&x=a&y=0", "/api/profile?in=raw&x0=0&y0=0&x1=100000&y1=0"):
            with self.subTest(path=path):
                status, answer, _ = self.live.get(path)
                self.assertEqual(status, 400, answer)
                self.assertTrue(answer["error"])


class Stream(LiveTest):
    def test_image_shape_and_colour(self):
        for colour, size in ((0, None), (1, None)):
            status, png, _ = self.live.get("/api/image?which=raw&min=0&max=4095&colour=%d" % colour)
            self.assertEqual(status, 200)
            width, height = int.from_bytes(png[16:20], "big"), int.from_bytes(png[20:24], "big")
            self.assertEqual((width, height), (64, 48))
            self.assertEqual(png[25], 2 if colour else 0)  # PNG colour type: RGB or grey

    def test_dark_orientation_and_sum_reach_the_corrected_frame(self):
        self.live.post("/api/camera", {"scene": "covered"})
        sequence = self.live.get("/api/state")[1]["sequence"]
        self.live.frame_after(sequence + 1)
        status, answer, _ = self.live.post("/api/capture", {"kind": "dark", "frames": 16})
        self.assertEqual(status, 200, answer)
        self.live.wait_for(lambda s: s["hasDark"] and not s["capture"]["running"], what="the dark")
        plain = self.settle(dark=False)["corrected"]
        self.assertAlmostEqual(plain["mean"], 200, delta=20)
        # The dark varies from column to column; turned with the frames, it leaves only the noise.
        # The mosaic's layout after the pre-steps: G R / B G flipped upside down is B G / G R (3); flipped
        # sideways it is R G / G B, which a quarter turn of a frame of even height makes G R / B G again.
        for orientation, pattern in (({}, 4), ({"flipHorizontal": True, "rotate90": True}, 4),
                                     ({"flipVertical": True}, 3), ({"flipHorizontal": True}, 1)):
            with self.subTest(**orientation):
                steps = {"flipVertical": False, "flipHorizontal": False, "rotate90": False, **orientation}
                frame = self.settle(dark=True, **steps)
                corrected = frame["corrected"]
                self.assertLess(abs(corrected["mean"]), 1.5)
                self.assertLess(corrected["stddev"], 8.0)
                self.assertEqual(corrected["pattern"], pattern)
                turned = orientation.get("rotate90", False)
                self.assertEqual((corrected["width"], corrected["height"]), (48, 64) if turned else (64, 48))
        summed = self.settle(dark=False, flipHorizontal=False, rotate90=False, flipVertical=False, sum=4)
        self.assertAlmostEqual(summed["corrected"]["mean"], 4 * plain["mean"], delta=4 * 3)
        # Threshold and the float output through the final steps.
        clipped = self.settle(sum=1, final="clip", clipLow=0, clipHigh=150, output="f32")["corrected"]
        self.assertEqual((clipped["type"], clipped["max"]), ("f32", 150))
        self.settle(final="none", output="i32")
        self.live.post("/api/camera", {"scene": "chart"})

    def capture(self, scene, kind):
        self.live.post("/api/camera", {"scene": scene})
        self.live.frame_after(self.live.get("/api/state")[1]["sequence"] + 1)
        status, answer, _ = self.live.post("/api/capture", {"kind": kind, "frames": 16})
        self.assertEqual(status, 200, answer)
        self.live.wait_for(lambda s: s["has" + kind.capitalize()] and not s["capture"]["running"], what=kind)

    def test_flat_field_evens_out_the_vignetting(self):
        self.capture("covered", "dark")
        self.capture("white", "flat")  # the dark is taken off the flat before the layer makes its gain map
        spread = {}
        for gain in (False, True):
            corrected = self.settle(dark=True, gain=gain)["corrected"]
            spread[gain] = corrected["stddev"] / corrected["mean"]
        # The lens darkens the corners by a quarter; the gain map leaves the shot noise, about 2.5 %.
        self.assertGreater(spread[False], 0.15)
        self.assertLess(spread[True], 0.04)
        self.settle(dark=False, gain=False)
        self.live.post("/api/camera", {"scene": "chart"})

    def test_pixel_and_profile(self):
        self.settle(rotate90=True, sum=1)
        status, answer, _ = self.live.get("/api/pixel?in=raw&x=5&y=7")
        self.assertEqual(status, 200, answer)
        # A quarter turn clockwise takes row 7, column 5 of a 48-row frame to row 5, column 40.
        self.assertEqual((answer["corrected"]["x"], answer["corrected"]["y"]), (48 - 1 - 7, 5))
        self.assertIsNotNone(answer["raw"]["value"])
        outside = self.live.get("/api/pixel?in=raw&x=500&y=7")[1]
        self.assertIsNone(outside["raw"]["value"])
        profile = self.live.get("/api/profile?in=raw&x0=0&y0=0&x1=63&y1=10")[1]
        self.assertEqual(len(profile["values"]), 64)
        self.settle(rotate90=False)

    def test_snap_writes_into_its_folder_only(self):
        before = set(os.listdir(self.work))
        status, answer, _ = self.live.post("/api/snap", {})
        self.assertEqual(status, 200, answer)
        self.assertEqual(answer["files"], ["snap-0001-raw.tif", "snap-0001-corrected.tif", "snap-0001-detector.csv"])
        status, again, _ = self.live.post("/api/snap", {})
        self.assertEqual(again["files"][0], "snap-0002-raw.tif")
        self.assertEqual(set(os.listdir(self.work)) - before, {"snaps"} - before)
        folder = os.path.join(self.work, "snaps")
        self.assertEqual(len(os.listdir(folder)), 6)
        with open(os.path.join(folder, "snap-0001-detector.csv")) as log:
            header = log.readline()
            self.assertTrue(header.startswith("seconds,high_voltage_on,volts"))
            self.assertTrue(log.readline())
        try:
            import tifffile
        except ImportError:
            return
        raw = tifffile.imread(os.path.join(folder, "snap-0001-raw.tif"))
        self.assertEqual((raw.shape, str(raw.dtype)), ((48, 64), "uint16"))

    def test_detector_set_point_is_read_back(self):
        status, answer, _ = self.live.post("/api/detector", {"exposure": 125, "average": 2})
        self.assertEqual(status, 200, answer)
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline:
            latest = self.live.get("/api/detector")[1]["latest"]
            if latest["exposure"] == 125 and latest["averaging"] == 2:
                break
            time.sleep(0.1)
        self.assertEqual((latest["exposure"], latest["averaging"]), (125, 2))


class SlowReader(LiveTest):
    # Frames of 768 KB in colour: far more than the socket buffers of a reader that stops reading.
    arguments = ("--width", "512", "--height", "512", "--fps", "30")

    def test_slow_reader_drops_frames_and_never_holds_the_camera(self):
        first = self.live.get("/api/frame")[1]["sequence"]
        stalled = socket.socket()
        stalled.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        stalled.connect((self.live.host, self.live.port))
        stalled.sendall(b"GET /api/image?which=raw&min=0&max=4095&colour=1&seq=%d HTTP/1.1\r\n"
                        b"Host: 127.0.0.1:%d\r\n\r\n" % (first, self.live.port))
        stalled.recv(100)
        # While it stalls, the loop goes on and another reader is served the newest frames.
        seen = []
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline and (len(seen) < 2 or seen[-1] < first + 10):
            status, _, response = self.live.get("/api/image?which=corrected&min=0&max=4095")
            self.assertEqual(status, 200)
            seen.append(int(response.getheader("X-Frame-Sequence")))
        # The stalled reader, reading on, gets the one frame it asked for and nothing queued behind it.
        received = b""
        while b"\r\n\r\n" not in received:
            received += stalled.recv(65536)
        header = received.split(b"\r\n\r\n")[0].decode()
        stalled.close()
        self.assertIn("X-Frame-Sequence: %d" % first, header)
        self.assertGreaterEqual(seen[-1], first + 10)
        self.assertEqual(seen, sorted(seen))


class Viewers(LiveTest):
    """Every open page keeps a few connections busy, each one holding a server
    thread: a lab's worth of them must leave room for one more."""

    def test_busy_connections_of_many_pages_leave_room_for_another(self):
        import http.client
        import threading
        stop = threading.Event()
        failures = []

        def page():
            connection = http.client.HTTPConnection(self.live.host, self.live.port, timeout=10)
            try:
                while not stop.is_set():
                    connection.request("GET", "/api/state")
                    connection.getresponse().read()
                    time.sleep(0.1)
            except OSError as error:
                failures.append(error)
            finally:
                connection.close()

        # Sixteen connections: four pages of four pollers each.
        threads = [threading.Thread(target=page) for _ in range(16)]
        for thread in threads:
            thread.start()
        try:
            time.sleep(0.5)
            connection = http.client.HTTPConnection(self.live.host, self.live.port, timeout=4)
            try:
                connection.request("GET", "/api/state")
                self.assertEqual(connection.getresponse().status, 200)
            except OSError as error:
                self.fail("a new viewer got no answer while sixteen connections were busy: %r" % error)
            finally:
                connection.close()
        finally:
            stop.set()
            for thread in threads:
                thread.join()
        self.assertEqual(failures, [])


class HostileRequests(LiveTest):
    """What a peer may send before any token is checked: very long, malformed,
    endless or slow requests cost the server a bounded amount and leave it
    answering everyone else."""

    def raw(self, data, timeout=10):
        """Sends bytes on a fresh connection; the answer's status line (b'' when the connection was dropped)."""
        connection = socket.create_connection((self.live.host, self.live.port), timeout=timeout)
        try:
            connection.sendall(data)
            return connection.recv(4096).split(b"\r\n", 1)[0]
        except OSError:
            return b""
        finally:
            connection.close()

    def rss_kib(self):
        with open("/proc/%d/status" % self.live.process.pid) as status:
            return next(int(line.split()[1]) for line in status if line.startswith("VmRSS:"))

    def test_long_and_malformed_requests_are_refused(self):
        host = b"Host: 127.0.0.1:%d\r\n" % self.live.port
        cases = [
            ("a 100 kB path", b"GET /api/state?" + b"x" * 100000 + b" HTTP/1.1\r\n" + host + b"\r\n", (b"414", b"400")),
            ("a 100 kB header line", b"GET /api/state HTTP/1.1\r\n" + host + b"X-Long: " + b"y" * 100000 + b"\r\n\r\n",
             (b"400", b"431", b"")),
            ("no request line", b"\r\n\r\n", (b"400", b"")),
            ("not HTTP", b"\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03" + bytes(range(256)) + b"\r\n\r\n", (b"400", b"")),
            ("a body far over the limit", b"POST /api/camera HTTP/1.1\r\n" + host + b"Origin: " +
             self.live.origin.encode() + b"\r\nContent-Length: 10000000000\r\n\r\n{", (b"HTTP/1.1 413", b"413", b"")),
            # Waited for as long as one read may take, then refused: the thread is free again.
            ("a body promised and never sent", b"POST /api/camera HTTP/1.1\r\n" + host + b"Origin: " +
             self.live.origin.encode() + b"\r\nContent-Length: 60000\r\n\r\n", (b"HTTP/1.1 400", b"")),
        ]
        for what, data, answers in cases:
            with self.subTest(what):
                line = self.raw(data)
                self.assertTrue(any(answer in line for answer in answers) or line in answers, (what, line))
                self.assertEqual(self.live.get("/api/state")[0], 200, what)

    def test_pipelined_requests_are_each_answered_in_order(self):
        # Sent in one go before any answer: the later ones arrive with the first and wait in its buffer.
        host = b"Host: 127.0.0.1:%d\r\n" % self.live.port
        control = b'{"scene": "covered"}'
        requests = [b"GET /api/state HTTP/1.1\r\n" + host + b"\r\n",
                    b"POST /api/camera HTTP/1.1\r\n" + host + b"Origin: " + self.live.origin.encode() +
                    b"\r\nContent-Type: application/json\r\nContent-Length: %d\r\n\r\n" % len(control) + control,
                    b"GET /nowhere HTTP/1.1\r\n" + host + b"\r\n",
                    b"GET /api/state HTTP/1.1\r\n" + host + b"\r\n"]
        connection = socket.create_connection((self.live.host, self.live.port), timeout=3)
        answers = []
        try:
            connection.sendall(b"".join(requests))
            class Kept(io.BufferedReader):  # a response read to its end closes its stream
                def close(self):
                    pass

            stream = Kept(socket.SocketIO(connection, "rb"))

            class OneStream:  # every response read from the same buffered stream
                def makefile(self, *args, **kwargs):
                    return stream

            for _ in requests:
                response = http.client.HTTPResponse(OneStream())
                response.begin()
                answers.append((response.status, response.read()))
        except OSError as error:
            self.fail("%d of %d pipelined requests answered: %s" % (len(answers), len(requests), error))
        finally:
            connection.close()
            self.live.post("/api/camera", {"scene": "chart"})
        self.assertEqual([status for status, _ in answers], [200, 200, 404, 200])
        self.assertEqual(json.loads(answers[1][1])["scene"], "covered")
        self.assertEqual(json.loads(answers[3][1])["scene"], "covered")

    def test_endless_headers_are_cut_off_and_cost_little(self):
        before = self.rss_kib()
        connection = socket.create_connection((self.live.host, self.live.port), timeout=10)
        connection.sendall(b"GET /api/state HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n" % self.live.port)
        sent = 0
        try:
            while sent < 50 * 1024 * 1024:
                connection.sendall(b"X-A: b\r\n" * 10000)
                sent += 80000
        except OSError:
            pass  # dropped, as it should be
        finally:
            connection.close()
        self.assertLess(sent, 50 * 1024 * 1024, "50 MB of header lines were all taken")
        if os.environ.get("KX_LIVE_MEMORY", "memory") == "memory":
            self.assertLess(self.rss_kib() - before, 32 * 1024, "the header lines grew the server")
        self.assertEqual(self.live.get("/api/state")[0], 200)

    def test_a_request_that_never_ends_is_dropped(self):
        # A byte a second: each read comes well within the library's own timeout.
        connection = socket.create_connection((self.live.host, self.live.port), timeout=5)
        start = time.monotonic()
        dropped = None
        try:
            connection.sendall(b"GET /api/state HTTP/1.1\r\n")
            while time.monotonic() - start < 30:
                connection.sendall(b"X")
                time.sleep(1)
                self.assertEqual(self.live.get("/api/state")[0], 200)
        except OSError:
            dropped = time.monotonic() - start
        finally:
            connection.close()
        self.assertIsNotNone(dropped, "a request arriving a byte a second held its connection for 30 s")
        # Dropped, not answered and kept for another slow request.
        self.assertLess(dropped, 15, "a request arriving a byte a second held its connection for %.0f s" % dropped)


class DefaultPort(unittest.TestCase):
    """On HTTP's own port a browser sends Host and Origin without the port."""

    def test_host_without_the_port_on_port_80(self):
        try:
            with socket.create_server(("127.0.0.1", 80)):
                pass
        except OSError:
            self.skipTest("port 80 cannot be bound here")
        work = tempfile.mkdtemp(prefix="kxhost-live-port-80-")
        live = LiveProcess(KXHOST, "--width", "32", "--height", "32", cwd=work, port=80)
        try:
            for host, expected in (("127.0.0.1", 200), ("localhost", 200), ("127.0.0.1:80", 200),
                                   ("evil.example", 403), ("127.0.0.1:8080", 403)):
                with self.subTest(host=host):
                    self.assertEqual(live.get("/api/state", headers={"Host": host})[0], expected)
            status, body, _ = live.post("/api/camera", {"scene": "white"},
                                        headers={"Host": "localhost", "Origin": "http://localhost"})
            self.assertEqual(status, 200, body)
        finally:
            status, _, err = live.stop()
            shutil.rmtree(work, ignore_errors=True)
        self.assertEqual(status, 0, err)


class Interrupt(unittest.TestCase):
    def test_ctrl_c_stops_it_cleanly_and_frees_the_port(self):
        import signal
        work = tempfile.mkdtemp(prefix="kxhost-live-interrupt-")
        live = LiveProcess(KXHOST, "--width", "32", "--height", "32", cwd=work)
        try:
            live.wait_for(lambda state: state["sequence"] > 0, what="the first frame")
            live.process.send_signal(signal.SIGINT)
            _, err = live.process.communicate(timeout=10)
            self.assertEqual(live.process.returncode, 0, err)
            # The port is free at once for the next run.
            again = LiveProcess(KXHOST, "--width", "32", "--height", "32", cwd=work, port=live.port)
            self.assertEqual(again.port, live.port)
            self.assertEqual(again.stop()[0], 0)
        finally:
            live.stop()
            shutil.rmtree(work, ignore_errors=True)


class Token(unittest.TestCase):
    """Off the loopback address: the token in the URL, checked on every request."""

    def test_token_is_required_and_compared(self):
        work = tempfile.mkdtemp(prefix="kxhost-live-token-")
        live = LiveProcess(KXHOST, "--bind", "127.0.0.2", "--width", "32", "--height", "32", cwd=work)
        try:
            self.assertRegex(live.url, r"^http://127\.0\.0\.2:\d+/\?token=[0-9a-f]{32}$")
            # An image needs a frame: under a sanitizer on a loaded machine the first one takes a while.
            live.wait_for(lambda state: state["sequence"] > 0, what="the first frame")
            wrong = ("0" if live.token[0] != "0" else "1") + live.token[1:]
            for path in ("/", "/api/state", "/api/image?which=raw&min=0&max=1"):
                with self.subTest(path=path):
                    self.assertEqual(live.get(path, token=False)[0], 403)
                    self.assertEqual(live.get(path + ("&" if "?" in path else "?") + "token=" + wrong,
                                              token=False)[0], 403)
                    self.assertEqual(live.get(path + ("&" if "?" in path else "?") + "token=" + live.token[:-1],
                                              token=False)[0], 403)
                    self.assertEqual(live.get(path)[0], 200)
            # The token in the page's address goes to no one else in a Referer.
            for path in ("/", "/api/state", "/nowhere"):
                with self.subTest(path=path):
                    self.assertEqual(live.get(path)[2].getheader("Referrer-Policy"), "no-referrer")
            # The page's own files, as its HTML names them, get through.
            page = live.get("/")[1].decode()
            resources = re.findall(r'(?:src|href)="([^":]+)"', page)
            self.assertEqual(len(resources), 2, resources)
            for resource in resources:
                self.assertEqual(live.get("/" + resource, token=False)[0], 200, resource)
            self.assertEqual(live.post("/api/camera", {"scene": "white"}, token=False)[0], 403)
            self.assertEqual(live.get("/api/state")[1]["scene"], "chart")
            self.assertEqual(live.post("/api/camera", {"scene": "white"})[0], 200)
        finally:
            status, _, err = live.stop()
            shutil.rmtree(work, ignore_errors=True)
        self.assertEqual(status, 0, err)


class FileSeries(unittest.TestCase):
    def three_frame_series(self):
        """A scratch directory and, in it, a TIFF of three U16 frames of means 100, 200 and 300."""
        try:
            import numpy
            import tifffile
        except ImportError:
            self.skipTest("numpy and tifffile are needed to write the series")
        work = tempfile.mkdtemp(prefix="kxhost-live-file-")
        path = os.path.join(work, "series.tif")
        frames = numpy.stack([numpy.full((6, 8), 100 * (k + 1), numpy.uint16) for k in range(3)])
        tifffile.imwrite(path, frames, photometric="minisblack")
        return work, path

    def test_frames_of_a_file_play_in_a_loop(self):
        work, path = self.three_frame_series()
        live = LiveProcess(KXHOST, "--frames", path, "--fps", "50", cwd=work)
        try:
            means = set()
            deadline = time.monotonic() + 5
            sequence = 0
            while len(means) < 3 and time.monotonic() < deadline:
                frame = live.frame_after(sequence)
                sequence = frame["sequence"]
                means.add(frame["raw"]["mean"])
            self.assertEqual(means, {100, 200, 300})
            self.assertEqual(live.post("/api/camera", {"scene": "covered"})[0], 400)
        finally:
            status, _, err = live.stop()
            shutil.rmtree(work, ignore_errors=True)
        self.assertEqual(status, 0, err)

    def test_a_camera_that_stops_is_reported_and_picked_up_again(self):
        work, path = self.three_frame_series()
        with open(path, "rb") as original:
            content = original.read()
        live = LiveProcess(KXHOST, "--frames", path, "--fps", "50", cwd=work)
        try:
            live.wait_for(lambda state: state["sequence"] > 5, what="frames from the file")
            # The series goes away under the open reader (a share dropped), then comes back as a new file.
            with open(path, "wb"):
                pass
            stopped = live.wait_for(lambda state: state["failure"], what="the camera reported stopped")
            self.assertIn("the camera delivers no frames", stopped["failure"])
            still = live.get("/api/state")[1]["sequence"]
            with open(path + ".new", "wb") as again:
                again.write(content)
            os.replace(path + ".new", path)
            live.wait_for(lambda state: not state["failure"] and state["sequence"] > still + 5,
                          what="frames again, the report gone")
            self.assertEqual(live.process.poll(), None)
        finally:
            status, _, err = live.stop()
            shutil.rmtree(work, ignore_errors=True)
        self.assertEqual(status, 0, err)

    def test_a_file_the_pipeline_cannot_take_is_refused(self):
        try:
            import numpy
            import tifffile
        except ImportError:
            self.skipTest("numpy and tifffile are needed to write the file")
        work = tempfile.mkdtemp(prefix="kxhost-live-file-")
        path = os.path.join(work, "float.tif")
        tifffile.imwrite(path, numpy.zeros((4, 4), numpy.float32))
        import subprocess
        result = subprocess.run([KXHOST, "live", "--port", "0", "--frames", path], capture_output=True, text=True,
                                timeout=20)
        shutil.rmtree(work, ignore_errors=True)
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertIn("f32", result.stderr)


class CommandLine(unittest.TestCase):
    def test_bad_options_are_refused_before_anything_starts(self):
        import subprocess
        for arguments, message in ((["--fps", "0"], "--fps"), (["--port", "70000"], "--port"),
                                   (["--pattern", "2"], "--pattern is for --frames"),
                                   (["--frames", "x.tif", "--width", "64"], "for the synthetic camera"),
                                   (["--width", "1"], "take 2 to 16384"), (["--device", "17"], "1 to 16")):
            with self.subTest(arguments=arguments):
                result = subprocess.run([KXHOST, "live", *arguments], capture_output=True, text=True, timeout=20)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertIn(message, result.stderr)
                self.assertEqual(result.stdout, "")

    def test_a_port_in_use_is_refused_and_stays_with_its_server(self):
        import subprocess
        work = tempfile.mkdtemp(prefix="kxhost-live-port-")
        first = LiveProcess(KXHOST, "--width", "32", "--height", "32", cwd=work)
        try:
            # Sharing the port would deal the page's requests out between two servers.
            for bind in ("127.0.0.1", "0.0.0.0"):
                with self.subTest(bind=bind):
                    result = subprocess.run([KXHOST, "live", "--port", str(first.port), "--bind", bind],
                                            capture_output=True, text=True, timeout=20, cwd=work)
                    self.assertEqual(result.returncode, 2, result.stderr)
                    self.assertIn("port %d: another program listens there" % first.port, result.stderr)
                    self.assertEqual(result.stdout, "")
            self.assertEqual(first.get("/api/state")[0], 200)
        finally:
            status, _, err = first.stop()
            shutil.rmtree(work, ignore_errors=True)
        self.assertEqual(status, 0, err)


if __name__ == "__main__":
    unittest.main()
