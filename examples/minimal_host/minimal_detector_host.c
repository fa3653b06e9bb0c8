/* A minimal host of the detector layer: its version and the detectors that
 * sensorlink.ini beside the layer names. Exit 0 on success. */
#include <stdio.h>

#include "sensorlink.h"

int main(void)
{
    uint32_t version[4], count = 0, n;
    SPDVerOfDLL(0, &version[0], &version[1], &version[2], &version[3]);
    printf("sensorlink %u.%u.%u.%u\n", version[0], version[1], version[2], version[3]);
    if (GetDeviceCount(&count) != KXE_SUCCESS) return 1;
    for (n = 1; n <= count; ++n) {
        char name[256] = {0};
        uint32_t id = 0, deviceClass = 0;
        KxeErrorCode rc = GetDeviceID(name, &id, &deviceClass, n);
        if (rc != KXE_SUCCESS) {
            KxeErrorText text = KxeDescribeError(rc);
            printf("  %u: %d (%s: %s)\n", n, (int)rc, text.name, text.meaning);
        } else {
            printf("  %u: \"%s\" id 0x%X class %u\n", n, name, id, deviceClass);
        }
    }
    return 0;
}
