/* The public headers must be accepted by a C compiler: a host may be written in C. */
#include "framecalc.h"
#include "sensorlink.h"

int kx_c_header_check(void)
{
    KxdDataStruct rec = {0};
    SPDVariableInfo info = {0};
    KxeErrorText text = KxeDescribeError(KXE_DOMAIN);
    return (int)rec.xSize + (int)info.supported + (text.name != 0);
}
