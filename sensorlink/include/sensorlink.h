/**
 * @file sensorlink.h
 * sensorlink: the detector layer. It names the detectors configured in
 * "sensorlink.ini" beside the layer and drives them through the instrument
 * library (libARC_Instrument.so / ARC_Instrument.dll), which it loads from
 * its own directory first and never from the current directory. Every
 * entry point returns a KxeErrorCode; integer arguments are 32 bits wide
 * unless a smaller width is named, flags are 8-bit (nonzero is set; the
 * layer writes 1 or 0).
 *
 * A detector is opened with SPDCreate(handle); later calls pass the handle
 * with bit 15 set (handle | SPD_HANDLE_OPENED_BIT), the key the layer
 * stores. A handle that names no opened readout is answered with 10006 and
 * reaches no instrument. Doubles from the host reach the instrument as
 * 32-bit integers, truncated toward zero and saturated at the 32-bit
 * limits (NaN gives 0), so a value never changes sign on the way.
 *
 * A null pointer for an answer is refused with 8000 (GetDeviceID's name
 * with 6003) before the instrument is asked anything. The entry points run
 * one at a time: a second thread's call waits for the first to return.
 */
#ifndef SENSORLINK_H
#define SENSORLINK_H

#include "kx_common.h"

#ifdef __cplusplus
extern "C" {
#endif

/**
 * Description of a numbered variable, filled by SPDGetVariableInfo. Natural
 * C alignment, no packing. The texts are copied without a terminating zero:
 * clear the record before the call to read them as strings.
 */
typedef struct SPDVariableInfo {
    uint8_t supported;     /**< 1 for a supported variable */
    double value;          /**< current value */
    double defaultValue;   /**< default value */
    int32_t valueType;     /**< a KxdElementType code: 3 (I32) or 5 (F64) */
    int32_t hostField5;    /**< written 0; its meaning belongs to the host */
    double minimum;        /**< smallest value */
    double maximum;        /**< largest value */
    double increment;      /**< step between values */
    char name[40];         /**< at most 40 characters, no terminating zero */
    char description[132]; /**< at most 131 characters, no terminating zero */
    int32_t hostField11;   /**< written 2; its meaning belongs to the host */
    uint32_t flags;        /**< SPD_VARIABLE_INFO_FLAGS is OR-ed in; other bits keep their value */
} SPDVariableInfo;

/** Variable numbers of SPDSetVariable, SPDGetVariable and SPDGetVariableInfo. */
enum {
    SPD_VARIABLE_AVERAGE_READS = 1, /**< reads averaged in hardware */
    SPD_VARIABLE_EXPOSURE_MS = 2    /**< integration time in milliseconds */
};

/** Flags of SPDVariableInfo. */
enum {
    SPD_VARIABLE_INFO_FLAGS = 0x4EF /**< OR-ed into SPDVariableInfo.flags for a supported variable: bits 0-3, 5-7, 10 */
};

/** Detector handles: SPDCreate opens device number handle & SPD_HANDLE_DEVICE_MASK
   (1 to SPD_DEVICE_COUNT_MAX) and stores it under handle | SPD_HANDLE_OPENED_BIT,
   the handle every later call passes. */
enum {
    SPD_HANDLE_DEVICE_MASK = 0xFF,  /**< the bits of a handle that name the device number */
    SPD_HANDLE_OPENED_BIT = 0x8000, /**< set in the handle of an opened detector */
    SPD_DEVICE_COUNT_MAX = 16       /**< the highest device number */
};

/** What GetDeviceID reports for a configured device n. */
enum {
    SPD_DEVICE_NAME_SIZE = 255,     /**< bytes of the host's name buffer: 254 characters and a zero */
    SPD_DEVICE_ID_BASE = 0x7000000, /**< the identifier is n | SPD_DEVICE_ID_BASE */
    SPD_DEVICE_CLASS = 7            /**< the device class of every detector */
};

/** Number of sections SPD1, SPD2, ... that hold a line, up to the first that does not. */
KX_API KxeErrorCode GetDeviceCount(uint32_t* count);

/** Name of device n (name needs SPD_DEVICE_NAME_SIZE bytes), *id = n | SPD_DEVICE_ID_BASE,
   *deviceClass = SPD_DEVICE_CLASS.
   6003 for a null name; 6005 (*id = 0) when SPDn is missing, empty, or its Name is missing or "NONE". */
KX_API KxeErrorCode GetDeviceID(char* name, uint32_t* id, uint32_t* deviceClass, uint32_t device);

/** Opens device number handle & 0xFF (1 to 16): the n-th read-out system, in port order,
   that opens, is valid and reads detector 0 without error; stores it under
   handle | SPD_HANDLE_OPENED_BIT.
   10005: no usable library, no ports, device number outside 1-16, or too few readouts;
   10006: not found, and some port failed to open. */
KX_API KxeErrorCode SPDCreate(uint32_t handle);

/** The first entry of the handle table takes handle as its key; its readout, if any, stays. */
KX_API KxeErrorCode SPDCreateEx(uint32_t handle, uint32_t ignored);

/** Forgets the handle: later calls with it get 10006. The readout stays open. */
KX_API KxeErrorCode SPDDelete(uint32_t handle);

/** Writes the layer's version 3, 0, 10, 0. */
KX_API KxeErrorCode SPDVerOfDLL(uint32_t ignored, uint32_t* major, uint32_t* minor, uint32_t* release, uint32_t* build);

/** Switches the detector's high voltage on or off, then sets volts (as a 32-bit integer).
   10001 for a detector the readout does not accept; nothing is switched then. */
KX_API KxeErrorCode SPDSetHV(uint32_t handle, int32_t detector, uint8_t on, double volts);

/** Whether the high voltage is on, and its voltage. */
KX_API KxeErrorCode SPDGetHV(uint32_t handle, int32_t detector, uint8_t* on, double* volts);

/** Sets the gain range (as a 32-bit integer). 10000 when the instrument refuses. */
KX_API KxeErrorCode SPDSetGain(uint32_t handle, int32_t detector, double range);

/** The gain range and the range factor (the instrument's factor + 1.0). 10001 for an invalid
   detector; 10000 when a read fails (range may already be written). */
KX_API KxeErrorCode SPDGetGain(uint32_t handle, int32_t detector, double* range, double* factor);

/** Sets the readout's integration time in ms (as a 32-bit integer). 10000 when refused. */
KX_API KxeErrorCode SPDSetExposure(uint32_t handle, double milliseconds);

/** The readout's integration time in ms. */
KX_API KxeErrorCode SPDGetExposure(uint32_t handle, double* milliseconds);

/** Sets the number of reads averaged in hardware. 10000 when refused. */
KX_API KxeErrorCode SPDSetNumAvgRds(uint32_t handle, int32_t count);

/** The number of reads averaged in hardware. */
KX_API KxeErrorCode SPDGetNumAvgRds(uint32_t handle, int32_t* count);

/** Reads one detector. Returns 0 whatever the instrument answered: *status is its
   answer (16 bits, sign-extended), 0 for a good read. */
KX_API KxeErrorCode SPDRead(uint32_t handle, int32_t detector, double* value, int32_t* status);

/** Reads all detectors; the three values go to the instrument unchanged. *status as for SPDRead. */
KX_API KxeErrorCode SPDReadAll(uint32_t handle, int32_t value1, int32_t value2, int32_t value3, int32_t* status);

/** Sets polarity (bipolar flag), then type 1 or 2. 10001 invalid detector; 10002 type not
   1 or 2 (polarity already set); 10003 / 10004 bipolar / unipolar refused (type still set). */
KX_API KxeErrorCode SPDSetDetType(uint32_t handle, int32_t detector, int32_t type, uint8_t bipolar);

/** The detector type and whether it runs bipolar. 10001 invalid detector; 10000 type unreadable. */
KX_API KxeErrorCode SPDGetDetType(uint32_t handle, int32_t detector, int32_t* type, uint8_t* bipolar);

/** Copies the readout's serial number into text (a buffer of the host's size). 10000 on failure. */
KX_API KxeErrorCode SPDGetSerialNum(uint32_t handle, char* text);

/** Sets variable 1 (average reads) or 2 (integration time, ms) as a 32-bit integer; the
   instrument's answer is not reported. 5006 for another variable. */
KX_API KxeErrorCode SPDSetVariable(uint32_t handle, int32_t variable, double value);

/** Reads variable 1 or 2. 5006 for another variable, nothing written. */
KX_API KxeErrorCode SPDGetVariable(uint32_t handle, int32_t variable, double* value);

/** Describes variable 1 or 2 in *info. For another variable: 5006, and only the texts are
   written ("Param Not supported by camera.  "). */
KX_API KxeErrorCode SPDGetVariableInfo(uint32_t handle, int32_t variable, SPDVariableInfo* info);

#ifdef __cplusplus
}
#endif

#endif /* SENSORLINK_H */
