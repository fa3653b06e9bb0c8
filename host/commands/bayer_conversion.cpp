/*
 * Turns a Bayer mosaic into an rgb24 image by one of three routes through the math layer. demosaic
 * is the way in: it refuses sizes and settings that cannot work, picks the route and crops the
 * border last. Each route checks the sample type, describes the source and a blank result with
 * records, and has the layer fill the result. Where a route uses a shift and the settings give
 * none, the shift comes from the mosaic's largest sample.
 */
#include "bayer_conversion.h"

#include <algorithm>

#include "host_error.h"

namespace kxhost {

namespace {

// Callers go on to hand the mosaic to the layer, so they rely on badInput not returning; method is
// the phrase that opens its message.
void requireType(const Image& mosaic, std::initializer_list<uint32_t> accepted, const char* method)
{
    if (std::find(accepted.begin(), accepted.end(), mosaic.type) != accepted.end()) return;
    std::string names;
    // The separator is empty only before the first name, so two accepted types read as "A, B".
    for (uint32_t type : accepted) names += (names.empty() ? "" : ", ") + typeName(type);
    badInput(std::string(method) + " takes " + names + " mosaics, not " + typeName(mosaic.type));
}

// The only route that passes on the pattern, gains and offsets. Operand, process and constants
// must all be set before process() runs.
Image interpolateTyped(const MathLayer& layer, const Image& mosaic, const BayerSettings& settings)
{
    // The layer picks the function by operand 0's type and writes nothing for any other.
    requireType(mosaic, {KXD_U8, KXD_U16, KXD_I16, KXD_U32, KXD_I32}, "the typed interpolation");
    Image source = mosaic;
    KxdDataStruct sourceRecord = source.record();
    Image colour = Image::blank(mosaic.width, mosaic.height, KXD_RGB24);
    // The record refers to colour's own pixels: process() gets only the record, yet colour is what
    // is returned.
    KxdDataStruct colourRecord = colour.record();
    MathInstance instance(layer);
    instance.setData(KX_DATA_OPERAND0, sourceRecord);
    instance.setProcess(KX_PROCESS_BAYER_INTERPOLATE);
    // A shift of 0 in the settings is honoured, since the optional is tested and not its value.
    instance.setConstant(KX_CONSTANT_A, settings.shift.value_or(shiftIntoEightBits(largestSample(mosaic))));
    instance.setConstant(KX_CONSTANT_RED_GAIN, settings.gains[0]);
    instance.setConstant(KX_CONSTANT_GREEN_GAIN, settings.gains[1]);
    instance.setConstant(KX_CONSTANT_BLUE_GAIN, settings.gains[2]);
    instance.setConstant(KX_CONSTANT_RED_OFFSET, settings.offsets[0]);
    instance.setConstant(KX_CONSTANT_GREEN_OFFSET, settings.offsets[1]);
    instance.setConstant(KX_CONSTANT_BLUE_OFFSET, settings.offsets[2]);
    instance.setConstant(KX_CONSTANT_BAYER_PATTERN, settings.pattern);
    instance.process(colourRecord);
    return colour;
}

// The simple conversion reads 16-bit samples whatever the record says: 8-bit
// samples are widened first.
Image sixteenBitSamples(const Image& mosaic)
{
    requireType(mosaic, {KXD_U8, KXD_U16}, "the simple conversion");
    if (mosaic.type == KXD_U16) return mosaic;
    Image wide = Image::blank(mosaic.width, mosaic.height, KXD_U16);
    // Values are kept, not scaled: an 8-bit 200 becomes a 16-bit 200.
    std::copy_n(mosaic.elements<uint8_t>(), mosaic.elementCount(), wide.elements<uint16_t>());
    return wide;
}

// Pattern, gains and offsets in the settings have no effect on this route.
Image convertSimple(const MathLayer& layer, const Image& mosaic, const BayerSettings& settings)
{
    Image source = sixteenBitSamples(mosaic);
    KxdDataStruct sourceRecord = source.record();
    // Integer division drops an odd last column or row: 5 x 7 samples give 2 x 3 pixels.
    // demosaic's 2 x 2 minimum keeps both sides at least 1.
    Image colour = Image::blank(mosaic.width / 2, mosaic.height / 2, KXD_RGB24);
    KxdDataStruct colourRecord = colour.record();
    MathInstance instance(layer);
    instance.setData(KX_DATA_OPERAND0, sourceRecord);
    instance.setProcess(KX_PROCESS_BAYER_SIMPLE);
    // Measured on the unwidened mosaic, which holds the same values; 8-bit samples therefore give
    // 0.
    instance.setConstant(KX_CONSTANT_A, settings.shift.value_or(shiftIntoEightBits(largestSample(mosaic))));
    instance.process(colourRecord);
    return colour;
}

// Calls the layer's exported functions directly, without a MathInstance. The 8-bit function takes
// no shift, so settings.shift counts only for 16-bit mosaics.
Image interpolateFixed(const MathLayer& layer, const Image& mosaic, const BayerSettings& settings)
{
    requireType(mosaic, {KXD_U8, KXD_U16}, "the fixed-pattern interpolation");
    Image source = mosaic;
    KxdDataStruct sourceRecord = source.record();
    Image colour = Image::blank(mosaic.width, mosaic.height, KXD_RGB24);
    KxdDataStruct colourRecord = colour.record();
    if (mosaic.type == KXD_U16) {
        // Each export is checked only when its sample type needs it, so a layer lacking one can
        // still serve the other.
        if (layer.bayerFixedU16 == nullptr)
            throw HostError(kExitLayerMissing, layer.path + " does not export MathBayerInterpolateU16Devevoze");
        checkLayerResult("MathBayerInterpolateU16Devevoze",
                         layer.bayerFixedU16(&colourRecord, &sourceRecord,
                                             settings.shift.value_or(shiftIntoEightBits(largestSample(mosaic)))));
    } else {
        if (layer.bayerFixedU8 == nullptr)
            throw HostError(kExitLayerMissing, layer.path + " does not export MathBayerInterpolateU8xxx");
        checkLayerResult("MathBayerInterpolateU8xxx", layer.bayerFixedU8(&colourRecord, &sourceRecord));
    }
    return colour;
}

// Starting from 0 keeps the result non-negative for signed samples, and int64_t holds every 32-bit
// value of either sign.
template <class T>
int64_t largestOf(const Image& image)
{
    const T* values = image.elements<T>();
    int64_t largest = 0;
    for (std::size_t i = 0; i < image.elementCount(); ++i) largest = std::max<int64_t>(largest, values[i]);
    return largest;
}

}  // namespace

int64_t largestSample(const Image& mosaic)
{
    switch (mosaic.type) {
    case KXD_U8: return largestOf<uint8_t>(mosaic);
    case KXD_U16: return largestOf<uint16_t>(mosaic);
    case KXD_I16: return largestOf<int16_t>(mosaic);
    case KXD_U32: return largestOf<uint32_t>(mosaic);
    case KXD_I32: return largestOf<int32_t>(mosaic);
    // Types without a case give 0, hence a shift of 0.
    default: return 0;
    }
}

uint16_t shiftIntoEightBits(int64_t largest)
{
    // For 4095, a shift of 3 leaves 511 and a shift of 4 leaves 255, so the result is 4; 256 gives
    // 1 and anything up to 255 gives 0.
    uint16_t shift = 0;
    while ((largest >> shift) > 255) ++shift;
    return shift;
}

// An unknown name falls through to Interpolate without an error, so names need checking
// beforehand.
BayerMethod bayerMethodFromName(const std::string& name)
{
    if (name == "simple") return BayerMethod::Simple;
    if (name == "fixed") return BayerMethod::Fixed;
    return BayerMethod::Interpolate;
}

Image interiorOf(const Image& colour)
{
    // The sizes are unsigned: a side of 2 would leave nothing, and a side of 1 would wrap round to
    // a huge number.
    if (colour.width < 3 || colour.height < 3)
        badInput("cropping the border needs at least 3 x 3 pixels, not " + std::to_string(colour.width) + " x " +
                 std::to_string(colour.height));
    Image interior = Image::blank(colour.width - 2, colour.height - 2, colour.type);
    // Bytes per pixel come from the buffer itself, 3 for rgb24, which takes the rows to be stored
    // without padding.
    const std::size_t pixel = colour.bytes.size() / colour.elementCount();
    const std::size_t row = std::size_t{interior.width} * pixel;
    // Row y starts at source row y + 1, column 1. In an rgb24 image 5 wide, row 0 starts at byte
    // (1 x 5 + 1) x 3 = 18 and copies 3 pixels, 9 bytes.
    for (uint32_t y = 0; y < interior.height; ++y)
        std::copy_n(colour.bytes.begin() +
                        static_cast<std::ptrdiff_t>(((y + 1) * std::size_t{colour.width} + 1) * pixel),
                    row, interior.bytes.begin() + static_cast<std::ptrdiff_t>(y * row));
    return interior;
}

Image demosaic(const MathLayer& layer, const Image& mosaic, const BayerSettings& settings)
{
    // Every conversion reads the second row and column unconditionally.
    if (mosaic.width < 2 || mosaic.height < 2)
        badInput("a Bayer mosaic needs at least 2 x 2 samples, not " + std::to_string(mosaic.width) + " x " +
                 std::to_string(mosaic.height));
    if (settings.cropBorder && settings.method == BayerMethod::Simple)
        badArgument("the simple conversion has no border to crop: its pixels are whole 2 x 2 tiles");
    // interiorOf makes the same check, but only after the conversion; here it comes before the
    // layer does any work.
    if (settings.cropBorder && (mosaic.width < 3 || mosaic.height < 3))
        badInput("cropping the border needs a mosaic of at least 3 x 3 samples, not " + std::to_string(mosaic.width) +
                 " x " + std::to_string(mosaic.height));
    switch (settings.method) {
    case BayerMethod::Simple: return convertSimple(layer, mosaic, settings);
    case BayerMethod::Fixed: {
        const Image colour = interpolateFixed(layer, mosaic, settings);
        return settings.cropBorder ? interiorOf(colour) : colour;
    }
    case BayerMethod::Interpolate: break;
    }
    // Reached by leaving the switch, so the typed interpolation is also the fallback for a method
    // value without a case.
    const Image colour = interpolateTyped(layer, mosaic, settings);
    return settings.cropBorder ? interiorOf(colour) : colour;
}

}  // namespace kxhost
