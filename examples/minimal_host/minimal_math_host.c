/* A minimal host of the math layer: names the device, multiplies a small
 * image by a constant, and shows how an error code reads. Exit 0 on success. */
#include <stdio.h>

#include "framecalc.h"

static int failed(const char* call, KxeErrorCode code)
{
    KxeErrorText text = KxeDescribeError(code);
    fprintf(stderr, "%s returned %d (%s: %s)\n", call, (int)code, text.name, text.meaning);
    return 1;
}

int main(void)
{
    char name[24];
    uint32_t id = 0, deviceClass = 0, handle = 0;
    uint32_t version[4];
    uint16_t samples[3] = {1, 2, 3};
    float product[3] = {0, 0, 0};
    KxdDataStruct source = {samples, 3, 1, KXD_U16, 1, 0, 0, 0, 0};
    KxdDataStruct result = {product, 3, 1, KXD_F32, 1, 0, 0, 0, 0};
    KxeErrorCode rc;

    if ((rc = GetDeviceID(name, &id, &deviceClass, 1)) != KXE_SUCCESS) return failed("GetDeviceID", rc);
    MathVerOfDLL(0, &version[0], &version[1], &version[2], &version[3]);
    printf("%s (0x%X, class %u), version %u.%u.%u.%u\n", name, id, deviceClass, version[0], version[1], version[2],
           version[3]);

    if ((rc = MathCreate(0, 0, &handle)) != KXE_SUCCESS) return failed("MathCreate", rc);
    /* A new instance has no process yet: the layer says so with 8005. */
    rc = MathProcessData(handle, &result);
    printf("before a process is set: %d (%s)\n", (int)rc, KxeDescribeError(rc).name);

    /* Operand 0 is borrowed: `source` and `samples` stay alive until the instance is deleted. */
    MathSetData(handle, KX_DATA_OPERAND0, &source);
    MathSetProcess(handle, KX_PROCESS_MULTIPLY_CONSTANT, 1);
    MathSetConstant(handle, KX_CONSTANT_A, 2.5);
    if ((rc = MathProcessData(handle, &result)) != KXE_SUCCESS) return failed("MathProcessData", rc);
    MathDelete(handle);
    printf("1 2 3 times 2.5: %g %g %g\n", product[0], product[1], product[2]);
    return product[0] == 2.5f && product[1] == 5.0f && product[2] == 7.5f ? 0 : 1;
}
