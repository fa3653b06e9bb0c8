// The layer's own directory is fixed when the layer is loaded: a host that
// loads it by a relative path and then changes directory must not have its
// configuration or its instrument library read from the new directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "layer_scenario.h"

using namespace sltest;

namespace fs = std::filesystem;

namespace {

TEST(OwnDirectory, StaysWhereARelativeLoadFoundTheLayer)
{
    ScenarioDirectory home(Instrument::None, "[SPD1]\nName=Beside the layer\n");
    ScenarioDirectory planted(Instrument::Recording, kTwoDevices);
    const fs::path homePath(home.path());
    const fs::path relativeHome = homePath.filename();
    // The planted directory repeats the relative path: a path left relative
    // finds a configuration and an instrument library there.
    const fs::path plantedHome = fs::path(planted.path()) / relativeHome;
    fs::create_directory(plantedHome);
    fs::copy_file(planted.file("sensorlink.ini"), plantedHome / "sensorlink.ini");
    fs::copy_file(planted.file(kInstrumentFileName), plantedHome / kInstrumentFileName);
    inFreshProcess([&] {
        ASSERT_TRUE(changeDirectory(homePath.parent_path().string()));
        const Layer layer = loadLayerFrom((relativeHome / kLayerFileName).string());
        ASSERT_NE(layer.GetDeviceCount, nullptr);
        ASSERT_TRUE(changeDirectory(planted.path()));

        uint32_t count = 0;
        EXPECT_EQ(layer.GetDeviceCount(&count), KXE_SUCCESS);
        EXPECT_EQ(count, 1u) << "the planted configuration names two devices";
        char name[SPD_DEVICE_NAME_SIZE] = {};
        uint32_t id = 0;
        uint32_t deviceClass = 0;
        EXPECT_EQ(layer.GetDeviceID(name, &id, &deviceClass, 1), KXE_SUCCESS);
        EXPECT_STREQ(name, "Beside the layer");
        EXPECT_EQ(layer.SPDCreate(1), KXE_NO_INSTRUMENT);
        EXPECT_FALSE(isLoaded((plantedHome / kInstrumentFileName).string())) << "the planted library ran";
    });
}

}  // namespace
