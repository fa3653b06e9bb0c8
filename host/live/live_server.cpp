/*
 * Serves the live view over HTTP: the page's files, frame data and images as answers to GET, and
 * the controls as POST. Each connection occupies one pool thread, which reads it through a guarded
 * stream; every request is screened before routing and then reaches a method of Impl. Those
 * methods take a shared frame from the loop and render it, or pass a checked request on to the
 * loop or the detector. Most handlers are wrapped so that exceptions become JSON errors. The
 * constructor registers everything, after which bind() must succeed before listen() is called, and
 * stop() ends it.
 */
#include "live_server.h"

#include <httplib.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <set>

#include "guarded_stream.h"
#include "host_error.h"
#include "image_files.h"
#include "live_page.h"

namespace kxhost {

namespace {

using nlohmann::json;

// The controls' bodies are a few hundred bytes.
constexpr std::size_t kLargestBody = 64 * 1024;

// A connection holds a server thread for as long as it is kept alive, and
// every open page keeps up to four of them busy (the frame and its two images,
// the state, the detector). The library's default pool, one thread a core but
// at least eight, is full with two pages on a small machine; a connection
// beyond it waits, unanswered, until a page is closed.
constexpr std::size_t kServerThreads = 64;

// What one request may cost before its connection is dropped
// (guarded_stream.h): the largest body and room for a browser's headers and
// cookies; the time its headers may take to arrive, which a page's take in
// milliseconds; and the library's own wait for a byte.
constexpr StreamLimits kRequestLimits{kLargestBody + 64 * 1024, std::chrono::milliseconds(10000),
                                      std::chrono::milliseconds(5000)};

// The library's server, each connection read through a GuardedStream: the
// library's own connection loop (keep-alive, then the next request) with
// that stream in place of its socket stream.
class GuardedServer : public httplib::Server {
    // Runs on a pool thread for the whole life of the connection and owns the socket, which it
    // closes at the end. The result is that of the last request, or false when none arrived.
    bool process_and_close_socket(socket_t sock) override
    {
        const int yes = 1;
        setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof(yes));
        GuardedStream stream(sock, kRequestLimits);
        // The pre-routing handler receives only the request, so it finds this connection's stream
        // through the thread. The entry is cleared below, before the stream goes out of scope.
        setCurrentStream(&stream);
        bool served = false;
        // The stream is asked first, since bytes it has already read would not wake the poll on
        // the socket. The countdown lets the last permitted request run with left == 1, which
        // tells the library to close the connection after it.
        for (size_t left = keep_alive_max_count_; left > 0 && (stream.holdsBytes() || awaitRequest(sock)); --left) {
            bool closed = false;
            // Marks the start of a new request and therefore has to precede process_request(),
            // which reads from the stream.
            stream.startRequest();
            served = process_request(stream, left == 1, closed, nullptr);
            // After a failed, closed or refused request the position in the stream can no longer
            // be relied on for a next one.
            if (!served || closed || stream.refused()) break;
        }
        setCurrentStream(nullptr);
        shutdown(sock, SHUT_RDWR);
        close(sock);
        return served;
    }

    // The next request's first byte, within the keep-alive time; false once
    // the server stops. Only for a request not already read with the last
    // one: a pipelined request waits in the stream, not on the socket.
    bool awaitRequest(socket_t sock) const
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(keep_alive_timeout_sec_);
        while (svr_sock_ != INVALID_SOCKET && std::chrono::steady_clock::now() < deadline) {
            pollfd watched{sock, POLLIN, 0};
            // Waits in slices of 100 ms so that a stopped server is noticed soon, and not only at
            // the end of the keep-alive time.
            const int result = poll(&watched, 1, 100);
            // A hang-up also counts as ready; the read that follows discovers it.
            if (result > 0) return true;
            // A signal merely interrupts the wait, so the loop goes round again until the
            // deadline.
            if (result < 0 && errno != EINTR) return false;
        }
        return false;
    }
};

// A request the page should not have sent: answered 400 with the message, nothing changed.
[[noreturn]] void badRequest(const std::string& message) { throw HostError(kExitUsage, message); }

json errorBody(const std::string& message) { return {{"error", message}}; }

void sendJson(httplib::Response& res, const json& body, int status = 200)
{
    res.status = status;
    // A reading the layer wrote in another encoding is shown with the replacement character.
    res.body = body.dump(-1, ' ', false, json::error_handler_t::replace);
    res.set_header("Content-Type", "application/json");
    // Readings change from one poll to the next, so a stored answer would show an old state.
    res.set_header("Cache-Control", "no-store");
}

