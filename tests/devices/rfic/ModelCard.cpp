#include "ModelCard.h"

ModelCard::ModelCard(const rfic::CardSerial &uid)
{
    for (int i = 0; i < 4; ++i)
        m_blocks[0][i] = uid[i];
    m_blocks[0][4] = static_cast<uint8_t>(uid[0] ^ uid[1] ^ uid[2] ^ uid[3]);
    for (int sector = 0; sector < 16; ++sector) {
        rfic::CardBlock &t = m_blocks[4 * sector + 3];
        t.fill(0xFF);
        t[6] = 0xFF;
        t[7] = 0x07;
        t[8] = 0x80;
        t[9] = 0x69;
    }
}

bool ModelCard::exchange(bool &applies)
{
    ++m_exchanges;
    applies = m_present;
    if (m_liftIn == 0) {
        m_present = false;
        m_selected = false;
        m_liftIn = -1;
        // In the lost-answer mode the card still takes this last exchange.
        return false;
    }
    if (m_liftIn > 0)
        --m_liftIn;
    return m_present;
}

bool ModelCard::Reselect(rfic::CardSerial &serial)
{
    bool applies = false;
    if (!exchange(applies) || !applies)
        return false;
    m_selected = true;
    m_authSector = -1;
    for (int i = 0; i < 4; ++i)
        serial[i] = m_blocks[0][i];
    return true;
}

bool ModelCard::AuthenticateKeyA(int block, const rfic::MifareKey &key)
{
    bool applies = false;
    const bool answered = exchange(applies);
    if (!answered || !m_selected)
        return false;
    if (key != SectorKeyA(block / 4) || !rfic::AccessBitsValid(m_blocks[4 * (block / 4) + 3])) {
        m_selected = false; // a failed authentication halts the card
        m_authSector = -1;
        return false;
    }
    m_authSector = block / 4;
    return true;
}

bool ModelCard::mayAccess(int block) const
{
    return m_selected && block >= 0 && block < 64 && block / 4 == m_authSector;
}

bool ModelCard::Read(int block, rfic::CardBlock &data)
{
    bool applies = false;
    if (!exchange(applies) || !mayAccess(block))
        return false;
    ++m_reads;
    data = m_blocks[block];
    if (block % 4 == 3) {
        for (int i = 0; i < 6; ++i)
            data[i] = 0;
    }
    return true;
}

bool ModelCard::Write(int block, const rfic::CardBlock &data)
{
    bool applies = false;
    const bool answered = exchange(applies);
    const bool lostAnswer = !answered && applies && m_liftMode == LiftMode::AnswerLost;
    if (!answered && !lostAnswer)
        return false;
    const bool allowed = block != 0 && block >= 0 && block < 64 && block / 4 == m_authSector;
    if (allowed) {
        m_blocks[block] = data;
        ++m_writes;
    }
    return answered && allowed;
}

void ModelCard::LiftAfter(int exchanges, LiftMode mode)
{
    m_liftIn = exchanges;
    m_liftMode = mode;
}

void ModelCard::LayBack()
{
    m_present = true;
    m_selected = false;
    m_authSector = -1;
    m_liftIn = -1;
}

void ModelCard::SetSectorKeyA(int sector, const rfic::MifareKey &key)
{
    for (int i = 0; i < 6; ++i)
        m_blocks[4 * sector + 3][i] = key[i];
}

rfic::MifareKey ModelCard::SectorKeyA(int sector) const
{
    rfic::MifareKey key {};
    for (int i = 0; i < 6; ++i)
        key[i] = m_blocks[4 * sector + 3][i];
    return key;
}
