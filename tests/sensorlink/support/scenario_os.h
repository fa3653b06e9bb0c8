// The operating-system side of the scenario directories, for
// layer_scenario.cpp; one implementation per platform.
#pragma once

#include <string>

namespace sltest {

// The character between the directories of a path.
extern const char kPathSeparator;

// A new, empty directory for one scenario; empty when none can be made.
std::string newScenarioPath();

// Removes a scenario directory and what it holds, as far as it can.
void removeScenarioPath(const std::string& path);

}  // namespace sltest