// The fallback stands in for an absent parameter only; one that is present but malformed is
// refused all the same.
double numberParameter(const httplib::Request& req, const char* name, std::optional<double> fallback = {})
{
    if (!req.has_param(name)) {
        if (fallback) return *fallback;
        badRequest(std::string("parameter ") + name + " is missing");
    }
    // Kept in a variable because end points into its characters after the conversion.
    const std::string text = req.get_param_value(name);
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // The whole text must be consumed: "12abc" stops at the a and is refused. Empty text needs its
    // own test, as nothing read and nothing left look alike. "nan", "inf" and an overflowing
    // "1e999" fail the finite test.
    if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(value))
        badRequest(std::string("parameter ") + name + " \"" + text + "\" is not a finite number");
    return value;
}

int64_t integerParameter(const httplib::Request& req, const char* name)
{
    const double value = numberParameter(req, name);
    // The bound lies far below 2^53, so each accepted value is exact as a double and the cast
    // cannot overflow. "3.0" and "1e3" pass as whole numbers.
    if (value != std::floor(value) || std::abs(value) > 1e12)
        badRequest(std::string("parameter ") + name + " must be a whole number");
    return static_cast<int64_t>(value);
}

// A missing flag means false, but an unknown spelling is an error and not a silent false.
bool flagParameter(const httplib::Request& req, const char* name)
{
    if (!req.has_param(name)) return false;
    const std::string text = req.get_param_value(name);
    if (text == "1" || text == "true") return true;
    if (text == "0" || text == "false") return false;
    badRequest(std::string("parameter ") + name + " must be 0 or 1");
}

// The body of a control: one JSON object of known keys only.
json controlBody(const httplib::Request& req, std::initializer_list<const char*> keys)
{
    json body;
    try {
        // An empty body is not JSON, so a control without keys still has to send {}. A number too
        // large for a double raises a different JSON exception, which guarded() also answers with
        // 400.
        body = json::parse(req.body);
    } catch (const json::parse_error& error) {
        badRequest(std::string("the body is not JSON: ") + error.what());
    }
    if (!body.is_object()) badRequest("the body must be a JSON object");
    const std::set<std::string> known(keys.begin(), keys.end());
    // Unknown keys are refused so that a misspelt control is reported instead of appearing to work
    // without effect.
    for (const auto& item : body.items())
        if (known.count(item.key()) == 0) badRequest("unknown control \"" + item.key() + "\"");
    return body;
}

bool boolField(const json& body, const char* key, bool current)
{
    // A missing key keeps the current value; this is what lets a control send only the fields it
    // changes.
    if (!body.contains(key)) return current;
    if (!body[key].is_boolean()) badRequest(std::string(key) + " must be true or false");
    return body[key].get<bool>();
}

double numberField(const json& body, const char* key, double current)
{
    if (!body.contains(key)) return current;
    if (!body[key].is_number()) badRequest(std::string(key) + " must be a number");
    const double value = body[key].get<double>();
    if (!std::isfinite(value)) badRequest(std::string(key) + " must be finite");
    return value;
}

// Keeps "not given" apart from 0, which may be a value someone asks for.
std::optional<double> optionalNumber(const json& body, const char* key)
{
    if (!body.contains(key)) return std::nullopt;
    return numberField(body, key, 0);
}

int64_t integerField(const json& body, const char* key, int64_t current, int64_t lowest, int64_t highest)
{
    if (!body.contains(key)) return current;
    const json& value = body[key];
    // Goes by the JSON type, so 16 is accepted and 16.0 is not.
    if (!value.is_number_integer()) badRequest(std::string(key) + " must be a whole number");
    // Numbers from 2^63 up turn negative here. The callers' lowest values of 0 and 1 refuse them;
    // a negative lowest could let some through.
    const int64_t number = value.get<int64_t>();
    if (number < lowest || number > highest)
        badRequest(std::string(key) + " " + std::to_string(number) + " lies outside " + std::to_string(lowest) +
                   " to " + std::to_string(highest));
    return number;
}

std::string stringField(const json& body, const char* key, const std::string& current,
                        std::initializer_list<const char*> allowed)
{
    if (!body.contains(key)) return current;
    if (!body[key].is_string()) badRequest(std::string(key) + " must be a string");
    const std::string value = body[key].get<std::string>();
    std::string names;
    // Gathers the names while comparing, so the refusal can list them all. The comparison is
    // case-sensitive, and the current value is returned above without being checked against the
    // list.
    for (const char* name : allowed) {
        if (value == name) return value;
        names += (names.empty() ? "" : ", ") + std::string(name);
    }
    badRequest(std::string(key) + " \"" + value + "\": one of " + names);
}

