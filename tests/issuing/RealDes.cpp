// The card library's own DES in the window tests that read key files made
// by the key-file maker.
#include "devices/rfic/Des.h"
#include "shared/ShareApi.h"

#include <algorithm>

extern "C" {

int32_t Des_Encrypt(unsigned char *out, unsigned char *in, unsigned char *key)
{
    rfic::DesBlock k {}, i {}, o {};
    std::copy(key, key + 8, k.begin());
    std::copy(in, in + 8, i.begin());
    rfic::DesEncryptBlock(k, i, o);
    std::copy(o.begin(), o.end(), out);
    return 0;
}

int32_t Des_Decrypt(unsigned char *out, unsigned char *in, unsigned char *key)
{
    rfic::DesBlock k {}, i {}, o {};
    std::copy(key, key + 8, k.begin());
    std::copy(in, in + 8, i.begin());
    rfic::DesDecryptBlock(k, i, o);
    std::copy(o.begin(), o.end(), out);
    return 0;
}
}
