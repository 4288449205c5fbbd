// DES through the library's exported functions, against published vectors.
#include "shared/ShareApi.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <string>

namespace {

using Block = std::array<unsigned char, 8>;

Block fromHex(const std::string &hex)
{
    Block b {};
    for (size_t i = 0; i < 8; ++i)
        b[i] = static_cast<unsigned char>(std::stoul(hex.substr(2 * i, 2), nullptr, 16));
    return b;
}

struct Vector
{
    const char *key;
    const char *plain;
    const char *cipher;
};

// FIPS 46 worked example, the NIST SP 800-17 variable plaintext and variable
// key tables (their key 0101010101010101 is a weak key), and a classic
// vector whose ciphertext is all zeros.
const Vector vectors[] = {
    { "133457799BBCDFF1", "0123456789ABCDEF", "85E813540F0AB405" },
    { "0101010101010101", "8000000000000000", "95F8A5E5DD31D900" },
    { "0101010101010101", "4000000000000000", "DD7F121CA5015619" },
    { "0101010101010101", "0000000000000001", "166B40B44ABA4BD6" },
    { "8001010101010101", "0000000000000000", "95A8D72813DAA94D" },
    { "4001010101010101", "0000000000000000", "0EEC1487DD8C26D5" },
    { "0E329232EA6D0D73", "8787878787878787", "0000000000000000" },
    // The first vector's key with every parity bit flipped: parity is ignored.
    { "123556789ABDDEF0", "0123456789ABCDEF", "85E813540F0AB405" },
};

class DesVector : public testing::TestWithParam<Vector>
{
};

TEST_P(DesVector, EncryptsAndDecrypts)
{
    Block key = fromHex(GetParam().key), plain = fromHex(GetParam().plain), cipher = fromHex(GetParam().cipher);
    Block out {};
    EXPECT_EQ(Des_Encrypt(out.data(), plain.data(), key.data()), 0);
    EXPECT_EQ(out, cipher);
    out.fill(0xA5);
    EXPECT_EQ(Des_Decrypt(out.data(), cipher.data(), key.data()), 0);
    EXPECT_EQ(out, plain);
}

INSTANTIATE_TEST_SUITE_P(
    Published, DesVector, testing::ValuesIn(vectors), [](const testing::TestParamInfo<Vector> &info) {
        return std::string("Key") + info.param.key + "_" + std::to_string(info.index);
    });

TEST(Des, WeakKeysAreAccepted)
{
    // All four weak keys; each makes encryption its own inverse.
    for (const char *weak : { "0101010101010101", "FEFEFEFEFEFEFEFE", "E0E0E0E0F1F1F1F1", "1F1F1F1F0E0E0E0E" }) {
        Block key = fromHex(weak), plain = fromHex("0123456789ABCDEF"), once {}, twice {};
        ASSERT_EQ(Des_Encrypt(once.data(), plain.data(), key.data()), 0) << weak;
        ASSERT_EQ(Des_Encrypt(twice.data(), once.data(), key.data()), 0) << weak;
        EXPECT_NE(once, plain) << weak;
        EXPECT_EQ(twice, plain) << weak;
    }
}

TEST(Des, DecryptInvertsEncryptForAnyBlockAndKey)
{
    std::mt19937 random(46);
    for (int n = 0; n < 200; ++n) {
        Block key, plain, cipher, back;
        for (auto &b : key)
            b = static_cast<unsigned char>(random());
        for (auto &b : plain)
            b = static_cast<unsigned char>(random());
        ASSERT_EQ(Des_Encrypt(cipher.data(), plain.data(), key.data()), 0);
        ASSERT_EQ(Des_Decrypt(back.data(), cipher.data(), key.data()), 0);
        ASSERT_EQ(back, plain);
    }
}

TEST(Des, InPlaceBlockWorks)
{
    // Callers may pass the same buffer for input and output.
    Block key = fromHex("133457799BBCDFF1"), block = fromHex("0123456789ABCDEF");
    ASSERT_EQ(Des_Encrypt(block.data(), block.data(), key.data()), 0);
    EXPECT_EQ(block, fromHex("85E813540F0AB405"));
}

TEST(Des, MissingBufferFails)
{
    Block key {}, in {}, out {};
    EXPECT_NE(Des_Encrypt(nullptr, in.data(), key.data()), 0);
    EXPECT_NE(Des_Decrypt(out.data(), nullptr, key.data()), 0);
    EXPECT_NE(Des_Decrypt(out.data(), in.data(), nullptr), 0);
}

} // namespace