const char* finalStepName(FinalStep step)
{
    // Has no default label, so a compiler that checks enum switches can point out a step added
    // later.
    switch (step) {
    case FinalStep::Threshold: return "threshold";
    case FinalStep::Clip: return "clip";
    case FinalStep::Log: return "log";
    case FinalStep::None: break;
    }
    return "none";
}

FinalStep finalStepFromName(const std::string& name)
{
    if (name == "threshold") return FinalStep::Threshold;
    if (name == "clip") return FinalStep::Clip;
    if (name == "log") return FinalStep::Log;
    // Any other name means no final step. setPipeline() has already limited the name to the four
    // that finalStepName() produces.
    return FinalStep::None;
}

json settingsJson(const PipelineSettings& s)
{
    // The keys are the ones setPipeline() accepts, so an answer can be sent back as a control. A
    // key added in one place belongs in both.
    return {{"dark", s.dark},
            {"gain", s.gain},
            {"flipVertical", s.flipVertical},
            {"flipHorizontal", s.flipHorizontal},
            {"rotate90", s.rotate90},
            {"final", finalStepName(s.finalStep)},
            {"threshold", s.threshold},
            {"clipLow", s.clipLow},
            {"clipHigh", s.clipHigh},
            {"logFactor", s.logFactor},
            {"sum", s.sumFrames},
            {"output", typeName(s.outputType)}};
}

json summaryJson(const FrameSummary& summary, uint16_t pattern)
{
    return {{"width", summary.width},
            {"height", summary.height},
            {"type", typeName(summary.type)},
            {"finite", summary.finite},
            {"min", summary.minimum},
            {"max", summary.maximum},
            {"mean", summary.mean},
            {"stddev", summary.standardDeviation},
            {"means", summary.means},
            {"pattern", pattern},
            {"colour", showsInColour(summary.type)},
            {"histograms", summary.histograms}};
}

json timerJson(const StepTimer& timer)
{
    // Three separate reads: a sample added between them may show in one number and not in another.
    return {{"recent", timer.recent()}, {"overall", timer.overall()}, {"count", timer.count()}};
}

// A value the page shows; NaN (outside the frame, or not a number) as null.
json valueJson(double value) { return std::isfinite(value) ? json(value) : json(nullptr); }

// Times a request from its routing to the end of its response being written.
thread_local std::chrono::steady_clock::time_point requestStart;

}  // namespace

std::string makeToken()
{
    std::random_device device;
    std::string token;
    for (int k = 0; k < 4; ++k) {
        // Eight hexadecimal digits and the terminating zero. Leading zeros are kept, so 1a2b
        // becomes 00001a2b and four parts make 32 characters.
        char part[9];
        std::snprintf(part, sizeof(part), "%08x", static_cast<unsigned>(device()));
        token += part;
    }
    return token;
}

bool sameToken(const std::string& given, const std::string& token)
{
    // The token's length is no secret; its characters are all compared, whatever the first difference.
    unsigned difference = given.size() == token.size() ? 0U : 1U;
    // Runs over the expected token's length whatever was given. A shorter text is filled up with
    // zeros, and a longer one fails through the length difference noted above.
    for (std::size_t i = 0; i < token.size(); ++i) {
        const unsigned char g = i < given.size() ? static_cast<unsigned char>(given[i]) : 0;
        difference |= static_cast<unsigned>(g ^ static_cast<unsigned char>(token[i]));
    }
    return difference == 0;
}

// Holds the layer, the loop and the detector by reference, so these must outlive the server.
// Handlers run on several pool threads at once; a member added here for them to change needs its
// own lock or must be atomic.
struct LiveServer::Impl {
    const MathLayer& layer;
    LiveLoop& loop;
    LiveDetector& detector;
    ServerOptions options;
    GuardedServer server;
    // Set by bind(), which comes before listen(), so screen() sees the real port even when a free
    // one was asked for.
    int port = 0;
    StepTimer renderTime;
    StepTimer encodeTime;
    StepTimer serveTime;
    StepTimer summaryTime;
    RateMeter served;
    // Held from the choice of a number until its files exist, or two snapshots at the same moment
    // could choose the same one.
    std::mutex snapMutex;

    Impl(const MathLayer& l, LiveLoop& lp, LiveDetector& d, ServerOptions o)
        : layer(l), loop(lp), detector(d), options(std::move(o))
    {}

    // Compares the exact text, so another spelling such as localhost counts as a network address.
    // The answer decides on the Host check and on the compression of images.
    bool loopback() const { return options.bind == "127.0.0.1"; }

