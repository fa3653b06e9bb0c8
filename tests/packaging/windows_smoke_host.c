/* A host run from the unpacked Windows zip under wine, linked against one of
 * its import libraries. Built with KX_SMOKE_MATH: the math layer's C names
 * and the MSVC names of its C++-linkage Bayer functions, which an MSVC
 * program links against (a name the DLL lacks stops the program from
 * loading); with KX_SMOKE_DETECTOR: a detector opened through the instrument
 * simulator, found on PATH. Exit 0 when every call answers as it should. */
#include <stdio.h>

#if defined(KX_SMOKE_MATH)
#include "framecalc.h"

/* The MSVC names of the Bayer functions, which a C compiler cannot spell:
 * declared here as msvc_NAME and renamed in the object file, before the
 * link, to the names the zip's framecalc.def lists. */
extern KxeErrorCode msvc_MathBayerInterpolateU8xxx(KxdDataStruct* dst, KxdDataStruct* src);
extern void msvc_MathBayerInterpolateU8(void);
extern void msvc_MathBayerInterpolateU16(void);
extern void msvc_MathBayerInterpolateU32(void);
extern void msvc_MathBayerInterpolateI16(void);
extern void msvc_MathBayerInterpolateI32(void);
extern void msvc_MathBayerInterpolateU16Devevoze(void);
extern void msvc_MathBayerInterpolate(void);

int main(void)
{
    void (*const linked[])(void) = {msvc_MathBayerInterpolateU8,  msvc_MathBayerInterpolateU16,
                                    msvc_MathBayerInterpolateU32, msvc_MathBayerInterpolateI16,
                                    msvc_MathBayerInterpolateI32, msvc_MathBayerInterpolateU16Devevoze,
                                    msvc_MathBayerInterpolate};
    uint32_t count = 0, handle = 0, version[4] = {0, 0, 0, 0};
    size_t i;
    for (i = 0; i < sizeof linked / sizeof linked[0]; ++i) {
        if (!linked[i]) return 1;
    }
    if (GetDeviceCount(&count) != KXE_SUCCESS || count != 1) return 2;
    if (MathVerOfDLL(0, &version[0], &version[1], &version[2], &version[3]) != KXE_SUCCESS) return 3;
    if (MathCreate(0, 0, &handle) != KXE_SUCCESS || MathDelete(handle) != KXE_SUCCESS) return 4;
    /* No records: the layer answers, under its MSVC name, that there is no data. */
    if (msvc_MathBayerInterpolateU8xxx(NULL, NULL) != KXE_NO_DATA) return 5;
    printf("framecalc %u.%u.%u.%u: C and MSVC names resolve\n", version[0], version[1], version[2], version[3]);
    return 0;
}

#elif defined(KX_SMOKE_DETECTOR)
#include "sensorlink.h"

int main(void)
{
    char serial[256] = {0};
    KxeErrorCode rc = SPDCreate(1);
    if (rc != KXE_SUCCESS) {
        KxeErrorText text = KxeDescribeError(rc);
        fprintf(stderr, "SPDCreate(1): %d (%s)\n", (int)rc, text.meaning);
        return 1;
    }
    if ((rc = SPDGetSerialNum(1 | SPD_HANDLE_OPENED_BIT, serial)) != KXE_SUCCESS) return 2;
    if (SPDDelete(1 | SPD_HANDLE_OPENED_BIT) != KXE_SUCCESS) return 3;
    printf("detector 1 opened through the simulator, serial number %s\n", serial);
    return 0;
}

#else
#error "define KX_SMOKE_MATH or KX_SMOKE_DETECTOR"
#endif
