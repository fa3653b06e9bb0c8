// kxhost correct against the math layer's own online results: the same
// frames, references and steps given to the layer in-process must give the
// same bytes as the TIFF files kxhost writes.
#include <gtest/gtest.h>

#include <optional>
#include <utility>

#include "host_fixtures.h"
#include "image_files.h"
#include "kx_test_support.h"
#include "kxhost_runner.h"

namespace {

using kxhost::Image;

// Each case states one processing twice: arguments for the kxhost command line, the other fields
// for the in-process calls in layerResults. Change both together, or the two sides compute
// different things and the comparison fails.
struct OnlineCase {
    const char* name;
    const char* arguments;  // besides the frames and -o
    bool dark;
    bool flat;
    // Read only when flat is true, so cases without a flat leave it 0.
    int32_t flatCode;            // KX_DATA_FLAT_BY_MEAN or ..._MAXIMUM
    std::vector<int32_t> steps;  // MathSetProcess codes switched on
    std::vector<std::pair<int32_t, double>> constants;
    std::optional<float> logFactor;
    // Frames per result: with three frames, 3 gives one result and 1 gives three.
    uint32_t sum;
    uint32_t outputType;
    bool turned;  // quarter turn: output of the turned shape
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of OnlineCase;
// failures then show the case's name instead of its raw bytes.
void PrintTo(const OnlineCase& c, std::ostream* os) { *os << c.name; }

const OnlineCase kCases[] = {
    {"plain_copy_to_u8", "--type u8", false, false, 0, {}, {}, std::nullopt, 1, KXD_U8, false},
    {"dark_flat_by_mean_summed",
     "--dark dark.pgm --flat flat.tif --sum 3 --type f32",
     true,
     true,
     KX_DATA_FLAT_BY_MEAN,
     {KX_STEP_DARK, KX_STEP_GAIN, KX_STEP_SUM},
     {{KX_CONSTANT_FRAME_COUNT, 3}},
     std::nullopt,
     3,
     KXD_F32,
     false},
    {"flat_by_maximum_half_turn_clip",
     "--flat flat.tif --flat-norm max --flip-vertical --flip-horizontal "
     "--clip 100,2000 --type i16",
     false,
     true,
     KX_DATA_FLAT_BY_MAXIMUM,
     {KX_STEP_GAIN, KX_STEP_FLIP_VERTICAL, KX_STEP_FLIP_HORIZONTAL, KX_STEP_CLIP},
     {{KX_CONSTANT_A, 100}, {KX_CONSTANT_B, 2000}},
     std::nullopt,
     1,
     KXD_I16,
     false},
    {"quarter_turn_dark_threshold",
     "--rotate90 --dark dark.pgm --allow-reshape --threshold 1000 --type u32",
     true,
     false,
     0,
     {KX_STEP_ROTATE90, KX_STEP_DARK, KX_STEP_THRESHOLD},
     {{KX_CONSTANT_A, 1000}},
     std::nullopt,
     1,
     KXD_U32,
     true},
    {"dark_log_to_f64",
     "--dark dark.pgm --log 0.01 --type f64",
     true,
     false,
     0,
     {KX_STEP_DARK, KX_STEP_LOG},
     {},
     0.01f,
     1,
     KXD_F64,
     false},
};

// HostTest is already a gtest fixture, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class CorrectTest : public kxtest::HostTest, public ::testing::WithParamInterface<OnlineCase> {};

// Width and height differ so that a quarter turn shows in the shape: 7 x 5 becomes 5 x 7. kFrames
// should stay a multiple of each case's sum, as layerResults drops an unfinished last group.
constexpr uint32_t kWidth = 7, kHeight = 5, kFrames = 3;

// What the layer itself gives for the case: one image per finished result.
// Empty, with *refusal set, when the layer refuses the processing.
std::vector<Image> layerResults(const OnlineCase& c, const std::vector<Image>& frames, Image dark, Image flat,
                                KxeErrorCode* refusal)
{
    kxtest::ReferenceInstance instance;
    const uint32_t h = instance.handle();
    Image camera = frames.front();
    KxdDataStruct cameraRecord = camera.record();
    MathSetData(h, KX_DATA_ONLINE_INPUT, &cameraRecord);
    KxdDataStruct darkRecord = dark.record();
    KxdDataStruct flatRecord = flat.record();
    if (c.dark) MathSetData(h, KX_DATA_DARK, &darkRecord);
    if (c.flat) MathSetData(h, c.flatCode, &flatRecord);
    Image factor = Image::blank(kWidth, kHeight, KXD_F32);
    if (c.logFactor) {
        // The layer takes the log factor as an image, so the one number given to --log is spread
        // over all 35 elements.
        std::fill_n(factor.elements<float>(), factor.elementCount(), *c.logFactor);
        KxdDataStruct factorRecord = factor.record();
        MathSetData(h, KX_DATA_LOG_FACTOR, &factorRecord);
    }
    MathSetProcess(h, KX_PROCESS_ONLINE, 1);
    for (int32_t step : c.steps) MathSetProcess(h, step, 1);
    for (const auto& [code, value] : c.constants) MathSetConstant(h, code, value);

    std::vector<Image> results;
    Image output = c.turned ? Image::blank(kHeight, kWidth, c.outputType) : Image::blank(kWidth, kHeight, c.outputType);
    KxdDataStruct outputRecord = output.record();
    for (std::size_t k = 0; k < frames.size(); ++k) {
        // The input record was set once, before the loop, so each frame is copied into the storage
        // it describes. This needs every frame to have the size and type of the first.
        std::copy(frames[k].bytes.begin(), frames[k].bytes.end(), camera.bytes.begin());
        if (const KxeErrorCode rc = MathProcessData(h, &outputRecord); rc != KXE_SUCCESS) {
            *refusal = rc;
            return {};
        }
        // With sum 3 only k = 2 passes, and with sum 1 every k does. A copy is kept because the
        // next call writes to the same output.
        if ((k + 1) % c.sum == 0) results.push_back(output);
    }
    return results;
}

TEST_P(CorrectTest, WritesTheLayersOwnResults)
{
    const OnlineCase& c = GetParam();
    std::vector<Image> frames;
    for (uint32_t k = 0; k < kFrames; ++k) frames.push_back(kxtest::rampFrame(kWidth, kHeight, 500 + 700 * k, 37));
    const Image dark = kxtest::rampFrame(kWidth, kHeight, 100, 3);
    const Image flat = kxtest::rampFrame(kWidth, kHeight, 1000, 13);
    // Frames from both file formats the host reads.
    kxhost::writeImage(path("frame1.tif"), frames[0]);
    kxhost::writeImage(path("frame2.pgm"), frames[1]);
    kxhost::writeImage(path("frame3.tif"), frames[2]);
    // The reference file names must match those written in the arguments of kCases.
    kxhost::writeImage(path("dark.pgm"), dark);
    kxhost::writeImage(path("flat.tif"), flat);

    const kxtest::HostRun result =
        run(std::string("correct frame1.tif frame2.pgm frame3.tif -o out.tif ") + c.arguments);
    // layerResults writes this only on a refusal, so it must start as success.
    KxeErrorCode refusal = KXE_SUCCESS;
    const std::vector<Image> expected = layerResults(c, frames, dark, flat, &refusal);
    if (refusal != KXE_SUCCESS) {
        // The layer's code must reach the user, named.
        EXPECT_EQ(result.status, 3) << result.output;
        EXPECT_NE(result.output.find(std::to_string(refusal) + " (" + KxeDescribeError(refusal).name),
                  std::string::npos)
            << result.output;
        // Failed expectations above still count: gtest reports a test as skipped only when nothing
        // in it failed.
        GTEST_SKIP() << "the math layer refuses this processing here: " << result.output;
    }
    ASSERT_EQ(result.status, 0) << result.output;
    for (std::size_t n = 0; n < expected.size(); ++n) {
        // One result goes to out.tif, several to out-0001.tif, out-0002.tif and so on. The fixed
        // zeros give four digits for up to nine results.
        const std::string name = expected.size() == 1 ? "out.tif" : "out-000" + std::to_string(n + 1) + ".tif";
        const Image written = kxhost::readImage(path(name));
        // Type and shape are checked apart from the bytes, since 7 x 5 and 5 x 7 images of one
        // type hold equally many.
        EXPECT_EQ(written.type, expected[n].type) << name;
        EXPECT_EQ(written.width, expected[n].width) << name;
        EXPECT_EQ(written.height, expected[n].height) << name;
        EXPECT_TRUE(written.bytes == expected[n].bytes) << name << " differs from the layer's result";
    }
}

// The case name ends the test's name, as in
// Steps/CorrectTest.WritesTheLayersOwnResults/plain_copy_to_u8, so names must be unique and use
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Steps, CorrectTest, ::testing::ValuesIn(kCases),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