    // The checks every request passes before it is routed.
    httplib::Server::HandlerResponse screen(const httplib::Request& req, httplib::Response& res)
    {
        // Taken before anything else; the logger reads it on the same thread once the answer has
        // been written.
        requestStart = std::chrono::steady_clock::now();
        const auto refuse = [&res](const std::string& message) {
            sendJson(res, errorBody(message), 403);
            return httplib::Server::HandlerResponse::Handled;
        };
        // An empty token option means that none is required.
        if (!options.token.empty() && !sameToken(req.get_param_value("token"), options.token))
            return refuse("this address needs the token kxhost printed with it");
        const std::string host = req.get_header_value("Host");
        // A browser leaves HTTP's own port 80 out of the Host it sends.
        std::string name = host;
        const std::string suffix = ":" + std::to_string(port);
        // On port 8080 "localhost:8080" is cut to "localhost", while "localhost" without a port is
        // cleared and fails the check below. On port 80 the bare name is kept.
        if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            name.resize(name.size() - suffix.size());
        else if (port != 80)
            name.clear();
        // Another name for the loopback address is a page of another site that made its name point here.
        if (loopback() && name != "127.0.0.1" && name != "localhost" && name != "[::1]")
            return refuse("unexpected Host \"" + host + "\"");
        if (req.method == "POST" && req.get_header_value("Origin") != "http://" + host)
            return refuse("a control must come from the page itself (Origin \"" + req.get_header_value("Origin") +
                          "\")");
        // Unhandled means that the request goes on to its route.
        return httplib::Server::HandlerResponse::Unhandled;
    }

    // Frame seq when it is still held, else the latest: the answer names the one it used.
    std::shared_ptr<const LiveFrame> frameFor(const httplib::Request& req)
    {
        std::shared_ptr<const LiveFrame> frame;
        if (req.has_param("seq"))
            frame = loop.find(static_cast<uint64_t>(std::max<int64_t>(integerParameter(req, "seq"), 0)));
        if (!frame) frame = loop.latest();
        if (!frame) throw HostError(kExitBadInput, "no frame yet: the camera has not delivered one");
        // The shared pointer keeps the frame alive for the whole request, even if the loop drops
        // it meanwhile.
        return frame;
    }

    json state()
    {
        // Fetched once, so the test and the sequence below refer to the same frame. The other
        // values come from separate calls while the loop goes on, so they need not belong to one
        // instant.
        const auto latest = loop.latest();
        const CaptureState capture = loop.capture();
        return {{"source", loop.source().describe()},
                {"scene", loop.source().scene() ? json(sceneName(*loop.source().scene())) : json(nullptr)},
                {"width", loop.source().width()},
                {"height", loop.source().height()},
                {"type", typeName(loop.source().type())},
                {"fps", loop.framesPerSecond()},
                {"sequence", latest ? latest->sequence : 0},
                {"rates",
                 {{"camera", loop.camera.perSecond()},
                  {"processed", loop.processed.perSecond()},
                  {"served", served.perSecond()}}},
                {"counts",
                 {{"camera", loop.camera.total()},
                  {"processed", loop.processed.total()},
                  {"served", served.total()},
                  {"missed", loop.missed.load()}}},
                {"timings",
                 {{"camera", timerJson(loop.cameraTime)},
                  {"pipeline", timerJson(loop.pipelineTime)},
                  {"summary", timerJson(summaryTime)},
                  {"render", timerJson(renderTime)},
                  {"encode", timerJson(encodeTime)},
                  {"serve", timerJson(serveTime)}}},
                {"pipeline", settingsJson(loop.requestedSettings())},
                {"hasDark", loop.dark() != nullptr},
                {"hasFlat", loop.flat() != nullptr},
                {"capture",
                 {{"running", capture.running},
                  {"kind", capture.kind == CaptureKind::Dark ? "dark" : "flat"},
                  {"frames", capture.frames},
                  {"done", capture.done}}},
                {"failure", loop.failure()},
                {"snapFolder", options.snapFolder},
                {"detector", detector.state(false)}};
    }

    void frameInfo(const httplib::Request& req, httplib::Response& res)
    {
        const auto frame = frameFor(req);
        // The frame works out its summaries once, for the first request that needs them. Later
        // requests for the same frame add samples near zero, which pull the mean of this timer
        // down.
        const double start = threadMilliseconds();
        const FrameSummary& raw = frame->rawSummary();
        const FrameSummary& corrected = frame->correctedSummary();
        summaryTime.add(threadMilliseconds() - start);
        sendJson(res, {{"sequence", frame->sequence},
                       {"raw", summaryJson(raw, frame->rawPattern)},
                       {"corrected", summaryJson(corrected, frame->correctedPattern)},
                       {"orientation",
                        {{"flipVertical", frame->orientation.flipVertical},
                         {"flipHorizontal", frame->orientation.flipHorizontal},
                         {"rotate90", frame->orientation.rotate90}}}});
    }

