// Control functions of the recording test double of the instrument library.
// The double answers every call with a result the test chose (or a default)
// and records each call as a line such as "ARC_set_Det_HV_Volts(101,3,1499)".
//
// Defaults: every function answers 1, except ARC_Det_Read, ARC_Det_ReadAll
// and the two text functions, which answer 0 (their success). So one port is
// found and its readout is usable. ARC_Open_ReadOut hands out reference
// 101 + port. Outputs are written from the values set below (0 and "" by
// default), every output the signature has, so a too narrow argument shows
// under the address sanitizer.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Forgets the recorded calls and every answer that was set. */
void RecDoubleReset(void);
/* Forgets the recorded calls only. */
void RecDoubleClearCalls(void);
/* Records at most limit calls (until the next reset); later calls are
   answered as usual but not recorded. A negative limit, the default, records
   every call. A fuzzer that drives thousands of ports per input sets this, so
   the log cannot grow without bound between resets. */
void RecDoubleLimitCalls(int32_t limit);
/* Every later call of function answers result. */
void RecDoubleSetResult(const char* function, int32_t result);
/* The next calls of function answer these results, in order, before the set one. */
void RecDoubleQueueResults(const char* function, const int32_t* results, int32_t count);
/* What function writes to its 32-bit, double and text outputs. */
void RecDoubleSetOutInt(const char* function, int32_t value);
void RecDoubleSetOutDouble(const char* function, double value);
void RecDoubleSetOutText(const char* function, const char* text);
/* The recorded calls, oldest first. */
int32_t RecDoubleCallCount(void);
const char* RecDoubleCall(int32_t index);

#ifdef __cplusplus
}
#endif
