// The element work of one frame, settled before the input is touched: which
// loop runs over how many elements, which copies it reads, and the result
// the step reports once its pre-steps are done.
#pragma once

#include <cstdint>

#include "kx_common.h"
#include "online/element_loop.h"
#include "online/work_selection.h"

namespace kx::online {

struct ElementPlan {
    KxeErrorCode verdict;  // returned after the pre-steps when it is not success
    ElementLoop loop;      // null when nothing is written
    int32_t n;             // elements written; the input and each copy read must hold as many
    bool countsPlanes;     // the plain copy: n covers every plane, and so does the input
    bool needsDark;
    bool needsGain;
    bool needsFactor;
};

// Checked in this order: 8002 for the conflict; for a kernel the output type
// (8001) before its element count (8000); for the plain copy the type (8001)
// and then an empty output, which writes nothing and succeeds.
ElementPlan planElementWork(const OnlineWork& work, const OnlineFamily& family, const KxdDataStruct& output) noexcept;

}  // namespace kx::online
