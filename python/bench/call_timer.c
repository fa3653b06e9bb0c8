/* The C side of overhead.py, loaded into the same Python process: the
   entry point calls the package makes, in a C loop on the same buffers, so
   the C and the Python timings see the same memory and the same neighbours. */
#include <time.h>

#include "framecalc.h"

#if defined(_WIN32)
#define KX_TIMER_API __declspec(dllexport)
#else
#define KX_TIMER_API __attribute__((visibility("default")))
#endif

static double nowNs(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec * 1e9 + (double)t.tv_nsec;
}

/* Nanoseconds per MathProcessData call: a host's frame loop. */
KX_TIMER_API double kxTimeProcess(uint32_t handle, KxdDataStruct* out, long calls)
{
    const double start = nowNs();
    for (long i = 0; i < calls; ++i) MathProcessData(handle, out);
    return (nowNs() - start) / (double)calls;
}

/* Nanoseconds per one-off two-image operation: both operands set, then processed. */
KX_TIMER_API double kxTimeTwoImage(uint32_t handle, KxdDataStruct* a, KxdDataStruct* b, KxdDataStruct* out, long calls)
{
    const double start = nowNs();
    for (long i = 0; i < calls; ++i) {
        MathSetData(handle, KX_DATA_OPERAND0, a);
        MathSetData(handle, KX_DATA_OPERAND1, b);
        MathProcessData(handle, out);
    }
    return (nowNs() - start) / (double)calls;
}
