// The recording test double: every name of the instrument library, the ones
// the layer calls recording their calls and answering as told.
#include "recording_double.h"

#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "instrument/instrument_functions.h"
#include "kx_common.h"

namespace {

// Transparent comparison: an answer is looked up by the caller's name
// without building a string for it.
template <class Value>
using ByFunction = std::map<std::string, Value, std::less<>>;

// Holds the call log with its limit, and the answers a test has set, keyed by function name. The
// initial values here are also what a reset restores, because RecDoubleReset assigns a fresh
// Recorder; a new field needs a default that suits both.
struct Recorder {
    std::vector<std::string> calls;
    // Negative means no limit, while 0 records nothing at all.
    int32_t callLimit = -1;
    ByFunction<int32_t> results;
    // Used up from the front, one result a call. A queue that has run dry stays in the map, so
    // readers must test for emptiness as well as presence.
    ByFunction<std::deque<int32_t>> queued;
    ByFunction<int32_t> outInts;
    ByFunction<double> outDoubles;
    ByFunction<std::string> outTexts;
};

Recorder& recorder()
{
    // Built at the first call, so it does not depend on the order in which other files initialise
    // their statics.
    static Recorder instance;
    return instance;
}

// Reached when a test has neither queued nor set a result. The names are compared by spelling,
// since equal literals need not share an address.
int32_t defaultResult(const char* function)
{
    static const char* const kZeroForSuccess[] = {"ARC_Det_Read", "ARC_Det_ReadAll", "ARC_get_ReadOut_Model_CString",
                                                  "ARC_get_ReadOut_Serial_CString"};
    for (const char* name : kZeroForSuccess)
        if (std::strcmp(function, name) == 0) return 0;
    return 1;
}

// The sign is tested first because a negative limit cast to size_t would become a huge number.
// With a limit of 2, calls are recorded while the log holds 0 or 1 lines, and no longer at 2.
bool recordsMore(const Recorder& r)
{
    return r.callLimit < 0 || r.calls.size() < static_cast<std::size_t>(r.callLimit);
}

// The common last step of the instrument functions: log the call, then choose its result from the
// queue, the set result or the default, in that order. Callers pass their input arguments and
// leave out the output pointers, so addresses never reach the log. A queued result is used up even
// when the limit keeps the call out of the log.
template <class... Args>
int32_t answer(const char* function, Args... args)
{
    Recorder& r = recorder();
    if (recordsMore(r)) {
        std::string line = std::string(function) + "(";
        ((line += std::to_string(args), line += ","), ...);
        if (line.back() == ',') line.pop_back();
        r.calls.push_back(line + ")");
    }
    auto queue = r.queued.find(function);
    // Once the queue is empty the set result takes over: with 0 and 5 queued and 1 set, the calls
    // answer 0, 5, 1, 1.
    if (queue != r.queued.end() && !queue->second.empty()) {
        const int32_t result = queue->second.front();
        queue->second.pop_front();
        return result;
    }
    auto set = r.results.find(function);
    return set != r.results.end() ? set->second : defaultResult(function);
}

int32_t outInt(const char* function)
{
    // Looked up with find, as operator[] would add an entry for each name merely asked about.
    auto it = recorder().outInts.find(function);
    return it != recorder().outInts.end() ? it->second : 0;
}

double outDouble(const char* function)
{
    auto it = recorder().outDoubles.find(function);
    return it != recorder().outDoubles.end() ? it->second : 0.0;
}

// No size is passed, so the caller's buffer must hold the set text and its ending zero: "ABC"
// writes four bytes, an unset text one.
void writeText(const char* function, char* text)
{
    auto it = recorder().outTexts.find(function);
    const std::string value = it != recorder().outTexts.end() ? it->second : std::string();
    std::memcpy(text, value.c_str(), value.size() + 1);
}

// Added to the port, so port 0 opens as 101 and port 2 as 103, and a logged reference tells which
// port it belongs to.
constexpr int32_t kFirstReference = 101;

}  // namespace

