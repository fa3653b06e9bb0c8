/**
 * @file kx_common.h
 * Definitions shared by both layers at the host boundary: the data record,
 * the element type codes and the error codes every entry point returns.
 * Plain C; a host may include it from C or C++.
 */
#ifndef KX_COMMON_H
#define KX_COMMON_H

#include <stdint.h>

/**
 * Marks an entry point: exported by the layer that defines it (imported
 * from its DLL by a Windows host); everything else in a layer stays hidden.
 */
#if defined(_WIN32)
#if defined(KX_BUILDING_LAYER)
#define KX_API __declspec(dllexport)
#else
#define KX_API __declspec(dllimport)
#endif
#else
#define KX_API __attribute__((visibility("default")))
#endif

/**
 * Describes an image or array. The element at row i, column j is number
 * i * xSize + j; zSize planes of xSize * ySize elements follow one another.
 * The record never owns its buffer, except the math layer's private copies.
 */
typedef struct KxdDataStruct {
    void* data;         /**< the first element; the host's buffer */
    uint32_t xSize;     /**< elements per row (the width) */
    uint32_t ySize;     /**< rows per plane (the height) */
    uint32_t type;      /**< a KxdElementType code */
    uint32_t zSize;     /**< planes */
    uint32_t reserved1; /**< reserved: the four reserved fields are never read or written */
    uint32_t reserved2; /**< reserved */
    uint32_t reserved3; /**< reserved */
    uint32_t reserved4; /**< reserved */
} KxdDataStruct;

/** Element type codes. Other codes are known only to the element size rule. */
typedef enum KxdElementType {
    KXD_I8 = 1,     /**< signed 8-bit */
    KXD_I16 = 2,    /**< signed 16-bit */
    KXD_I32 = 3,    /**< signed 32-bit */
    KXD_F32 = 4,    /**< IEEE single */
    KXD_F64 = 5,    /**< IEEE double */
    KXD_U8 = 6,     /**< unsigned 8-bit */
    KXD_U16 = 7,    /**< unsigned 16-bit */
    KXD_U32 = 8,    /**< unsigned 32-bit; read as signed by image arithmetic */
    KXD_RGB24 = 11, /**< blue, green, red bytes (the RGBTRIPLE order) */
    KXD_C24 = 15    /**< three 8-bit samples, reduced to grey by the online step */
} KxdElementType;

/** The result of every entry point of both layers; 0 is success. */
typedef enum KxeErrorCode {
    KXE_SUCCESS = 0,                      /**< success */
    KXE_VARIABLE_NOT_SUPPORTED = 5006,    /**< detector variable number is not 1 or 2 */
    KXE_NO_FREE_INSTANCE = 5010,          /**< all 255 math instances are in use */
    KXE_STATISTIC_TYPE = 5020,            /**< a statistic was given a non-numeric record */
    KXE_NO_NAME_BUFFER = 6003,            /**< GetDeviceID was given a null name pointer */
    KXE_NO_SUCH_DEVICE = 6005,            /**< the configuration names no such detector */
    KXE_NO_DATA = 8000,                   /**< null data, no elements, or a missing record */
    KXE_TYPE_NOT_SUPPORTED = 8001,        /**< element type (or pair) not handled */
    KXE_STEPS_CANNOT_COMBINE = 8002,      /**< online logarithm with threshold or clip */
    KXE_DOMAIN = 8003,                    /**< log/sqrt of a value <= 0, or a zero divisor */
    KXE_COUNT_MISMATCH = 8004,            /**< element counts differ */
    KXE_PROCESS_NOT_SUPPORTED = 8005,     /**< process code unknown or without processing */
    KXE_ONLINE_TYPE_NOT_SUPPORTED = 8006, /**< element type not accepted as online input */
    KXE_INSTRUMENT_CALL_FAILED = 10000,   /**< the instrument library reported failure */
    KXE_DETECTOR_NOT_VALID = 10001,       /**< the instrument rejects the detector number */
    KXE_DETECTOR_TYPE_RANGE = 10002,      /**< detector type other than 1 and 2 */
    KXE_BIPOLAR_NOT_SET = 10003,          /**< the instrument refused bipolar operation */
    KXE_UNIPOLAR_NOT_SET = 10004,         /**< the instrument refused unipolar operation */
    KXE_NO_INSTRUMENT = 10005,            /**< no instrument found or library unusable */
    KXE_READOUT_NOT_OPENED = 10006        /**< a readout failed to open, or unknown handle */
} KxeErrorCode;

/** Name and meaning of an error code, for messages (see KxeDescribeError). */
typedef struct KxeErrorText {
    const char* name;    /**< a short name, e.g. "no data" */
    const char* meaning; /**< a phrase for a message, e.g. "no data" */
} KxeErrorText;

/**
 * The name and meaning of an error code, for messages; header-only, so a
 * host needs neither layer to describe a code.
 * @param code any value an entry point returned
 * @return static texts; "unknown code" for a code of neither layer
 */
static inline KxeErrorText KxeDescribeError(int32_t code)
{
    KxeErrorText t;
    switch (code) {
    case 0:
        t.name = "success";
        t.meaning = "success";
        break;
    case 5006:
        t.name = "variable not supported";
        t.meaning = "variable number not supported";
        break;
    case 5010:
        t.name = "no free instance";
        t.meaning = "no free math instance";
        break;
    case 5020:
        t.name = "statistic type";
        t.meaning = "element type not supported by a statistic";
        break;
    case 6003:
        t.name = "no name buffer";
        t.meaning = "no buffer for the device name";
        break;
    case 6005:
        t.name = "no such device";
        t.meaning = "no such configured device";
        break;
    case 8000:
        t.name = "no data";
        t.meaning = "no data";
        break;
    case 8001:
        t.name = "type not supported";
        t.meaning = "element type not supported";
        break;
    case 8002:
        t.name = "steps cannot combine";
        t.meaning = "online steps cannot be combined";
        break;
    case 8003:
        t.name = "domain";
        t.meaning = "value outside the domain of the operation";
        break;
    case 8004:
        t.name = "count mismatch";
        t.meaning = "element counts differ";
        break;
    case 8005:
        t.name = "process not supported";
        t.meaning = "process code not supported";
        break;
    case 8006:
        t.name = "online type";
        t.meaning = "element type not supported for the online input";
        break;
    case 10000:
        t.name = "instrument call failed";
        t.meaning = "instrument library call failed";
        break;
    case 10001:
        t.name = "detector not valid";
        t.meaning = "detector number not valid";
        break;
    case 10002:
        t.name = "detector type range";
        t.meaning = "detector type out of range";
        break;
    case 10003:
        t.name = "bipolar not set";
        t.meaning = "bipolar mode not set";
        break;
    case 10004:
        t.name = "unipolar not set";
        t.meaning = "unipolar mode not set";
        break;
    case 10005:
        t.name = "no instrument";
        t.meaning = "no instrument found";
        break;
    case 10006:
        t.name = "readout not opened";
        t.meaning = "readout not opened";
        break;
    default:
        t.name = "unknown code";
        t.meaning = "not a code of this interface";
        break;
    }
    return t;
}

#endif /* KX_COMMON_H */
