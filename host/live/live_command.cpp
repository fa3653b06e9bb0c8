// kxhost live: the acquisition loop and the web server; the URL on the first
// line of standard output; served until SIGINT or SIGTERM, then a clean stop.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <thread>

#include <malloc.h>
#include <pthread.h>

#include "command.h"
#include "host_error.h"
#include "live_detector.h"
#include "live_loop.h"
#include "live_server.h"

namespace kxhost {

namespace {

struct LiveOptions {
    std::string bind = "127.0.0.1";
    int port = 8080;
    double fps = 30;
    uint32_t width = 640;
    uint32_t height = 480;
    std::string frames;
    uint16_t pattern = 0;
    uint32_t seed = 1;
    uint32_t device = 1;
    int32_t channel = 1;
    double readsPerSecond = 5;
    std::string snapFolder = "live-snaps";
    bool syntheticOptionGiven = false;  // --width, --height or --seed on the command line
};

void checkOptions(const LiveOptions& options)
{
    if (!(options.fps > 0 && options.fps <= 1000)) badArgument("--fps must lie above 0 and at most 1000");
    if (options.width < 2 || options.height < 2 || options.width > 16384 || options.height > 16384)
        badArgument("--width and --height take 2 to 16384");
    if (options.port < 0 || options.port > 65535) badArgument("--port takes 0 (a free port) to 65535");
    if (!(options.readsPerSecond > 0 && options.readsPerSecond <= 100))
        badArgument("--detector-rate must lie above 0 and at most 100");
    if (options.pattern > 4) badArgument("--pattern takes 1 to 4");
    // Options the chosen source would ignore are refused rather than dropped silently.
    if (!options.frames.empty() && options.syntheticOptionGiven)
        badArgument("--width, --height and --seed are for the synthetic camera: --frames plays the file's frames");
    if (options.frames.empty() && options.pattern != 0)
        badArgument("--pattern is for --frames: the synthetic camera's mosaic is G R / B G");
    checkDeviceNumber(options.device);
    if (options.channel < 1) badArgument("--channel: detector channels count from 1");
}

int runLive(const LiveOptions& options, const HostSettings& settings)
{
    checkOptions(options);
    // glibc gives each thread that allocates its own arena, and keeps what an
    // arena once held: the server's 64 threads, each rendering a frame now
    // and then, grew the process by a few hundred kilobytes a second for as
    // long as it was watched. Four arenas hold it level.
    mallopt(M_ARENA_MAX, 4);
    // SIGINT and SIGTERM go to one thread that stops the server; every thread
    // started from here on inherits the mask.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    const MathLayer layer = loadMathLayer(settings.layerDirectory);
    std::unique_ptr<FrameSource> source =
        options.frames.empty() ? makeSyntheticSource(options.width, options.height, options.seed)
                               : makeFileSource(options.frames, options.pattern == 0 ? 4 : options.pattern);
    LiveLoop loop(layer, std::move(source), options.fps);
    LiveDetector detector(settings.layerDirectory, options.device, options.channel, options.readsPerSecond);

    ServerOptions serverOptions;
    serverOptions.bind = options.bind;
    serverOptions.port = options.port;
    serverOptions.snapFolder = options.snapFolder;
    // Off the loopback address anyone on the network could reach the page: only with the token.
    if (options.bind != "127.0.0.1") serverOptions.token = makeToken();
    LiveServer server(layer, loop, detector, serverOptions);
    const int port = server.bind();

    std::string url = "http://" +
                      (options.bind.find(':') != std::string::npos ? "[" + options.bind + "]" : options.bind) + ":" +
                      std::to_string(port) + "/";
    if (!serverOptions.token.empty()) url += "?token=" + serverOptions.token;
    std::printf("%s\n", url.c_str());
    std::printf("kxhost live: %s at %g frames per second; detector %s; Ctrl-C stops\n",
                loop.source().describe().c_str(), options.fps, detector.available() ? "open" : "not available");
    std::fflush(stdout);

    loop.start();
    detector.start();
    std::atomic<bool> listenEnded{false};
    std::thread watcher([&server, &signals, &listenEnded] {
        int received = 0;
        sigwait(&signals, &received);
        // A signal sent as soon as the URL appeared can come before listen()
        // has begun, when stop() would find nothing to stop and the server
        // would then run on with no one left to stop it.
        while (!server.running() && !listenEnded.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        server.stop();
    });
    const bool served = server.listen();
    listenEnded.store(true);
    // The server may also end on its own: the watcher is woken the same way.
    pthread_kill(watcher.native_handle(), SIGTERM);
    watcher.join();
    loop.stop();
    detector.stop();
    if (!served) badInput("the server on " + url + " stopped with an error");
    return kExitSuccess;
}

}  // namespace

Command addLiveCommand(CLI::App& app)
{
    auto options = std::make_shared<LiveOptions>();
    CLI::App* sub = app.add_subcommand("live", "Watch the corrected camera and the detector in a browser");
    sub->add_option("--port", options->port, "TCP port; 0 picks a free one")->capture_default_str();
    sub->add_option("--bind", options->bind,
                    "Address to listen on; any other than 127.0.0.1 needs the token printed in the URL")
        ->capture_default_str();
    sub->add_option("--fps", options->fps, "Frames per second of the camera")->capture_default_str();
    const std::vector<CLI::Option*> synthetic = {
        sub->add_option("--width", options->width, "Width of the synthetic camera's frames")->capture_default_str(),
        sub->add_option("--height", options->height, "Height of the synthetic camera's frames")->capture_default_str(),
        sub->add_option("--seed", options->seed, "Seed of the synthetic camera's noise")->capture_default_str()};
    sub->add_option("--frames", options->frames, "Play this file's frames in a loop instead of the synthetic camera");
    sub->add_option("--pattern", options->pattern,
                    "Bayer pattern code of --frames (1 R G/G B ... 4 G R/B G, default 4)");
    sub->add_option("-d,--device", options->device, "Detector: configured device number")->capture_default_str();
    sub->add_option("-c,--channel", options->channel, "Detector channel to read")->capture_default_str();
    sub->add_option("--detector-rate", options->readsPerSecond, "Detector readings per second")->capture_default_str();
    sub->add_option("--snap-folder", options->snapFolder, "Folder for the snapshots")->capture_default_str();
    return {sub, [options, synthetic](const HostSettings& settings) {
                for (const CLI::Option* option : synthetic) options->syntheticOptionGiven |= option->count() > 0;
                return runLive(*options, settings);
            }};
}

}  // namespace kxhost