    void image(const httplib::Request& req, httplib::Response& res)
    {
        const std::string which = req.get_param_value("which");
        // All parameters are checked before a frame is fetched, so a refused request costs no
        // rendering.
        if (which != "raw" && which != "corrected") badRequest("which must be raw or corrected");
        DisplaySettings display;
        display.minimum = numberParameter(req, "min");
        display.maximum = numberParameter(req, "max");
        display.gamma = numberParameter(req, "gamma", 1.0);
        display.log = flagParameter(req, "log");
        display.colour = flagParameter(req, "colour");
        // The mapping divides by the distance between the limits, so equal limits are refused as
        // well as reversed ones.
        if (!(display.maximum > display.minimum)) badRequest("max must lie above min");
        if (!(display.gamma >= 0.05 && display.gamma <= 20)) badRequest("gamma must lie between 0.05 and 20");
        const auto frame = frameFor(req);
        const bool raw = which == "raw";
        double start = threadMilliseconds();
        // The pattern has to match the chosen image: flips and turns can move the mosaic, so the
        // corrected one carries its own code.
        const DisplayImage shown = renderForDisplay(layer, raw ? *frame->raw : *frame->corrected,
                                                    raw ? frame->rawPattern : frame->correctedPattern, display);
        renderTime.add(threadMilliseconds() - start);
        start = threadMilliseconds();
        // On the loopback address bytes cost nothing and deflating costs a frame's time.
        res.body = encodeDisplayPng(shown, !loopback());
        encodeTime.add(threadMilliseconds() - start);
        res.set_header("Content-Type", "image/png");
        res.set_header("Cache-Control", "no-store");
        // Names the frame actually used, which is the latest one if the requested frame is no
        // longer held.
        res.set_header("X-Frame-Sequence", std::to_string(frame->sequence));
    }

    void pixel(const httplib::Request& req, httplib::Response& res)
    {
        const auto frame = frameFor(req);
        const std::string in = req.get_param_value("in");
        if (in != "raw" && in != "corrected") badRequest("in must be raw or corrected");
        const int64_t x = integerParameter(req, "x");
        const int64_t y = integerParameter(req, "y");
        // Both conversions expect the size of the camera's frame, whichever image the position was
        // given in.
        const Image& rawImage = *frame->raw;
        const auto rawAt = in == "raw" ? std::array<int64_t, 2>{x, y}
                                       : toRaw(x, y, rawImage.width, rawImage.height, frame->orientation);
        const auto correctedAt = in == "corrected"
                                     ? std::array<int64_t, 2>{x, y}
                                     : toCorrected(x, y, rawImage.width, rawImage.height, frame->orientation);
        // A position outside the frame is answered with null values, whereas profile() refuses it.
        sendJson(
            res,
            {{"sequence", frame->sequence},
             {"raw", {{"x", rawAt[0]}, {"y", rawAt[1]}, {"value", valueJson(valueAt(rawImage, rawAt[0], rawAt[1]))}}},
             {"corrected",
              {{"x", correctedAt[0]},
               {"y", correctedAt[1]},
               {"value", valueJson(valueAt(*frame->corrected, correctedAt[0], correctedAt[1]))}}}});
    }

    void profile(const httplib::Request& req, httplib::Response& res)
    {
        const auto frame = frameFor(req);
        const std::string in = req.get_param_value("in");
        if (in != "raw" && in != "corrected") badRequest("in must be raw or corrected");
        const Image& image = in == "raw" ? *frame->raw : *frame->corrected;
        std::array<int64_t, 4> ends{};
        const char* names[] = {"x0", "y0", "x1", "y1"};
        for (std::size_t k = 0; k < 4; ++k) {
            ends[k] = integerParameter(req, names[k]);
            // The ends alternate between column and row, so even places are held against the width
            // and odd ones against the height.
            const int64_t size = k % 2 == 0 ? image.width : image.height;
            // Keeping both ends inside the frame also limits the length of the answer to the
            // longer side of the image.
            if (ends[k] < 0 || ends[k] >= size)
                badRequest(std::string(names[k]) + " " + std::to_string(ends[k]) + " lies outside the frame");
        }
        json values = json::array();
        for (const double value : lineProfile(image, ends[0], ends[1], ends[2], ends[3]))
            values.push_back(valueJson(value));
        sendJson(res, {{"sequence", frame->sequence}, {"in", in}, {"values", std::move(values)}});
    }

