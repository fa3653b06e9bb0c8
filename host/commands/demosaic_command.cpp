// kxhost demosaic: a Bayer mosaic file to a colour PNG (or TIFF) through the
// math layer's typed interpolation, or its simple and fixed-pattern conversions.
#include <cstdio>
#include <memory>

#include "bayer_conversion.h"
#include "command.h"
#include "host_error.h"
#include "image_files.h"
#include "output_names.h"

namespace kxhost {

namespace {

struct DemosaicOptions {
    std::string input;
    std::string output;
    std::string method = "interpolate";
    uint16_t pattern = 1;
    std::optional<uint16_t> shift;
    std::vector<double> gains = {1, 1, 1};
    std::vector<int32_t> offsets = {0, 0, 0};
};

bool isTiffName(const std::string& path)
{
    const std::string extension = extensionOf(path);
    return extension == "tif" || extension == "tiff";
}

void checkOutputName(const std::string& path)
{
    if (!isTiffName(path) && extensionOf(path) != "png")
        badInput("cannot tell the format of " + path + ": name it .png, .tif or .tiff");
}

int runDemosaic(const DemosaicOptions& options, const HostSettings& settings)
{
    checkOutputName(options.output);
    const MathLayer layer = loadMathLayer(settings.layerDirectory);
    const Image mosaic = readImage(options.input);
    BayerSettings bayer;
    bayer.method = bayerMethodFromName(options.method);
    bayer.pattern = options.pattern;
    bayer.shift = options.shift;
    std::copy(options.gains.begin(), options.gains.end(), bayer.gains.begin());
    std::copy(options.offsets.begin(), options.offsets.end(), bayer.offsets.begin());
    const Image colour = demosaic(layer, mosaic, bayer);
    if (isTiffName(options.output))
        writeTiff(options.output, colour);
    else
        writePng(options.output, colour);
    std::printf("demosaiced %u x %u %s (%s) into %u x %u colour at %s\n", mosaic.width, mosaic.height,
                typeName(mosaic.type).c_str(), options.method.c_str(), colour.width, colour.height,
                options.output.c_str());
    return kExitSuccess;
}

}  // namespace

Command addDemosaicCommand(CLI::App& app)
{
    auto options = std::make_shared<DemosaicOptions>();
    CLI::App* sub = app.add_subcommand("demosaic", "Turn a Bayer mosaic (8, 16 or 32-bit) into a colour image");
    sub->add_option("mosaic", options->input, "Mosaic file (TIFF, or binary PGM)")->required();
    sub->add_option("-o,--output", options->output, "Colour result, .png or .tif")->required();
    sub->add_option("--method", options->method,
                    "interpolate: typed interpolation with pattern, shift, gains and offsets; simple: half size "
                    "from 2x2 tiles; fixed: full size, G R / B G layout")
        ->check(CLI::IsMember({"interpolate", "simple", "fixed"}))
        ->capture_default_str();
    sub->add_option("--pattern", options->pattern, "Tile at even row and column: 1 RG/GB, 2 GB/RG, 3 BG/GR, 4 GR/BG")
        ->check(CLI::Range(1, 4))
        ->capture_default_str();
    sub->add_option("--shift", options->shift, "Right shift of each value (default: sample bits above 8)")
        ->check(CLI::Range(0, 31));
    sub->add_option("--gains", options->gains, "Gains R,G,B")->expected(3)->delimiter(',')->capture_default_str();
    sub->add_option("--offsets", options->offsets, "Offsets R,G,B, subtracted before the gain")
        ->expected(3)
        ->delimiter(',')
        ->capture_default_str();
    return {sub, [options](const HostSettings& settings) { return runDemosaic(*options, settings); }};
}

}  // namespace kxhost
