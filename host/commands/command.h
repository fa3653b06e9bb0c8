// The sub-commands of kxhost. Each add...Command registers its options with
// CLI11 and returns how to run it once the command line has been parsed.
#pragma once

#include <CLI/CLI.hpp>

#include <functional>
#include <string>

namespace kxhost {

// Settings every sub-command shares.
struct HostSettings {
    std::string layerDirectory;
};

struct Command {
    CLI::App* app = nullptr;
    std::function<int(const HostSettings&)> run;  // returns the exit status
};

Command addDevicesCommand(CLI::App& app);
Command addCorrectCommand(CLI::App& app);
Command addDemosaicCommand(CLI::App& app);
Command addDetectorCommand(CLI::App& app);
Command addDemoCommand(CLI::App& app);
Command addStatsCommand(CLI::App& app);
Command addLiveCommand(CLI::App& app);

// kxhost --version: its own version, then each layer's as its ...VerOfDLL
// reports it; a layer that cannot be loaded is named (status 4).
int printVersions(const HostSettings& settings);

}  // namespace kxhost
