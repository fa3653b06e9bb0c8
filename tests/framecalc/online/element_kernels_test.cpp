// Every combination of OnlineDark, OnlineGain, final step and frame mode, on
// every output type, for each input family, against the scalar model.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "framecalc.h"
#include "kx_test_support.h"
#include "online_model.h"
#include "online_test_support.h"
#include "type_dispatch.h"

namespace {

using namespace onlinetest;

// Runs single frames through runOnlineFrame and compares each output element with the scalar
// model's value. The test at the end loops over inputs, flags, counters and constants, and
// forEachOutputType supplies the C++ type for each output type code. checkCombination then builds
// new buffers, makes the call and picks the model's formula: plain copy, overwrite or add. Inputs
// are kept as raw bits, which modelInput and modelCopied interpret for the model.
struct InputCase {
    Family family;
    uint32_t type;
    std::vector<uint32_t> raw;  // element bits; a C24 pixel packs s0 | s1 << 8 | s2 << 16
};

// Gives x as the steps see it, without a sign: the I16 bits 0xFFFF become 65535. The default case
// is GreyColour, where 0xC8140A splits into the samples 10, 20 and 200.
uint32_t modelInput(const InputCase& in, std::size_t i)
{
    const uint32_t raw = in.raw[i];
    switch (in.family) {
    case Family::General: return raw & 0xFFFFu;
    case Family::ThirtyTwoBit: return raw;
    case Family::GreyByte: return raw & 0xFFu;
    default: return model::greyOf(raw & 0xFF, (raw >> 8) & 0xFF, (raw >> 16) & 0xFF);
    }
}

// The plain copy alone follows a declared I32 type; everything else reads x.
int64_t modelCopied(const InputCase& in, std::size_t i)
{
    // Raw bits 0xFFFFFFFF are copied as -1 here, while modelInput gives 4294967295. I16 has no
    // such exception, so its 0xFFFF is copied as 65535.
    if (in.family == Family::ThirtyTwoBit && in.type == KXD_I32) return static_cast<int32_t>(in.raw[i]);
    return modelInput(in, i);
}

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr int32_t kMin32 = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax32 = std::numeric_limits<int32_t>::max();

// This list and the three below are read with the same index as an input's raw values, so each
// needs 9 entries. Element 4, for instance, meets dark kMin32, gain 1e-3, factor -1 and old value
// -1.
const std::vector<int32_t> kDarkValues = {1, 10, -5, 0, kMin32, kMax32, 100, -100000, 65535};
const std::vector<float> kGainValues = {0.5f, 1.0f, -2.25f, 0.0f, 1e-3f, 3.0f, kNaN, 0.6666667f, 1e6f};
const std::vector<float> kFactorValues = {0.01f, 1.0f, 2.0f, 0.0f, -1.0f, 1e-6f, 10.0f, 0.5f, 3.0f};
const std::vector<double> kOldValues = {100.25, -3.5, 250.0, 32767.0, -1.0, 65535.0, 2147483647.0, 7.0, 1e9};

const std::vector<InputCase> kInputs = {
    {Family::General, KXD_U16, {0, 1, 5, 1000, 1001, 32768, 65535, 40000, 7}},
    {Family::General, KXD_I16, {0xFFFF, 1, 0x8000, 3, 4, 500, 0x7FFF, 12, 0}},
    {Family::ThirtyTwoBit, KXD_U32, {0, 1, 70000, 3000000000u, 0xFFFFFFFFu, 0x80000000u, 12345, 0x7FFFFFFF, 5}},
    {Family::ThirtyTwoBit, KXD_I32, {0xFFFFFFFFu, 3, 0x80000000u, 4, 0x7FFFFFFF, 1000, 70000, 2, 0}},
    {Family::GreyByte, KXD_U8, {0, 1, 3, 4, 127, 128, 200, 255, 50}},
    {Family::GreyColour,
     KXD_C24,
     {0xC8140A, 0x030201, 0xFFFFFF, 0x020000, 0x000000, 0x818080, 0x0000FF, 0x0A0A0B, 0x64FF01}},
};

// Calls f once per type, with the C++ type as template argument and its type code as parameter.
// The code is index + 1, so kx::NumericTypeAt has to list the types in code order from 1.
template <class F>
void forEachOutputType(F&& f)
{
    [&]<std::size_t... I>(std::index_sequence<I...>)
    {
        (f.template operator()<kx::NumericTypeAt<I>>(static_cast<uint32_t>(I + 1)), ...);
    }
    (std::make_index_sequence<kx::kNumericTypeCount>{});
}

template <class T>
bool sameElement(T a, T b)
{
    // NaN compares unequal even to itself, so two NaNs are accepted as a match first, whatever
    // their payloads.
    if constexpr (std::is_floating_point_v<T>)
        return (std::isnan(a) && std::isnan(b)) || kxtest::sameBits(a, b);
    else
        return a == b;
}

struct Constants {
    double a;
    double b;
};

// One step call on a fresh copy of the input; output pre-filled with kOldValues.
template <class Dst>
void checkCombination(const InputCase& in, uint32_t flags, uint32_t counter, Constants k, uint32_t outType)
{
    const std::size_t n = in.raw.size();
    Buffer input(in.type, n);
    for (std::size_t i = 0; i < n; ++i) writeElement(in.type, input.data(), i, in.raw[i]);
    KxdDataStruct inRec = recordOver(input, in.type, static_cast<uint32_t>(n));
    Copies copies(kDarkValues, kGainValues, kFactorValues);

    std::vector<Dst> out(n);
    // The old value goes through model::store, as overwritten results do, so it is converted to
    // Dst by the same rule.
    for (std::size_t i = 0; i < n; ++i) out[i] = model::store<Dst>({true, kOldValues[i], 0});
    // The call overwrites out, and the expectation of an adding frame needs what stood there
    // before.
    const std::vector<Dst> old = out;
    // The 3 x 3 shape ties every input case to exactly 9 elements.
    KxdDataStruct outRec = kxtest::recordOf(out, outType, 3, 3);

    // A failed ASSERT leaves only this function, so the caller goes on with the next combination.
    ASSERT_EQ(kx::online::runOnlineFrame(frameOf(flags, inRec, &copies, outRec, k.a, k.b, counter)), KXE_SUCCESS);

    // Counter 1 overwrites even with the sum flag set, and without the flag counter 2 overwrites
    // too.
    const bool add = (flags & KX_ONLINE_SUM) && counter != 1;
    // An adding frame is not a plain copy: an I32 input of -1 is stored as -1 at counter 1, but at
    // counter 2 with the sum flag the model adds 4294967295.
    const bool plain =
        (flags & (KX_ONLINE_DARK | KX_ONLINE_GAIN | KX_ONLINE_LOG | KX_ONLINE_THRESHOLD | KX_ONLINE_CLIP)) == 0 && !add;
    for (std::size_t i = 0; i < n; ++i) {
        const model::Refs refs{kDarkValues[i], kGainValues[i], kFactorValues[i], k.a, k.b};
        Dst expected{};
        if (plain)
            expected = model::store<Dst>({false, 0.0, modelCopied(in, i)});
        else if (add)
            expected = model::add<Dst>(old[i], model::elementValue<Dst>(flags, modelInput(in, i), refs));
        else
            expected = model::store<Dst>(model::elementValue<Dst>(flags, modelInput(in, i), refs));
        // Unary plus promotes 8-bit elements to int, so a failure prints numbers instead of
        // characters.
        EXPECT_TRUE(sameElement(out[i], expected)) << "element " << i << ": got " << +out[i] << ", model " << +expected;
    }
}

TEST(ElementKernels, EveryCombinationAndOutputTypeMatchesTheModel)
{
    const uint32_t finals[] = {0, KX_ONLINE_LOG, KX_ONLINE_THRESHOLD, KX_ONLINE_CLIP,
                               KX_ONLINE_THRESHOLD | KX_ONLINE_CLIP};
    // The second pair has A above B, so threshold and clip are also tried with the constants in
    // reversed order.
    const Constants constants[] = {{3.0, 1000.0}, {100.0, 10.0}};
    for (const InputCase& in : kInputs)
        for (uint32_t steps = 0; steps < 4; ++steps)  // dark, gain
            for (uint32_t final : finals)
                for (uint32_t sum : {0u, uint32_t{KX_ONLINE_SUM}})
                    for (uint32_t counter : {1u, 2u})
                        for (Constants k : constants) {
                            // steps goes in as it stands, so the loop covers dark and gain only
                            // while those flags have the values 1 and 2. The loops make 6 x 4 x 5
                            // x 2 x 2 x 2 = 960 combinations for each output type.
                            const uint32_t flags = steps | final | sum;
                            forEachOutputType([&]<class Dst>(uint32_t outType) {
                                SCOPED_TRACE(::testing::Message()
                                             << nameOf(in.family) << " input type " << in.type << ", flags 0x"
                                             << std::hex << flags << std::dec << ", counter " << counter << ", A "
                                             << k.a << ", B " << k.b << ", output type " << outType);
                                checkCombination<Dst>(in, flags, counter, k, outType);
                            });
                        }
}

}  // namespace
