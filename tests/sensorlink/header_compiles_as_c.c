/* The detector layer's header must be accepted by a C compiler: a host may be written in C. */
#include "sensorlink.h"

int sl_c_header_check(void)
{
    SPDVariableInfo info = {0};
    return (int)info.supported + SPD_VARIABLE_EXPOSURE_MS;
}
