/**
 * @file framecalc.h
 * framecalc: the math layer. One device, "General and Online Math", with up
 * to 255 math instances. Every entry point returns a KxeErrorCode; integer
 * arguments are 32 bits wide unless a smaller width is named.
 *
 * Records given as operand 0, operand 1 and online input are borrowed: the
 * host keeps record and buffer alive while the instance may use them. The
 * reference copies (data codes 9000, 9001, 9003, 9005-9007) are owned by the
 * instance and released when replaced or when the instance is deleted.
 *
 * A null pointer for an answer is refused with 8000 (GetDeviceID's name
 * with 6003) and nothing is written. A call on an instance that another
 * call is inside (another thread's) is refused with 8005.
 */
#ifndef FRAMECALC_H
#define FRAMECALC_H

#include "kx_common.h"

#if defined(_WIN32)
#include <windows.h> /* RGBTRIPLE */
#else
/** The Windows pixel record: blue, green, red. */
typedef struct tagRGBTRIPLE {
    uint8_t rgbtBlue;  /**< blue */
    uint8_t rgbtGreen; /**< green */
    uint8_t rgbtRed;   /**< red */
} RGBTRIPLE;
#endif

/** Process codes of MathSetProcess: what MathProcessData then runs. */
typedef enum KxProcessCode {
    KX_PROCESS_NONE = 0,                 /**< a new instance's code: MathProcessData answers 8005 */
    KX_PROCESS_ADD = 1,                  /**< operand 0 + operand 1 into rec */
    KX_PROCESS_SUBTRACT = 2,             /**< operand 0 - operand 1 */
    KX_PROCESS_DIVIDE = 3,               /**< operand 0 / operand 1; 8003 after zero divisors */
    KX_PROCESS_MULTIPLY = 4,             /**< operand 0 x operand 1 */
    KX_PROCESS_INERT_5 = 5,              /**< accepted, no processing: 8005 */
    KX_PROCESS_INERT_6 = 6,              /**< accepted, no processing: 8005 */
    KX_PROCESS_INERT_8 = 8,              /**< accepted, no processing: 8005 */
    KX_PROCESS_INERT_9 = 9,              /**< accepted, no processing: 8005 */
    KX_PROCESS_CLAMP = 256,              /**< clamp operand 0 to [A, B] */
    KX_PROCESS_BAND = 500,               /**< 1 where A < v < B, else 0 */
    KX_PROCESS_ADD_CONSTANT = 501,       /**< v + A */
    KX_PROCESS_SUBTRACT_CONSTANT = 502,  /**< v - A */
    KX_PROCESS_MULTIPLY_CONSTANT = 503,  /**< v x A */
    KX_PROCESS_DIVIDE_CONSTANT = 504,    /**< v / A; all 0 when A is 0 or NaN */
    KX_PROCESS_LOG10 = 505,              /**< log10(v); 0 and 8003 where v <= 0 */
    KX_PROCESS_LN = 506,                 /**< ln(v); 0 and 8003 where v <= 0 */
    KX_PROCESS_SQRT = 507,               /**< sqrt(v); 0 and 8003 where v <= 0 */
    KX_PROCESS_RECIPROCAL = 508,         /**< 1 / v; 0 where v is 0 or NaN */
    KX_PROCESS_CONVERT = 509,            /**< v in rec's element type */
    KX_PROCESS_BAYER_SIMPLE = 2000,      /**< MathBayerSimple of operand 0, shift A */
    KX_PROCESS_BAYER_INTERPOLATE = 2001, /**< the typed interpolation of operand 0's type */
    KX_PROCESS_INERT_2002 = 2002,        /**< accepted, no processing: 8005 */
    KX_PROCESS_ONLINE = 9000             /**< the online pipeline on the online input */
} KxProcessCode;

/** Online steps: MathSetProcess with one of these and on = 1 (0) switches the
   step on (off) and selects KX_PROCESS_ONLINE. KX_STEP_SUM also restarts the
   frame counter, whether it switches on or off. */
