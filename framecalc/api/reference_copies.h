// The instance's private reference copies: records and buffers it owns.
#pragma once

#include <cstdint>

#include "kx_common.h"

namespace kx {

// Frees the element buffer, then the record, and marks the copy absent.
void releaseCopy(KxdDataStruct*& copy) noexcept;

// Replaces `copy` by rec converted with single-image operation `op`
// (KX_PROCESS_RECIPROCAL or KX_PROCESS_CONVERT) into `type` (F32 or I32). The previous copy is released first. When
// the new copy cannot be allocated, or its conversion fails, it is released
// as well and the copy is absent: 8000 for no memory, else the operation's code.
KxeErrorCode makeCopy(KxdDataStruct*& copy, const KxdDataStruct& rec, int32_t op, uint32_t type) noexcept;

}  // namespace kx
