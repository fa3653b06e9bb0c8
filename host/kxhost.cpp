// kxhost: a host for the two layers. It loads them at run time by path, as
// any host application does, and never links against them.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <exception>
#include <new>
#include <vector>

#include "commands/command.h"
#include "host_error.h"
#include "layer_directory.h"

int main(int argc, char** argv)
{
    CLI::App app{"kxhost: loads the framecalc and sensorlink layers and drives them"};
    app.require_subcommand(1);
    app.fallthrough();
    kxhost::HostSettings settings;
    app.add_option("--layers", settings.layerDirectory,
                   "Directory holding the layers (default: lib/ beside this program's bin/)");

    const std::vector<kxhost::Command> commands = {
        kxhost::addDevicesCommand(app), kxhost::addCorrectCommand(app), kxhost::addDemosaicCommand(app),
        kxhost::addDetectorCommand(app), kxhost::addDemoCommand(app),
    };
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // CLI11 prints the message; its own exit numbers are folded into one usage status.
        return app.exit(error) == 0 ? kxhost::kExitSuccess : kxhost::kExitUsage;
    }
    if (settings.layerDirectory.empty()) settings.layerDirectory = kxhost::defaultLayerDirectory();

    try {
        for (const kxhost::Command& command : commands)
            if (command.app->parsed()) return command.run(settings);
    } catch (const kxhost::HostError& error) {
        std::fprintf(stderr, "kxhost: %s\n", error.what());
        return error.status();
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "kxhost: not enough memory for these images\n");
        return kxhost::kExitBadInput;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "kxhost: %s\n", error.what());
        return kxhost::kExitBadInput;
    }
    return kxhost::kExitUsage;
}