typedef enum KxOnlineStepCode {
    KX_STEP_DARK = 9001,            /**< subtract the dark frame (KX_DATA_DARK) */
    KX_STEP_GAIN = 9002,            /**< multiply by the gain map (KX_DATA_RECIPROCAL, KX_DATA_FLAT_BY_...) */
    KX_STEP_SUM = 9003,             /**< sum the frames of a run into rec */
    KX_STEP_ROTATE90 = 9004,        /**< quarter turn of the input, in place */
    KX_STEP_FLIP_VERTICAL = 9005,   /**< reverse the row order of the input, in place */
    KX_STEP_FLIP_HORIZONTAL = 9006, /**< reverse each row of the input, in place */
    KX_STEP_LOG = 9007,             /**< log10 of v times the log factor (KX_DATA_LOG_FACTOR) */
    KX_STEP_THRESHOLD = 9008,       /**< 1 where the value is above A, else 0 */
    KX_STEP_CLIP = 9009             /**< limit to A..B, B tested first */
} KxOnlineStepCode;

/** The online flag bit each step code switches (the instance's flag word). */
typedef enum KxOnlineFlag {
    KX_ONLINE_DARK = 0x001,            /**< the dark frame is subtracted (KX_STEP_DARK) */
    KX_ONLINE_GAIN = 0x002,            /**< the gain map multiplies (KX_STEP_GAIN) */
    KX_ONLINE_SUM = 0x004,             /**< frames are summed (KX_STEP_SUM) */
    KX_ONLINE_THRESHOLD = 0x008,       /**< the threshold applies (KX_STEP_THRESHOLD) */
    KX_ONLINE_LOG = 0x010,             /**< the logarithm applies (KX_STEP_LOG) */
    KX_ONLINE_FLIP_VERTICAL = 0x020,   /**< the row order is reversed (KX_STEP_FLIP_VERTICAL) */
    KX_ONLINE_ROTATE90 = 0x040,        /**< the quarter turn applies (KX_STEP_ROTATE90) */
    KX_ONLINE_FLIP_HORIZONTAL = 0x080, /**< each row is reversed (KX_STEP_FLIP_HORIZONTAL) */
    KX_ONLINE_CLIP = 0x100             /**< the clip applies (KX_STEP_CLIP) */
} KxOnlineFlag;

/** Constant codes of MathSetConstant; any other code is ignored. */
typedef enum KxConstantCode {
    KX_CONSTANT_A = 2,                 /**< constant A */
    KX_CONSTANT_B = 3,                 /**< constant B */
    KX_CONSTANT_A_4 = 4,               /**< constant A too */
    KX_CONSTANT_B_5 = 5,               /**< constant B too */
    KX_CONSTANT_A_6 = 6,               /**< constant A too */
    KX_CONSTANT_B_7 = 7,               /**< constant B too */
    KX_CONSTANT_A_2000 = 2000,         /**< constant A too */
    KX_CONSTANT_A_2001 = 2001,         /**< constant A too */
    KX_CONSTANT_A_2002 = 2002,         /**< constant A too */
    KX_CONSTANT_FRAME_COUNT = 9002,    /**< frames per summing run (truncated); restarts the counter */
    KX_CONSTANT_RED_GAIN = 9009,       /**< red gain of the typed Bayer interpolation */
    KX_CONSTANT_GREEN_GAIN = 9010,     /**< green gain of the typed Bayer interpolation */
    KX_CONSTANT_BLUE_GAIN = 9011,      /**< blue gain of the typed Bayer interpolation */
    KX_CONSTANT_RED_OFFSET = 9012,     /**< red offset of the typed Bayer interpolation, truncated to 32 bits */
    KX_CONSTANT_GREEN_OFFSET = 9013,   /**< green offset, truncated to 32 bits */
    KX_CONSTANT_BLUE_OFFSET = 9014,    /**< blue offset, truncated to 32 bits */
    KX_CONSTANT_BAYER_RESERVED = 9015, /**< truncated to 16 bits; not used */
    KX_CONSTANT_BAYER_PATTERN = 9016   /**< a KxBayerPattern, truncated to 16 bits */
} KxConstantCode;