    void setPipeline(const httplib::Request& req, httplib::Response& res)
    {
        const json body = controlBody(req, {"dark", "gain", "flipVertical", "flipHorizontal", "rotate90", "final",
                                            "threshold", "clipLow", "clipHigh", "logFactor", "sum", "output"});
        // Starts from the settings last requested, not those in force, so that a change still
        // waiting for the next frame is kept.
        PipelineSettings s = loop.requestedSettings();
        s.dark = boolField(body, "dark", s.dark);
        s.gain = boolField(body, "gain", s.gain);
        s.flipVertical = boolField(body, "flipVertical", s.flipVertical);
        s.flipHorizontal = boolField(body, "flipHorizontal", s.flipHorizontal);
        s.rotate90 = boolField(body, "rotate90", s.rotate90);
        // Without the key the current step goes out as its name and comes back unchanged.
        s.finalStep = finalStepFromName(
            stringField(body, "final", finalStepName(s.finalStep), {"none", "threshold", "clip", "log"}));
        s.threshold = numberField(body, "threshold", s.threshold);
        s.clipLow = numberField(body, "clipLow", s.clipLow);
        s.clipHigh = numberField(body, "clipHigh", s.clipHigh);
        s.logFactor = numberField(body, "logFactor", s.logFactor);
        // The range from 1 to kMaxSumFrames is checked before the cast, so the value fits 32
        // unsigned bits.
        s.sumFrames = static_cast<uint32_t>(integerField(body, "sum", s.sumFrames, 1, kMaxSumFrames));
        s.outputType = numericTypeFromName(stringField(body, "output", typeName(s.outputType), {"i32", "f32"}));
        // Throws on settings the loop refuses, in which case the answer below is not sent. That
        // answer shows what was requested; it takes effect before the next frame.
        loop.requestSettings(s);
        sendJson(res, settingsJson(s));
    }

    void capture(const httplib::Request& req, httplib::Response& res)
    {
        const json body = controlBody(req, {"kind", "frames"});
        // Needed because stringField() would return its empty current value for a missing key,
        // which would then pass for a flat.
        if (!body.contains("kind")) badRequest("kind (dark or flat) is missing");
        const std::string kind = stringField(body, "kind", "", {"dark", "flat"});
        const auto frames = static_cast<uint32_t>(integerField(body, "frames", 16, 1, kMaxSumFrames));
        // Only asks for the capture and returns; its progress is read from the state. Without a
        // count 16 frames are taken.
        loop.requestCapture(kind == "dark" ? CaptureKind::Dark : CaptureKind::Flat, frames);
        sendJson(res, {{"kind", kind}, {"frames", frames}});
    }

    void camera(const httplib::Request& req, httplib::Response& res)
    {
        const json body = controlBody(req, {"scene"});
        if (!body.contains("scene")) badRequest("scene is missing");
        const Scene scene = sceneFromName(stringField(body, "scene", "", {"chart", "covered", "white"}));
        // A source without a scene returns false, which is answered as a bad request.
        if (!loop.source().setScene(scene)) badRequest("frames from a file have no scene to change");
        sendJson(res, {{"scene", sceneName(scene)}});
    }

    void setDetector(const httplib::Request& req, httplib::Response& res)
    {
        const json body = controlBody(req, {"hv", "volts", "gain", "exposure", "average"});
        // Fields left unset stay empty, so the detector can tell what the request named from what
        // it left out.
        DetectorSettings settings;
        if (body.contains("hv")) settings.highVoltage = stringField(body, "hv", "", {"on", "off"});
        settings.volts = optionalNumber(body, "volts");
        settings.gain = optionalNumber(body, "gain");
        settings.exposure = optionalNumber(body, "exposure");
        if (body.contains("average"))
            settings.average = static_cast<int32_t>(integerField(body, "average", 0, 0, 1 << 30));
        try {
            detector.apply(settings);
        } catch (const LayerError& error) {
            // A set-point the detector refuses is a value out of its range, as far as the page is concerned.
            badRequest(error.what());
        }
        sendJson(res, detector.state(false));
    }

