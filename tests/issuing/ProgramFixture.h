// The main window as the program runs it, against the real reader and card
// libraries and the PN532 emulator on a pseudo-terminal: a program directory
// with the settings file, the installation's DES key, a customer key file
// made by the key-file maker and the reader library's port map, the start-up
// reads, and the window shown with every message box recorded.
#pragma once

#include "devices/rfic/CardLayout.h"
#include "issuing/Main.h"
#include "tests/fixtures/EmulatorFixture.h"

#include <QPointer>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

class QAbstractButton;

namespace e2e {

struct Box
{
    QString Text, Caption;
};

// The reader is on COM3; the port map sends every other port to a path with
// nothing behind it, so no test touches a real serial line.
inline constexpr int32_t ReaderPort = 2;
// The customer of the key file: sector 5, key digits 1 2 3 4 A F and the
// bytes 5A and C3, which make the card key 12 34 AF 5A C3 and the XOR of
// those five, 10.
extern const rfic::SectorPin CustomerPin;
extern const rfic::MifareKey CustomerCardKey;

class ProgramFixture : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Shows the window as start-up does; the boxes of the key file loading
    // stay recorded.
    TFrmMain *show();
    // Presses the button and returns how long the window was busy, in ms.
    qint64 press(QAbstractButton *button);
    // Shows the window and opens the port; fails the test unless it opened.
    TFrmMain *showOpen();

    // Lays a blank card with a fresh UID whose dump the checks then read.
    void placeBlankCard(const std::string &name);
    // The card's current dump; fails the test when it cannot be read.
    cardsim::MifareClassic1K card() const;
    cardsim::Block block(int n) const;

    // Takes the recorded boxes.
    std::vector<Box> takeBoxes();
    // The window shows exactly one box with this text and caption.
    void expectOneBox(const QString &text, const QString &caption);

    QString filePath(const char *name) const;

    std::unique_ptr<emu::EmulatorFixture> m_reader;
    std::string m_dump;
    QTemporaryDir m_dir;
    QPointer<TFrmMain> m_form;
    std::vector<Box> m_boxes;
};

// The management record that the card's record block must hold for these
// fields, byte by byte as docs/card-layout.md lays it out: kind 1, unit code
// and its branch byte, the card number big-endian, version, subsidiary code,
// function attribute, identity code, a reserved zero and the check byte over
// the record and the card's serial number.
cardsim::Block ExpectedRecord(const std::array<uint8_t, 2> &unit, uint32_t cardNo, uint8_t version, uint8_t subCode,
    uint8_t funcAttr, const std::array<uint8_t, 4> &identity, const cardsim::Uid &serial);

} // namespace e2e
