// Routing of MathProcessData by process code and element types.
#pragma once

#include "api/math_instance.h"

namespace kx {

// Runs the instance's process with rec as output; does not touch the frame counter.
KxeErrorCode runProcess(MathInstance& instance, KxdDataStruct& rec);

}  // namespace kx