    // Three files of one number, the first number none of whose files exist.
    void snap(const httplib::Request& req, httplib::Response& res)
    {
        // The result is not needed; the call refuses any key and requires an empty object as the
        // body.
        controlBody(req, {});
        // Taken before waiting for the lock, so the files hold the frame of the moment of the
        // request and not one from after an earlier snapshot.
        const auto frame = loop.latest();
        if (!frame) badRequest("no frame yet");
        std::lock_guard<std::mutex> lock(snapMutex);
        namespace fs = std::filesystem;
        const fs::path folder(options.snapFolder);
        std::error_code error;
        // A folder that already exists is no error here.
        fs::create_directories(folder, error);
        if (error)
            throw HostError(kExitBadInput,
                            "cannot make the snapshot folder " + folder.string() + ": " + error.message());
        fs::path raw, corrected, log;
        // Starts from 1 each time, so a number whose three files were all removed is used again.
        // One remaining file is enough to skip it: with only snap-0001-raw.tif present, the next
        // is snap-0002. Past 9999 the number simply grows a digit.
        for (unsigned number = 1;; ++number) {
            char stem[32];
            std::snprintf(stem, sizeof(stem), "snap-%04u", number);
            raw = folder / (std::string(stem) + "-raw.tif");
            corrected = folder / (std::string(stem) + "-corrected.tif");
            log = folder / (std::string(stem) + "-detector.csv");
            if (!fs::exists(raw) && !fs::exists(corrected) && !fs::exists(log)) break;
        }
        writeImage(raw.string(), *frame->raw);
        writeImage(corrected.string(), *frame->corrected);
        // The readings go to a temporary name first, so a file with the final name is complete. A
        // .partial file is not looked at when choosing a number.
        const fs::path partial = log.string() + ".partial";
        {
            std::ofstream out(partial, std::ios::binary);
            out << detector.csv();
            // Closed before the test, because buffered data may fail to reach the disk only at
            // this point.
            out.close();
            if (!out) throw HostError(kExitBadInput, "cannot write " + log.string());
        }
        fs::rename(partial, log);
        // Only file names are returned; the folder is part of the state.
        sendJson(res, {{"sequence", frame->sequence},
                       {"files", {raw.filename().string(), corrected.filename().string(), log.filename().string()}}});
    }
};

namespace {

// Every handler's failures become a status and a message; nothing escapes into the server.
template <class Method>
httplib::Server::Handler guarded(LiveServer::Impl* impl, Method method)
{
    // Captures a plain pointer, which stays valid because the server holding the handler is itself
    // a member of Impl.
    return [impl, method](const httplib::Request& req, httplib::Response& res) {
        try {
            (impl->*method)(req, res);
        } catch (const HostError& error) {
            // A refused argument is the request's fault; anything else (no frame yet, a full disk) the server's.
            sendJson(res, errorBody(error.what()), error.status() == kExitUsage ? 400 : 503);
        } catch (const json::exception& error) {
            // Must stand before std::exception, which is its base class, or a body of the wrong
            // shape would be answered with 500.
            sendJson(res, errorBody(error.what()), 400);
        } catch (const std::exception& error) {
            sendJson(res, errorBody(error.what()), 500);
        }
    };
}

}  // namespace

