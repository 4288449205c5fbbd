#include "devices/rfic/Des.h"

#include <gcrypt.h>

#include <mutex>

namespace rfic {
namespace {

// A library must not take over libgcrypt's set-up when its host program has
// done it already; otherwise the version check is what initialises it.
void ensureGcryptReady()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (!gcry_control(GCRYCTL_INITIALIZATION_FINISHED_P)) {
            gcry_check_version(nullptr);
            gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
            gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
        }
    });
}

bool desBlock(bool encrypt, const DesBlock &key, const DesBlock &in, DesBlock &out)
{
    ensureGcryptReady();
    DesBlock result {};
    gcry_cipher_hd_t handle = nullptr;
    bool ok = gcry_cipher_open(&handle, GCRY_CIPHER_DES, GCRY_CIPHER_MODE_ECB, 0) == 0;
    // Weak and semi-weak keys are legal DES keys; libgcrypt refuses them
    // unless told otherwise, and even then reports them while using them.
    ok = ok && gcry_cipher_ctl(handle, GCRYCTL_SET_ALLOW_WEAK_KEY, nullptr, 1) == 0;
    if (ok) {
        const gcry_error_t err = gcry_cipher_setkey(handle, key.data(), key.size());
        ok = err == 0 || gcry_err_code(err) == GPG_ERR_WEAK_KEY;
    }
    if (ok) {
        ok = (encrypt ? gcry_cipher_encrypt(handle, result.data(), result.size(), in.data(), in.size())
                      : gcry_cipher_decrypt(handle, result.data(), result.size(), in.data(), in.size()))
            == 0;
    }
    gcry_cipher_close(handle);
    out = ok ? result : DesBlock {};
    return ok;
}

} // namespace

bool DesEncryptBlock(const DesBlock &key, const DesBlock &in, DesBlock &out)
{
    return desBlock(true, key, in, out);
}

bool DesDecryptBlock(const DesBlock &key, const DesBlock &in, DesBlock &out)
{
    return desBlock(false, key, in, out);
}

} // namespace rfic
