// The simulated set-up holds read-out systems only: every other function of
// the instrument library is present, so that binding succeeds, and answers
// 0 (no such instrument, nothing done).
#include <cstdint>

#include "kx_common.h"

#define ARC_ABSENT_CALLED(name)
#define ARC_ABSENT_UNCALLED(name)                                                                                      \
    extern "C" KX_API int32_t name(void) { return 0; }
#define ARC_NAME(name, need, use) ARC_ABSENT_##use(name)
#include "instrument/instrument_names.def"
#undef ARC_NAME
