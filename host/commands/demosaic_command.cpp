// kxhost demosaic: a Bayer mosaic file to a colour PNG (or TIFF) through the
// math layer's typed interpolation, or its simple and fixed-pattern conversions.
#include <algorithm>
#include <cstdio>
#include <memory>

#include "bayer_conversion.h"
#include "command.h"
#include "host_error.h"
#include "image_files.h"
#include "output_names.h"

namespace kxhost {

namespace {

// Filled by the command-line parser and read by runDemosaic. The defaults of gains and offsets
// change nothing: each channel is multiplied by 1 after 0 is subtracted.
struct DemosaicOptions {
    std::string input;
    std::string output;
    std::string method = "interpolate";
    uint16_t pattern = 1;
    // Empty means that no shift was given and one is derived from the data where the method takes
    // it; a given 0 is a real choice and turns that derivation off.
    std::optional<uint16_t> shift;
    // Gains and offsets must hold exactly three values: runDemosaic copies them whole into the
    // settings without checking the length, and expected(3) on both options is what guarantees it.
    std::vector<double> gains = {1, 1, 1};
    std::vector<int32_t> offsets = {0, 0, 0};
    bool cropBorder = false;
    // Given on the command line: a method that ignores one refuses it.
    const CLI::Option* patternOption = nullptr;
    const CLI::Option* gainsOption = nullptr;
    const CLI::Option* offsetsOption = nullptr;
};

// The simple and fixed conversions read the G R / B G layout and apply no
// colour transform; the 8-bit fixed one has no shift either.
void refuseIgnoredOptions(const DemosaicOptions& options, BayerMethod method, uint32_t mosaicType)
{
    // The typed interpolation uses all of these options, so there is nothing to refuse.
    if (method == BayerMethod::Interpolate) return;
    const std::string name = "--method " + options.method;
    // Counts appearances on the command line instead of comparing values, so "--method simple
    // --gains 1,1,1" is refused although it repeats the default. The three pointers must have been
    // set by addDemosaicCommand, as they are dereferenced unchecked.
    for (const CLI::Option* given : {options.patternOption, options.gainsOption, options.offsetsOption})
        if (given->count() > 0)
            badArgument(name + " takes no " + given->get_name() +
                        ": it reads the fixed G R / B G layout without gains or offsets (use --method interpolate)");
    // Tests whether a shift is present, not its value: --shift 0 is refused here too.
    if (method == BayerMethod::Fixed && mosaicType == KXD_U8 && options.shift)
        badArgument(name + " takes no --shift for u8 mosaics: their bytes are used as they are");
}

// The largest sample of every frame: one shift for the whole series, so
// that its frames keep their brightness relative to each other.
int64_t largestOfSeries(FrameReader& reader, const Image& first)
{
    // The caller has already read frame 0, so the loop starts at 1 and a single-frame file is not
    // read again.
    int64_t largest = largestSample(first);
    Image frame;
    // One buffer serves all the frames, so a long series does not have to fit in memory; the price
    // is that the later frames are read twice, here and again for the conversion.
    for (uint32_t k = 1; k < reader.shape().frames; ++k) {
        reader.read(k, frame);
        largest = std::max(largest, largestSample(frame));
    }
    return largest;
}

// Checks come before work: the method, output name, overwriting and crop rules are settled before
// any pixel is read, and the method's own refusals wait for frame 0 because they depend on its
// sample type. No output is opened until the first frame has been converted.
int runDemosaic(const DemosaicOptions& options, const HostSettings& settings)
{
    const BayerMethod method = bayerMethodFromName(options.method);
    // The result is dropped; the call stands here so that an output name it refuses ends the run
    // before the input is opened.
    outputFormatFor(options.output, KXD_RGB24);
    const std::unique_ptr<FrameReader> reader = openFrameReader(options.input);
    const ImageShape shape = reader->shape();
    // Five frames into a format that holds a series make one output path; five into one that does
    // not make five numbered paths.
    const bool stack = shape.frames > 1 && holdsSeries(outputFormatFor(options.output, KXD_RGB24));
    std::vector<std::string> outputs;
    for (std::size_t k = 1; k <= (stack ? 1 : shape.frames); ++k)
        outputs.push_back(numberedPath(options.output, k, stack ? 1 : shape.frames));
    // Files that the input links to count as inputs as well, so that no output replaces data still
    // to be read.
    std::vector<std::string> inputs = reader->linkedFiles();
    inputs.push_back(options.input);
    refuseOverwritingInputs(outputs, inputs);
    if (options.cropBorder && method == BayerMethod::Simple)
        badArgument("--method simple takes no --crop-border: its pixels are whole 2 x 2 tiles, without border rules");
    // Cropping takes one pixel from each side: 3 x 3 leaves 1 x 1, while a side of 2 would leave
    // nothing.
    if (options.cropBorder && (shape.width < 3 || shape.height < 3))
        badInput(options.input + " is " + std::to_string(shape.width) + " x " + std::to_string(shape.height) +
                 ": --crop-border needs at least 3 x 3 samples to leave an interior");
    const Image first = reader->read(0);
    refuseIgnoredOptions(options, method, first.type);
    const MathLayer layer = loadMathLayer(settings.layerDirectory);
    BayerSettings bayer;
    bayer.method = method;
    bayer.pattern = options.pattern;
    bayer.cropBorder = options.cropBorder;
    std::string shiftNote;
    // The same case in which refuseIgnoredOptions rejects --shift; keep the two conditions in
    // step. The shift in the settings then stays unset by this function.
    const bool takesShift = !(method == BayerMethod::Fixed && first.type == KXD_U8);
    if (options.shift) {
        bayer.shift = options.shift;
    } else if (takesShift) {
        // A 12-bit maximum of 4095 gives shift 4, since 4095 >> 4 is 255; 4096 needs 5, since 4096
        // >> 4 is still 256. The value is fixed once, before the loop, for every frame.
        const int64_t largest = largestOfSeries(*reader, first);
        bayer.shift = shiftIntoEightBits(largest);
        shiftNote = ", shift " + std::to_string(*bayer.shift) + " from the data's maximum " + std::to_string(largest);
    }
    std::copy(options.gains.begin(), options.gains.end(), bayer.gains.begin());
    std::copy(options.offsets.begin(), options.offsets.end(), bayer.offsets.begin());

    std::unique_ptr<SeriesWriter> writer;
    Image colour;
    Image frame;
    for (uint32_t k = 0; k < shape.frames; ++k) {
        // Frame 0 is still held in first, so only the later frames are read here.
        if (k > 0) reader->read(k, frame);
        try {
            colour = demosaic(layer, k == 0 ? first : frame, bayer);
        } catch (const LayerError&) {
            // Passed on unchanged, without the file and frame prefix added below; this handler has
            // to stay ahead of the more general one.
            throw;
        } catch (const HostError& error) {
            // What the conversion refuses is this file's frame: say which.
            throw HostError(error.status(), options.input +
                                                (shape.frames > 1 ? " frame " + std::to_string(k + 1) + " of " +
                                                                        std::to_string(shape.frames)
                                                                  : std::string()) +
                                                ": " + error.what());
        }
        // Opened only now because the result's size is known from the first converted frame: the
        // simple method halves it and --crop-border takes two from each side length.
        if (!writer)
            writer =
                openSeriesWriter(options.output, {KXD_RGB24, colour.width, colour.height, shape.frames, stack, {}});
        writer->append(colour);
    }
    // Reached only after every frame has been converted and appended; an exception in the loop
    // leaves without committing.
    writer->commit();
    // The colour size printed is that of the last frame, and of several numbered outputs only the
    // first is named.
    std::printf("demosaiced %u frame(s) of %u x %u %s (%s%s) into %u x %u colour at %s%s\n", shape.frames, shape.width,
                shape.height, typeName(shape.type).c_str(), options.method.c_str(), shiftNote.c_str(), colour.width,
                colour.height, printable(outputs.front()).c_str(), stack ? " (one multi-page file)" : "");
    return kExitSuccess;
}

}  // namespace

Command addDemosaicCommand(CLI::App& app)
{
    // Shared because the parser writes into these fields after this function has returned; the
    // callback's copy of the pointer keeps them alive.
    auto options = std::make_shared<DemosaicOptions>();
    CLI::App* sub = app.add_subcommand("demosaic", "Turn a Bayer mosaic (8, 16 or 32-bit) into a colour image");
    sub->add_option("mosaic", options->input,
                    "Mosaic file: " + formatsRead() + "; a multi-page TIFF, a FITS cube or a 3-D HDF5 dataset is a series")
        ->required();
    sub->add_option("-o,--output", options->output,
                    "Colour result, .png, .tif or .ppm; a series into one multi-page .tif, or numbered files")
        ->required();
    sub->add_option("--method", options->method,
                    "interpolate: typed interpolation with pattern, shift, gains and offsets; simple: half size "
                    "from 2x2 tiles; fixed: full size, G R / B G layout")
        ->check(CLI::IsMember({"interpolate", "simple", "fixed"}))
        ->capture_default_str();
    // The option itself is kept, not just its value, so that refuseIgnoredOptions can tell a given
    // 1 from the default 1.
    options->patternOption = sub->add_option("--pattern", options->pattern,
                                             "Tile at even row and column: 1 RG/GB, 2 GB/RG, 3 BG/GR, 4 GR/BG")
                                 ->check(CLI::Range(1, 4))
                                 ->capture_default_str();
    // 31 is the largest shift that C++ defines for a 32-bit value.
    sub->add_option("--shift", options->shift,
                    "Right shift of each value (default: the smallest that brings the data's maximum into 8 bits)")
        ->check(CLI::Range(0, 31));
    // The delimiter lets one argument such as 1.5,1,2 supply all three values.
    options->gainsOption =
        sub->add_option("--gains", options->gains, "Gains R,G,B")->expected(3)->delimiter(',')->capture_default_str();
    options->offsetsOption = sub->add_option("--offsets", options->offsets, "Offsets R,G,B, subtracted before the gain")
                                 ->expected(3)
                                 ->delimiter(',')
                                 ->capture_default_str();
    sub->add_flag("--crop-border", options->cropBorder,
                  "Write only the (H-2) x (W-2) interior, without the one-pixel frame that has fixed rules");
    sub->footer("Borders: the math layer gives row 0 and the first and last columns fixed rules whatever --pattern "
                "says (row 0 always takes the G B / R G layout; the edge columns a layout of their own), and the "
                "last row only one neighbouring row. With --pattern 1, 3 or 4 that one-pixel frame therefore has "
                "wrong colours; the pixels inside it follow the pattern. kxhost keeps the layer's pixels as they "
                "are: --crop-border leaves the frame out.");
    return {sub, [options](const HostSettings& settings) { return runDemosaic(*options, settings); }};
}

}  // namespace kxhost
