// kxhost detector against the instrument simulator, and its answer when
// the detector layer or the detector asked for is missing.
#include <gtest/gtest.h>

#include "kxhost_runner.h"

namespace {

class DetectorTest : public kxtest::HostTest {};

#if defined(KXHOST_HAVE_SENSORLINK)

TEST_F(DetectorTest, UnknownDetectorIsNamedAndFails)
{
    const kxtest::HostRun result = run("detector --device 9");
    EXPECT_NE(result.status, 0) << result.output;
    EXPECT_NE(result.output.find("detector 9"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("sensorlink.ini"), std::string::npos) << result.output;
}

#else

TEST_F(DetectorTest, MissingDetectorLayerIsNamed)
{
    const kxtest::HostRun result = run("detector");
    EXPECT_EQ(result.status, 4) << result.output;
    EXPECT_NE(result.output.find("cannot load the detector layer"), std::string::npos) << result.output;
}

#endif

}  // namespace
