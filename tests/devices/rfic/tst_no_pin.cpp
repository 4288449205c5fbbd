// Without SetPin in the run, WriteManageCard writes nothing: it fails
// before it says a word to the reader. A program of its own, so that no
// earlier SetPin of the process can be in force.
#include "shared/ShareApi.h"
#include "tests/fixtures/EmulatorFixture.h"

#include <gtest/gtest.h>

namespace {

TEST(WriteManageCardWithoutPin, FailsAndLeavesCardAndLineAlone)
{
    emu::EmulatorFixture reader;
    reader.MapPort(0);
    const int32_t handle = rf_init(0, 115200);
    ASSERT_GT(handle, 0);
    unsigned char serial[4] {}, unitCode[3] { 1, 2, 0 }, identity[4] { 1, 2, 3, 4 };
    ASSERT_EQ(rf_card(handle, 0, serial) & 0xFFFF, 0);
    const auto card = reader.Card();
    ASSERT_TRUE(card);
    const auto bytes = reader.Bytes();

    EXPECT_NE(WriteManageCard(handle, unitCode, serial, 1, 1, 1, 1, identity, 1), 0);

    EXPECT_EQ(reader.Bytes(), bytes);
    EXPECT_EQ(reader.Card()->Memory(), card->Memory());
    rf_exit(handle);
}

} // namespace
