// The layer exports its entry points under their plain names and nothing else.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

#include "layer_scenario.h"

namespace {

// Defined functions of the dynamic symbol table, as nm lists them. Names
// starting with '_' belong to the toolchain (start-up code, sanitizers).
std::set<std::string> exportedFunctions(const std::string& library)
{
    std::set<std::string> names;
    const std::string command = std::string(SL_NM) + " -D --defined-only " + library;
    std::FILE* listing = popen(command.c_str(), "r");
    if (listing == nullptr) return names;
    char line[512];
    while (std::fgets(line, sizeof(line), listing) != nullptr) {
        char type = 0;
        char name[400] = {};
        if (std::sscanf(line, "%*s %c %399s", &type, name) == 2 && type == 'T' && name[0] != '_') names.insert(name);
    }
    pclose(listing);
    return names;
}

TEST(Exports, AreExactlyTheEntryPoints)
{
    const std::set<std::string> expected = {
#define SL_NAME(name) #name,
        SL_ENTRY_POINTS(SL_NAME)
#undef SL_NAME
    };
    EXPECT_EQ(expected.size(), 22u);
    EXPECT_EQ(exportedFunctions(SL_LAYER_FILE), expected);
}

}  // namespace
