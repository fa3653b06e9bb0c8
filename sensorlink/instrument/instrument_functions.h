// The instrument library functions the layer calls, with the exact widths it
// relies on: 32-bit integers are int32_t, every result is a 32-bit integer
// of which only the low 16 bits count (see instrument_results.h), and the
// instrument reference is the 32-bit value ARC_Open_ReadOut fills in.
//
// The layer never links against these: it takes their types with decltype
// and resolves them at run time. The simulator and the test double define
// them, so a signature that drifts from this list fails to compile there.
#pragma once

#include <cstdint>

extern "C" {

// Three version numbers, not read; nonzero: the library is usable.
int32_t ARC_Ver(int32_t* major, int32_t* minor, int32_t* build);
// Number of instrument ports found so far; the low 16 bits, signed, count.
int32_t ARC_get_Num_Found_Inst_Ports(void);
// Searches for instruments; writes the number of ports found.
int32_t ARC_Search_For_Inst(int32_t* portCount);

// Opens the read-out system on port (from 0); nonzero: opened, reference written.
int32_t ARC_Open_ReadOut(int32_t port, int32_t* reference, int32_t* extra1, int32_t* extra2);
int32_t ARC_get_ReadOut_Model_CString(int32_t reference, char* text);
// Zero: the serial number was written into text.
int32_t ARC_get_ReadOut_Serial_CString(int32_t reference, char* text);
int32_t ARC_Valid_ReadOut_Enum(int32_t reference);

// Reads one detector; zero is a good read (the layer hands the result on as status).
int32_t ARC_Det_Read(int32_t reference, int32_t detector, double* value);
int32_t ARC_Det_ReadAll(int32_t reference, int32_t value1, int32_t value2, int32_t value3);
int32_t ARC_Valid_Det_Num(int32_t reference, int32_t detector);

int32_t ARC_set_Det_HV_on(int32_t reference, int32_t detector);
int32_t ARC_set_Det_HV_off(int32_t reference, int32_t detector);
int32_t ARC_set_Det_HV_Volts(int32_t reference, int32_t detector, int32_t volts);
int32_t ARC_get_Det_HVon(int32_t reference, int32_t detector);
// The result is the voltage itself, all 32 bits.
int32_t ARC_get_Det_HV_Volts(int32_t reference, int32_t detector);

int32_t ARC_set_Det_Range(int32_t reference, int32_t detector, int32_t range);
int32_t ARC_get_Det_Range(int32_t reference, int32_t detector, int32_t* range);
int32_t ARC_get_Det_Range_Factor(int32_t reference, int32_t detector, int32_t* factor);

int32_t ARC_set_ReadOut_ITime_ms(int32_t reference, int32_t milliseconds);
// The result is the integration time itself, all 32 bits.
int32_t ARC_get_ReadOut_ITime_ms(int32_t reference);
int32_t ARC_set_Det_NumAvgRead(int32_t reference, int32_t count);
// The result is the count itself, all 32 bits.
int32_t ARC_get_Det_NumAvgRead(int32_t reference);

int32_t ARC_set_Det_BiPolar(int32_t reference, int32_t detector);
int32_t ARC_set_Det_UniPolar(int32_t reference, int32_t detector);
int32_t ARC_set_Det_Type(int32_t reference, int32_t detector, int32_t type);
int32_t ARC_get_Det_Type(int32_t reference, int32_t detector, int32_t* type);
int32_t ARC_get_Det_BiPolar(int32_t reference, int32_t detector);

}  // extern "C"