/** Data codes of MathSetData; any other code is ignored. */
typedef enum KxDataCode {
    KX_DATA_OPERAND0 = 0,            /**< borrowed */
    KX_DATA_OPERAND1 = 1,            /**< borrowed */
    KX_DATA_DARK = 9000,             /**< copy converted to I32 */
    KX_DATA_RECIPROCAL = 9001,       /**< copy of 1 / v in F32: a gain map from a flat field */
    KX_DATA_LOG_FACTOR = 9003,       /**< copy converted to F32 */
    KX_DATA_ONLINE_INPUT = 9004,     /**< borrowed; U16, I16, U32, I32, U8, C24 or RGB24 */
    KX_DATA_FLAT_BY_MEAN = 9005,     /**< reciprocal copy times the flat field's mean */
    KX_DATA_FLAT_BY_MAXIMUM = 9006,  /**< reciprocal copy times the flat field's maximum */
    KX_DATA_FLAT_BY_MAXIMUM_2 = 9007 /**< the same as KX_DATA_FLAT_BY_MAXIMUM */
} KxDataCode;

/** Bayer pattern codes: the 2x2 tile at an even row and column. */
typedef enum KxBayerPattern {
    KX_BAYER_RGGB = 1, /**< R G / G B */
    KX_BAYER_GBRG = 2, /**< G B / R G */
    KX_BAYER_BGGR = 3, /**< B G / G R */
    KX_BAYER_GRBG = 4  /**< G R / B G */
} KxBayerPattern;

