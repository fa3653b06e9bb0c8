// The numbered codes kxhost hands to the math layer, by what they do.
#pragma once

#include <cstdint>

namespace kxhost::math {

// Process codes (MathSetProcess).
constexpr int32_t kProcessSubtract = 2;         // operand 0 minus operand 1
constexpr int32_t kProcessBayerSimple = 2000;   // 2x2 tiles to one pixel, fixed G R / B G layout
constexpr int32_t kProcessBayerTyped = 2001;    // typed interpolation, chosen by operand 0's type
constexpr int32_t kProcessOnline = 9000;

// Online steps: each MathSetProcess code switches one step and selects online processing.
constexpr int32_t kStepDark = 9001;
constexpr int32_t kStepGain = 9002;
constexpr int32_t kStepSum = 9003;
constexpr int32_t kStepRotate90 = 9004;
constexpr int32_t kStepFlipVertical = 9005;
constexpr int32_t kStepFlipHorizontal = 9006;
constexpr int32_t kStepLog = 9007;
constexpr int32_t kStepThreshold = 9008;
constexpr int32_t kStepClip = 9009;

// Constant codes (MathSetConstant).
constexpr int32_t kConstantA = 2;
constexpr int32_t kConstantB = 3;
constexpr int32_t kFrameCount = 9002;
constexpr int32_t kRedGain = 9009;
constexpr int32_t kGreenGain = 9010;
constexpr int32_t kBlueGain = 9011;
constexpr int32_t kRedOffset = 9012;
constexpr int32_t kGreenOffset = 9013;
constexpr int32_t kBlueOffset = 9014;
constexpr int32_t kBayerPattern = 9016;

// Data codes (MathSetData).
constexpr int32_t kOperand0 = 0;
constexpr int32_t kOperand1 = 1;
constexpr int32_t kDarkFrame = 9000;
constexpr int32_t kLogFactor = 9003;
constexpr int32_t kOnlineInput = 9004;
constexpr int32_t kFlatByMean = 9005;
constexpr int32_t kFlatByMaximum = 9006;

}  // namespace kxhost::math