LiveServer::LiveServer(const MathLayer& layer, LiveLoop& loop, LiveDetector& detector, ServerOptions options)
    : impl_(std::make_unique<Impl>(layer, loop, detector, std::move(options)))
{
    // The handlers capture this pointer and not the LiveServer, so they depend on the Impl staying
    // at one address on the heap.
    Impl* impl = impl_.get();
    httplib::Server& server = impl->server;
    // The library refuses larger bodies. The stream's own limit is 64 KiB higher, leaving room for
    // the headers that it counts as well.
    server.set_payload_max_length(kLargestBody);
    // The library takes ownership of the pool and deletes it when listening ends.
    server.new_task_queue = [] { return new httplib::ThreadPool(kServerThreads); };
    // The library's default adds SO_REUSEPORT, with which a second kxhost live
    // binds a port the first one serves and the kernel deals the page's
    // requests out between the two. SO_REUSEADDR alone still lets a restart
    // take the port while the last run's connections wait out TIME_WAIT.
    server.set_socket_options([](socket_t sock) {
        int yes = 1;
        // Setting these options replaces the library's default function as a whole, so each option
        // wanted must be set here.
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&yes), sizeof(yes));
    });
    // The token may be in the page's address: no link or request from the
    // page hands that address on to anyone.
    server.set_default_headers({{"Referrer-Policy", "no-referrer"}});
    // Small answers go out at once: waiting to fill a packet costs a frame's time.
    server.set_tcp_nodelay(true);
    // The page keeps one connection per poller busy all the time.
    server.set_keep_alive_max_count(1000000);
    // Runs once the headers have been read, which is why the stream is told so here, before the
    // request is screened.
    server.set_pre_routing_handler([impl](const httplib::Request& req, httplib::Response& res) {
        if (GuardedStream* stream = currentStream()) stream->headersReceived();
        return impl->screen(req, res);
    });
    for (std::size_t k = 0; k < kPageFileCount; ++k) {
        const PageFile& file = kPageFiles[k];
        // Built with its size, so a file containing zero bytes is copied whole.
        std::string body(reinterpret_cast<const char*>(file.bytes), file.size);
        // The page's own files are requests like any other: with the token, when there is one.
        const std::string query = impl->options.token.empty() ? "" : "?token=" + impl->options.token;
        // Filled in once, at construction: with a token "live.js{{token}}" becomes
        // "live.js?token=..." and without one the marker disappears. The 9 is the marker's length,
        // and the search goes on from the place just replaced.
        for (std::size_t at = body.find("{{token}}"); at != std::string::npos; at = body.find("{{token}}", at))
            body.replace(at, 9, query);
        // Captured by value, since body and the reference file end with each turn of the loop.
        server.Get(file.path, [body, file](const httplib::Request&, httplib::Response& res) {
            res.set_content(body, file.contentType);
            res.set_header("Cache-Control", "no-store");
        });
    }
    server.Get("/api/state", [impl](const httplib::Request&, httplib::Response& res) { sendJson(res, impl->state()); });
    server.Get("/api/frame", guarded(impl, &Impl::frameInfo));
    server.Get("/api/image", guarded(impl, &Impl::image));
    server.Get("/api/pixel", guarded(impl, &Impl::pixel));
    server.Get("/api/profile", guarded(impl, &Impl::profile));
    server.Get("/api/detector",
               [impl](const httplib::Request&, httplib::Response& res) { sendJson(res, impl->detector.state(true)); });
    // Controls are registered as POST because screen() checks the Origin for that method only. A
    // new route that changes something belongs here and not among the GET routes.
    server.Post("/api/pipeline", guarded(impl, &Impl::setPipeline));
    server.Post("/api/capture", guarded(impl, &Impl::capture));
    server.Post("/api/camera", guarded(impl, &Impl::camera));
    server.Post("/api/detector", guarded(impl, &Impl::setDetector));
    server.Post("/api/snap", guarded(impl, &Impl::snap));
    server.set_error_handler(httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
        // Also called for errors that a handler or screen() has answered; their message is kept,
        // and only bare statuses from the library get a JSON body.
        if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
        sendJson(res, errorBody(res.status == 404 ? "no such page" : "request refused"), res.status);
        return httplib::Server::HandlerResponse::Handled;
    }));
    server.set_logger([impl](const httplib::Request& req, const httplib::Response& res) {
        // Called after the answer has been written. Only delivered images count, so errors and
        // state polls do not distort the times.
        if (req.path != "/api/image" || res.status != 200) return;
        impl->serveTime.add(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - requestStart).count());
        // A page that fetches the raw and the corrected image of a frame is thus counted once per
        // frame, not twice.
        if (req.get_param_value("which") == "corrected") impl->served.tick();
    });
}

// Defined here, where Impl is complete, because destroying the unique_ptr needs the full type.
LiveServer::~LiveServer() = default;

int LiveServer::bind()
{
    Impl& impl = *impl_;
    // Cleared first, so that an older error is not reported as the reason for a failed bind.
    errno = 0;
    if (impl.options.port == 0)
        impl.port = impl.server.bind_to_any_port(impl.options.bind);
    else
        impl.port = impl.server.bind_to_port(impl.options.bind, impl.options.port) ? impl.options.port : -1;
    // Both ways of binding report failure as a number that is not a port.
    if (impl.port <= 0) {
        // Copied at once, as the string work below may change errno. If it is 0, the message is
        // given without a reason.
        const int error = errno;
        std::string why = error == EADDRINUSE ? ": another program listens there (--port 0 picks a free port)"
                          : error != 0        ? std::string(": ") + std::strerror(error)
                                              : std::string();
        badArgument("cannot listen on " + impl.options.bind + " port " + std::to_string(impl.options.port) + why);
    }
    return impl.port;
}

// Blocks its caller until the server stops, and needs a successful bind() before it.
bool LiveServer::listen() { return impl_->server.listen_after_bind(); }

// Has to come from another thread than the one inside listen(). Idle connections notice it in
// awaitRequest() within about 100 ms.
void LiveServer::stop() { impl_->server.stop(); }

bool LiveServer::running() const { return impl_->server.is_running(); }

}  // namespace kxhost