#ifdef __cplusplus
extern "C" {
#endif

/** *count = 1: the layer offers one device. */
KX_API KxeErrorCode GetDeviceCount(uint32_t* count);

/** Copies "General and Online Math" (24 bytes with its zero) to name and
   sets the identifier to 0x3000000 and the device class to 6, for every
   device number. */
KX_API KxeErrorCode GetDeviceID(char* name, uint32_t* id, uint32_t* deviceClass, uint32_t device);

/** Claims the lowest free slot; *handle = slot OR tag. 5010 when all are in use. */
KX_API KxeErrorCode MathCreate(uint32_t ignored, uint32_t tag, uint32_t* handle);

/** Frees the slot and releases its copies. A handle naming no slot in use: 0, nothing done. */
KX_API KxeErrorCode MathDelete(uint32_t handle);

/** Sets the frame counter to 0. */
KX_API KxeErrorCode MathReset(uint32_t handle);

/** Selects a process code, or (9001-9009) sets or clears one online flag and
   selects online processing. Only the low 8 bits of `on` count. 8005 for an
   unknown code. */
KX_API KxeErrorCode MathSetProcess(uint32_t handle, int32_t code, uint32_t on);

/** Stores a numbered constant; unknown codes are ignored. */
KX_API KxeErrorCode MathSetConstant(uint32_t handle, int32_t code, double value);

/** Hands over a numbered record: 0 and 1 the operands, 9004 the online input
   (borrowed); 9000, 9001, 9003, 9005-9007 make reference copies. */
KX_API KxeErrorCode MathSetData(uint32_t handle, int32_t code, KxdDataStruct* rec);

/** Runs the instance's process with rec as its output and counts the frame. */
KX_API KxeErrorCode MathProcessData(uint32_t handle, KxdDataStruct* rec);

/** Writes the layer's version, the one its shared object's name and its
   Windows version resource carry; the build number is 0. */
KX_API KxeErrorCode MathVerOfDLL(uint32_t ignored, uint32_t* major, uint32_t* minor, uint32_t* release,
                                 uint32_t* build);

/** Halves a G R / B G mosaic: each 2x2 tile of 16-bit samples becomes one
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

/**
 * @name Bayer interpolation with C++ linkage
 * The exported names encode the parameter lists.
 * @{
 */

/**
 * Interpolates a Bayer mosaic of 8-bit unsigned samples into RGB24 pixels.
 *
 * Each typed interpolation turns src (W = xSize by H = ySize samples, read as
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
 * @return 8000 and nothing written when a record or its data is missing or
 * src is narrower or lower than 2 samples; otherwise 0.
 */
KX_API KxeErrorCode MathBayerInterpolateU8(KxdDataStruct* dst, KxdDataStruct* src, uint16_t shift, double redGain,
                                           double greenGain, double blueGain, int32_t redOffset, int32_t greenOffset,
                                           int32_t blueOffset, int16_t reserved, uint16_t pattern);
/** As MathBayerInterpolateU8, for 16-bit unsigned samples. */
KX_API KxeErrorCode MathBayerInterpolateU16(KxdDataStruct* dst, KxdDataStruct* src, uint16_t shift, double redGain,
                                            double greenGain, double blueGain, int32_t redOffset, int32_t greenOffset,
                                            int32_t blueOffset, int16_t reserved, uint16_t pattern);
/** As MathBayerInterpolateU8, for 32-bit unsigned samples. */
KX_API KxeErrorCode MathBayerInterpolateU32(KxdDataStruct* dst, KxdDataStruct* src, uint16_t shift, double redGain,
                                            double greenGain, double blueGain, int32_t redOffset, int32_t greenOffset,
                                            int32_t blueOffset, int16_t reserved, uint16_t pattern);
/** As MathBayerInterpolateU8, for 16-bit signed samples. */
KX_API KxeErrorCode MathBayerInterpolateI16(KxdDataStruct* dst, KxdDataStruct* src, uint16_t shift, double redGain,
                                            double greenGain, double blueGain, int32_t redOffset, int32_t greenOffset,
                                            int32_t blueOffset, int16_t reserved, uint16_t pattern);
/** As MathBayerInterpolateU8, for 32-bit signed samples. */
KX_API KxeErrorCode MathBayerInterpolateI32(KxdDataStruct* dst, KxdDataStruct* src, uint16_t shift, double redGain,
                                            double greenGain, double blueGain, int32_t redOffset, int32_t greenOffset,
                                            int32_t blueOffset, int16_t reserved, uint16_t pattern);

/**
 * Interpolates a mosaic of 16-bit samples with the fixed G R / B G layout
 * everywhere, borders included, with the border rules of
 * MathBayerInterpolateU8 (G R / B G in place of G B / R G); no gains,
 * offsets or saturation. Each value is shifted right by shift mod 32 and its
 * low 8 bits written.
 * @return 8000 and nothing written when a record or its data is missing or
 * the frame is narrower or lower than 2 samples; otherwise 0.
 */
KX_API KxeErrorCode MathBayerInterpolateU16Devevoze(KxdDataStruct* dst, KxdDataStruct* src, uint16_t shift);
/** As MathBayerInterpolateU16Devevoze, for 8-bit samples, which it writes
    as they are (no shift). */
KX_API KxeErrorCode MathBayerInterpolateU8xxx(KxdDataStruct* dst, KxdDataStruct* src);
/**
 * The rules of MathBayerInterpolateU16Devevoze on a width x height frame of
 * 16-bit samples whose rows start stride samples apart (the buffer holds
 * (height - 1) * stride + width samples), into width x height packed pixels.
 * The sixth argument is ignored.
 * @return 8000 and nothing written when pixels or samples is null or width
 * or height is below 2.
 */
KX_API KxeErrorCode MathBayerInterpolate(RGBTRIPLE* pixels, uint32_t width, uint32_t height, uint16_t* samples,
                                         uint32_t stride, uint32_t ignored, uint16_t shift);
/** @} */
#endif /* __cplusplus */

#endif /* FRAMECALC_H */
