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
   RGB24 pixel of dst (dst's W = xSize by H = ySize pixels): blue the sample
   below the tile's top-left, green the mean of its two greens, red the sample
   to the right, each shifted right by shift mod 32 and cut to its low 8 bits
   (no saturation). src is read with its xSize as row stride, whatever its
   type. Rows 0 to H-2 are written; row H-1 too when src has rows 2H-2 and
   2H-1 (src->ySize >= 2H), otherwise it keeps its content.
   8000: a record or its data missing, or src narrower or lower than 2
   samples. 8004: src->xSize < 2W or src->ySize < 2H-2. Nothing is written
   then. Otherwise 0. */
KX_API KxeErrorCode MathBayerSimple(KxdDataStruct* dst, KxdDataStruct* src, uint16_t shift);

#ifdef __cplusplus
} /* extern "C" */

/*
 * Bayer interpolation with C++ linkage: the exported names encode the
 * parameter lists. Each turns src (W = xSize by H = ySize samples, read as
 * the function's sample type whatever src's type) into as many RGB24 pixels
 * in dst->data (dst's sizes and type are not used). Inside the frame a red
 * or blue sample takes the mean of its four side neighbours as green and of
 * its four diagonal neighbours as the other colour; a green sample takes the
 * means of its two neighbours along the row and along the column. These
 * means are integer quotients truncated toward zero, without overflow.
 *
 * pattern names the 2x2 tile at an even row and column: 1 = R G / G B,
 * 2 = G B / R G, 3 = B G / G R, 4 = G R / B G. It governs columns 1 to W-2
 * of rows 1 to H-2; any other code makes each such pixel repeat its row's
 * column 0. The borders take the G B / R G layout whatever the pattern:
 * row 0 interpolates with row 1 only, the last row is its mirror with row
 * H-2 only, and columns 0 and W-1 use their one horizontal neighbour; the
 * last row and column W-1 mirror row 0 and column 0 whatever the parity of
 * H and W.
 *
 * Colour transform per channel value v, with that channel's offset and gain:
 * 0 when v <= offset; otherwise (v - offset) * gain in double, truncated
 * toward zero, shifted right by shift mod 32 and saturated at 255. A product
 * that is not positive (a negative or NaN gain) gives 0; one too large for
 * 64 bits gives 255. reserved is ignored.
 *
 * Results: 8000 and nothing written when a record or its data is missing or
 * src is narrower or lower than 2 samples; otherwise 0.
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

/*
 * Fixed G R / B G layout everywhere, borders included, with the border rules
 * above (G R / B G in place of G B / R G); no gains, offsets or saturation.
 * Each value is shifted right by shift mod 32 and its low 8 bits written
 * (U8xxx writes its 8-bit values as they are). C++ linkage. 8000 and nothing
 * written when a record or its data is missing or the frame is narrower or
 * lower than 2 samples; otherwise 0.
 *
 * MathBayerInterpolate: the rules of MathBayerInterpolateU16Devevoze on a
 * width x height frame of 16-bit samples whose rows start stride samples
 * apart (the buffer holds (height - 1) * stride + width samples), into
 * width x height packed pixels. The sixth argument is ignored. 8000 and
 * nothing written when pixels or samples is null or width or height is
 * below 2.
 */
KX_API KxeErrorCode MathBayerInterpolateU16Devevoze(KxdDataStruct* dst, KxdDataStruct* src, uint16_t shift);
KX_API KxeErrorCode MathBayerInterpolateU8xxx(KxdDataStruct* dst, KxdDataStruct* src);
KX_API KxeErrorCode MathBayerInterpolate(RGBTRIPLE* pixels, uint32_t width, uint32_t height, uint16_t* samples,
                                         uint32_t stride, uint32_t ignored, uint16_t shift);
#endif /* __cplusplus */

#endif /* FRAMECALC_H */
