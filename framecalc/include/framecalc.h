/*
 * framecalc: the math layer. One device, "General and Online Math", with up
 * to 255 math instances. Every entry point returns a KxeErrorCode; integer
 * arguments are 32 bits wide unless a smaller width is named.
 *
 * Records given as operand 0, operand 1 and online input are borrowed: the
 * host keeps record and buffer alive while the instance may use them. The
 * reference copies (data codes 9000, 9001, 9003, 9005-9007) are owned by the
 * instance and released when replaced or when the instance is deleted.
 */
#ifndef FRAMECALC_H
#define FRAMECALC_H

#include "kx_common.h"

#if defined(_WIN32)
#  include <windows.h> /* RGBTRIPLE */
#else
/* The Windows pixel record: blue, green, red. */
typedef struct tagRGBTRIPLE {
    uint8_t rgbtBlue;
    uint8_t rgbtGreen;
    uint8_t rgbtRed;
} RGBTRIPLE;
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* *count = 1: the layer offers one device. */
KX_API KxeErrorCode GetDeviceCount(uint32_t* count);

/* Copies "General and Online Math" (24 bytes with its zero) to name,
   *id = 0x3000000, *deviceClass = 6, for every device number. */
KX_API KxeErrorCode GetDeviceID(char* name, uint32_t* id, uint32_t* deviceClass, uint32_t device);

/* Claims the lowest free slot; *handle = slot OR tag. 5010 when all are in use. */
KX_API KxeErrorCode MathCreate(uint32_t ignored, uint32_t tag, uint32_t* handle);

/* Frees the slot and releases its copies. A handle naming no slot in use: 0, nothing done. */
KX_API KxeErrorCode MathDelete(uint32_t handle);

/* Sets the frame counter to 0. */
KX_API KxeErrorCode MathReset(uint32_t handle);

/* Selects a process code, or (9001-9009) sets or clears one online flag and
   selects online processing. Only the low 8 bits of `on` count. 8005 for an
   unknown code. */
KX_API KxeErrorCode MathSetProcess(uint32_t handle, int32_t code, uint32_t on);

/* Stores a numbered constant; unknown codes are ignored. */
KX_API KxeErrorCode MathSetConstant(uint32_t handle, int32_t code, double value);

/* Hands over a numbered record: 0 and 1 the operands, 9004 the online input
   (borrowed); 9000, 9001, 9003, 9005-9007 make reference copies. */
KX_API KxeErrorCode MathSetData(uint32_t handle, int32_t code, KxdDataStruct* rec);

/* Runs the instance's process with rec as its output and counts the frame. */
KX_API KxeErrorCode MathProcessData(uint32_t handle, KxdDataStruct* rec);

/* Writes the version 3, 1, 1, 0. */
KX_API KxeErrorCode MathVerOfDLL(uint32_t ignored, uint32_t* major, uint32_t* minor, uint32_t* release,
                                 uint32_t* build);

/* Halves a G R / B G mosaic: each 2x2 tile of 16-bit samples becomes one
   RGB24 pixel of dst (dst's xSize x ySize), each value shifted right by
   shift mod 32 and cut to its low 8 bits. */
KX_API KxeErrorCode MathBayerSimple(KxdDataStruct* dst, KxdDataStruct* src, uint16_t shift);

#ifdef __cplusplus
} /* extern "C" */

/*
 * Bayer interpolation with C++ linkage: the exported names encode the
 * parameter lists. Each turns src (xSize x ySize samples) into as many RGB24
 * pixels in dst->data, through offset, gain, right shift and saturation per
 * channel. pattern: 1 = R G / G B, 2 = G B / R G, 3 = B G / G R, 4 = G R / B G.
 */
KX_API KxeErrorCode MathBayerInterpolateU8(KxdDataStruct* dst, KxdDataStruct* src, uint16_t shift, double redGain,
                                           double greenGain, double blueGain, int32_t redOffset, int32_t greenOffset,
                                           int32_t blueOffset, int16_t reserved, uint16_t pattern);
KX_API KxeErrorCode MathBayerInterpolateU16(KxdDataStruct* dst, KxdDataStruct* src, uint16_t shift, double redGain,
                                            double greenGain, double blueGain, int32_t redOffset,
                                            int32_t greenOffset, int32_t blueOffset, int16_t reserved,
                                            uint16_t pattern);
KX_API KxeErrorCode MathBayerInterpolateU32(KxdDataStruct* dst, KxdDataStruct* src, uint16_t shift, double redGain,
                                            double greenGain, double blueGain, int32_t redOffset,
                                            int32_t greenOffset, int32_t blueOffset, int16_t reserved,
                                            uint16_t pattern);
KX_API KxeErrorCode MathBayerInterpolateI16(KxdDataStruct* dst, KxdDataStruct* src, uint16_t shift, double redGain,
                                            double greenGain, double blueGain, int32_t redOffset,
                                            int32_t greenOffset, int32_t blueOffset, int16_t reserved,
                                            uint16_t pattern);
KX_API KxeErrorCode MathBayerInterpolateI32(KxdDataStruct* dst, KxdDataStruct* src, uint16_t shift, double redGain,
                                            double greenGain, double blueGain, int32_t redOffset,
                                            int32_t greenOffset, int32_t blueOffset, int16_t reserved,
                                            uint16_t pattern);

/* Fixed G R / B G layout, no gains, offsets or saturation (C++ linkage). */
KX_API KxeErrorCode MathBayerInterpolateU16Devevoze(KxdDataStruct* dst, KxdDataStruct* src, uint16_t shift);
KX_API KxeErrorCode MathBayerInterpolateU8xxx(KxdDataStruct* dst, KxdDataStruct* src);
KX_API KxeErrorCode MathBayerInterpolate(RGBTRIPLE* pixels, uint32_t width, uint32_t height, uint16_t* samples,
                                         uint32_t stride, uint32_t ignored, uint16_t shift);
#endif /* __cplusplus */

#endif /* FRAMECALC_H */