extern "C" {

// The call limit goes back to unlimited as well, so a test that needs one must set it again after
// each reset.
KX_API void RecDoubleReset(void) { recorder() = Recorder{}; }
// The limit stays, but it counts the lines now in the log, so clearing makes room for as many
// again.
KX_API void RecDoubleClearCalls(void) { recorder().calls.clear(); }
KX_API void RecDoubleLimitCalls(int32_t limit) { recorder().callLimit = limit; }
// The name is not checked against the functions below: a misspelt one is stored and has no effect.
KX_API void RecDoubleSetResult(const char* function, int32_t result) { recorder().results[function] = result; }
// Appends to whatever is still queued for the function; a count of 0 or less adds nothing.
KX_API void RecDoubleQueueResults(const char* function, const int32_t* results, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) recorder().queued[function].push_back(results[i]);
}
KX_API void RecDoubleSetOutInt(const char* function, int32_t value) { recorder().outInts[function] = value; }
KX_API void RecDoubleSetOutDouble(const char* function, double value) { recorder().outDoubles[function] = value; }
// The text is copied, so the caller may release it afterwards; it must not be null.
KX_API void RecDoubleSetOutText(const char* function, const char* text) { recorder().outTexts[function] = text; }
KX_API int32_t RecDoubleCallCount(void) { return static_cast<int32_t>(recorder().calls.size()); }
// A negative index becomes a huge one in the cast, so at() throws for it as it does for one past
// the end. The pointer holds until the log next changes, as a new line may move the strings.
KX_API const char* RecDoubleCall(int32_t index) { return recorder().calls.at(static_cast<std::size_t>(index)).c_str(); }

KX_API int32_t ARC_Ver(int32_t* major, int32_t* minor, int32_t* build)
{
    *major = *minor = *build = outInt("ARC_Ver");
    // The one value set for ARC_Ver fills all three numbers; the line reads "ARC_Ver()".
    return answer("ARC_Ver");
}

KX_API int32_t ARC_get_Num_Found_Inst_Ports(void) { return answer("ARC_get_Num_Found_Inst_Ports"); }

// The count written here and the one ARC_get_Num_Found_Inst_Ports returns are set separately:
// after a reset they are 0 and 1.
KX_API int32_t ARC_Search_For_Inst(int32_t* portCount)
{
    *portCount = outInt("ARC_Search_For_Inst");
    return answer("ARC_Search_For_Inst");
}

// The reference is written whatever result is answered, so a test of a failed open still sees one.
// It follows from the port and cannot be set.
KX_API int32_t ARC_Open_ReadOut(int32_t port, int32_t* reference, int32_t* extra1, int32_t* extra2)
{
    *reference = kFirstReference + port;
    *extra1 = *extra2 = 0;
    return answer("ARC_Open_ReadOut", port);
}

KX_API int32_t ARC_get_ReadOut_Model_CString(int32_t reference, char* text)
{
    writeText("ARC_get_ReadOut_Model_CString", text);
    return answer("ARC_get_ReadOut_Model_CString", reference);
}

KX_API int32_t ARC_get_ReadOut_Serial_CString(int32_t reference, char* text)
{
    writeText("ARC_get_ReadOut_Serial_CString", text);
    return answer("ARC_get_ReadOut_Serial_CString", reference);
}

KX_API int32_t ARC_Valid_ReadOut_Enum(int32_t reference) { return answer("ARC_Valid_ReadOut_Enum", reference); }

// One value serves all detectors, and it is written even when the answer is a failure.
KX_API int32_t ARC_Det_Read(int32_t reference, int32_t detector, double* value)
{
    *value = outDouble("ARC_Det_Read");
    return answer("ARC_Det_Read", reference, detector);
}

KX_API int32_t ARC_Det_ReadAll(int32_t reference, int32_t value1, int32_t value2, int32_t value3)
{
    return answer("ARC_Det_ReadAll", reference, value1, value2, value3);
}

KX_API int32_t ARC_Valid_Det_Num(int32_t reference, int32_t detector)
{
    return answer("ARC_Valid_Det_Num", reference, detector);
}

KX_API int32_t ARC_set_Det_HV_on(int32_t reference, int32_t detector)
{
    return answer("ARC_set_Det_HV_on", reference, detector);
}

KX_API int32_t ARC_set_Det_HV_off(int32_t reference, int32_t detector)
{
    return answer("ARC_set_Det_HV_off", reference, detector);
}

KX_API int32_t ARC_set_Det_HV_Volts(int32_t reference, int32_t detector, int32_t volts)
{
    return answer("ARC_set_Det_HV_Volts", reference, detector, volts);
}

