// A management card written on an open reader and read back from the dump
// file in which the reader's emulator keeps the card, for the Windows tests
// of each kind of port.
#pragma once

#include "devices/rfic/CardLayout.h"
#include "shared/ShareApi.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>

// Writes a card of number with unitCode under the customer key of sector 3,
// closes the reader, then checks the record the card's dump holds.
inline void WriteAndCheckManagementCard(
    int32_t handle, const QString &dump, std::array<unsigned char, 3> unitCode, uint32_t number)
{
    unsigned char serial[4] = {};
    ASSERT_EQ(rf_card(handle, 0, serial) & 0xFFFF, 0);
    unsigned char key[6] = { 9, 8, 7, 6, 5, 4 };
    ASSERT_EQ(SetPin(3, 0x3C, 0xA7, key), 0);
    unsigned char identity[4] = { 0xA1, 0xB2, 0xC3, 0xD4 };
    ASSERT_EQ(WriteManageCard(handle, unitCode.data(), serial, int32_t(number), 0x01, 0xFF, 0xAA, identity, 1), 0);
    rf_exit(handle);

    // The reader's emulator saves the card after every change.
    QFile file(dump);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray memory = file.readAll();
    ASSERT_EQ(memory.size(), 1024);
    rfic::CardBlock block {};
    std::copy_n(memory.constData() + 16 * rfic::RecordBlock(3), 16, block.begin());
    rfic::CardSerial cardSerial {};
    std::copy_n(serial, 4, cardSerial.begin());
    const rfic::DecodedRecord decoded = rfic::DecodeRecord(block, cardSerial);
    EXPECT_TRUE(decoded.CheckOk);
    EXPECT_EQ(decoded.Record.CardNumber, number);
    EXPECT_EQ(decoded.Record.UnitCode[0], unitCode[0]);
    EXPECT_EQ(decoded.Record.UnitCode[1], unitCode[1]);
}
