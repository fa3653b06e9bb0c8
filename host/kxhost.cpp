// kxhost: a host for the two layers. It loads them at run time by path, as
// any host application does, and never links against them.
#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <new>
#include <system_error>
#include <vector>

#include "atomic_output.h"
#include "commands/command.h"
#include "host_error.h"
#include "layer_directory.h"

namespace {

// What a command printed must have reached standard output: figures lost
// to a full disk or a closed pipe (a reader that ignores SIGPIPE sees
// EPIPE) are a failure, not a success.
int checkedStandardOutput(int status)
{
    errno = 0;
    if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return status;
    const int cause = errno;
    std::fprintf(stderr, "kxhost: cannot write to standard output%s%s: what it printed is incomplete\n",
                 cause != 0 ? ": " : "", cause != 0 ? std::strerror(cause) : "");
    return status == kxhost::kExitSuccess ? kxhost::kExitBadInput : status;
}

// A file whose name starts with '-' (-20C.tif, -x.tif) is taken for an
// option, and CLI11 then says only what is missing: name the file.
void hintAtFilesLikeOptions(int argc, char** argv)
{
    for (int k = 1; k < argc; ++k) {
        if (std::strcmp(argv[k], "--") == 0) return;
        std::error_code error;
        if (argv[k][0] == '-' && std::filesystem::is_regular_file(argv[k], error))
            std::fprintf(stderr, "kxhost: %s is taken for an option; name the file after -- or as ./%s\n",
                         kxhost::printable(argv[k]).c_str(), kxhost::printable(argv[k]).c_str());
    }
}

}  // namespace

int main(int argc, char** argv)
{
    CLI::App app{"kxhost: loads the framecalc and sensorlink layers and drives them"};
    // One sub-command, or none with --version.
    app.require_subcommand(0, 1);
    app.fallthrough();
    kxhost::HostSettings settings;
    app.add_option("--layers", settings.layerDirectory,
                   "Directory holding the layers (default: lib/ beside this program's bin/)");
    bool version = false;
    app.add_flag("--version", version, "kxhost's version and both layers' versions as they report them");

    const std::vector<kxhost::Command> commands = {
        kxhost::addDevicesCommand(app), kxhost::addCorrectCommand(app),  kxhost::addDemosaicCommand(app),
        kxhost::addStatsCommand(app),   kxhost::addDetectorCommand(app), kxhost::addDemoCommand(app),
        kxhost::addLiveCommand(app),
    };
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // CLI11 prints the message; its own exit numbers are folded into one usage status.
        const int status = app.exit(error) == 0 ? kxhost::kExitSuccess : kxhost::kExitUsage;
        if (status != kxhost::kExitSuccess) hintAtFilesLikeOptions(argc, argv);
        return status;
    }
    if (settings.layerDirectory.empty()) settings.layerDirectory = kxhost::defaultLayerDirectory();
    if (version) return checkedStandardOutput(kxhost::printVersions(settings));
    if (app.get_subcommands().empty()) {
        std::fprintf(stderr,
                     "kxhost: a subcommand is required (devices, correct, demosaic, stats, detector, demo, live); "
                     "see kxhost --help\n");
        return kxhost::kExitUsage;
    }

    try {
        for (const kxhost::Command& command : commands)
            if (command.app->parsed()) return checkedStandardOutput(command.run(settings));
    } catch (const kxhost::HostError& error) {
        std::fprintf(stderr, "kxhost: %s\n", kxhost::printable(error.what()).c_str());
        // Stopped by SIGINT or SIGTERM: the outputs are gone; end as the signal would have.
        kxhost::dieIfInterrupted();
        return error.status();
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "kxhost: not enough memory for these images\n");
        return kxhost::kExitBadInput;
    } catch (const std::system_error& error) {
        // A thread the system would not start (EAGAIN): its stack past ulimit -v, or ulimit -u reached.
        if (error.code() == std::errc::resource_unavailable_try_again)
            std::fprintf(stderr, "kxhost: not enough memory or processes for its threads (%s)\n", error.what());
        else
            std::fprintf(stderr, "kxhost: %s\n", kxhost::printable(error.what()).c_str());
        return kxhost::kExitBadInput;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "kxhost: %s\n", kxhost::printable(error.what()).c_str());
        return kxhost::kExitBadInput;
    }
    return kxhost::kExitUsage;
}
