// The stand-in DES of the window tests: the block XOR the key.
#include "FakeDevices.h"

#include "shared/ShareApi.h"

extern "C" {

int32_t Des_Encrypt(unsigned char *out, unsigned char *in, unsigned char *key)
{
    for (int i = 0; i < 8; ++i)
        out[i] = in[i] ^ key[i];
    return 0;
}

int32_t Des_Decrypt(unsigned char *out, unsigned char *in, unsigned char *key)
{
    return Des_Encrypt(out, in, key);
}
}