// The double keeps no instrument state: an earlier ARC_set_Det_HV_on does not change this answer,
// which a test sets with RecDoubleSetResult.
KX_API int32_t ARC_get_Det_HVon(int32_t reference, int32_t detector)
{
    return answer("ARC_get_Det_HVon", reference, detector);
}

KX_API int32_t ARC_get_Det_HV_Volts(int32_t reference, int32_t detector)
{
    return answer("ARC_get_Det_HV_Volts", reference, detector);
}

KX_API int32_t ARC_set_Det_Range(int32_t reference, int32_t detector, int32_t range)
{
    return answer("ARC_set_Det_Range", reference, detector, range);
}

// The range comes from RecDoubleSetOutInt and the return value from RecDoubleSetResult, so a test
// can vary them independently.
KX_API int32_t ARC_get_Det_Range(int32_t reference, int32_t detector, int32_t* range)
{
    *range = outInt("ARC_get_Det_Range");
    return answer("ARC_get_Det_Range", reference, detector);
}

KX_API int32_t ARC_get_Det_Range_Factor(int32_t reference, int32_t detector, int32_t* factor)
{
    *factor = outInt("ARC_get_Det_Range_Factor");
    return answer("ARC_get_Det_Range_Factor", reference, detector);
}

KX_API int32_t ARC_set_ReadOut_ITime_ms(int32_t reference, int32_t milliseconds)
{
    return answer("ARC_set_ReadOut_ITime_ms", reference, milliseconds);
}

KX_API int32_t ARC_get_ReadOut_ITime_ms(int32_t reference) { return answer("ARC_get_ReadOut_ITime_ms", reference); }

KX_API int32_t ARC_set_Det_NumAvgRead(int32_t reference, int32_t count)
{
    return answer("ARC_set_Det_NumAvgRead", reference, count);
}

KX_API int32_t ARC_get_Det_NumAvgRead(int32_t reference) { return answer("ARC_get_Det_NumAvgRead", reference); }

KX_API int32_t ARC_set_Det_BiPolar(int32_t reference, int32_t detector)
{
    return answer("ARC_set_Det_BiPolar", reference, detector);
}

KX_API int32_t ARC_set_Det_UniPolar(int32_t reference, int32_t detector)
{
    return answer("ARC_set_Det_UniPolar", reference, detector);
}

KX_API int32_t ARC_set_Det_Type(int32_t reference, int32_t detector, int32_t type)
{
    return answer("ARC_set_Det_Type", reference, detector, type);
}

KX_API int32_t ARC_get_Det_Type(int32_t reference, int32_t detector, int32_t* type)
{
    *type = outInt("ARC_get_Det_Type");
    return answer("ARC_get_Det_Type", reference, detector);
}

KX_API int32_t ARC_get_Det_BiPolar(int32_t reference, int32_t detector)
{
    return answer("ARC_get_Det_BiPolar", reference, detector);
}

}  // extern "C"

// The names the layer binds but never calls: present, recorded if called
// at all (which would be a fault of the layer). Variants of the double leave
// some out: RECDOUBLE_WITHOUT_OPTIONAL_NAMES drops the optional ones, and a
// name can be renamed away with a compile definition (name=name_left_out).
#define RECDOUBLE_UNCALLED(name)                                                                                       \
    extern "C" KX_API int32_t name(void) { return answer("uncalled " #name); }
// Expands to nothing, as these functions are defined above with their real parameters and a second
// definition would clash.
#define RECDOUBLE_CALLED_REQUIRED(name)
#define RECDOUBLE_CALLED_OPTIONAL(name)
#define RECDOUBLE_UNCALLED_REQUIRED(name) RECDOUBLE_UNCALLED(name)
#ifdef RECDOUBLE_WITHOUT_OPTIONAL_NAMES
#define RECDOUBLE_UNCALLED_OPTIONAL(name)
#else
#define RECDOUBLE_UNCALLED_OPTIONAL(name) RECDOUBLE_UNCALLED(name)
#endif
// Pastes use and need into the name of one of the four macros above: an entry (X, REQUIRED,
// UNCALLED) becomes RECDOUBLE_UNCALLED_REQUIRED(X), which defines X and logs "uncalled X()".
#define ARC_NAME(name, need, use) RECDOUBLE_##use##_##need(name)
#include "instrument/instrument_names.def"
#undef ARC_NAME
