// A MIFARE Classic 1K card as the issuing logic sees it through a reader,
// small enough to reason about: per-sector key A authentication, a failed
// authentication leaving the card unselected, key A reading as zeros, and
// a lift that can come before any exchange. A lifted write either does not
// reach the card or reaches it whole with its answer lost.
#pragma once

#include "devices/rfic/CardIssue.h"

#include <array>

class ModelCard final : public rfic::CardAccess
{
public:
    enum class LiftMode { BeforeExchange, AnswerLost };

    explicit ModelCard(const rfic::CardSerial &uid);

    bool Reselect(rfic::CardSerial &serial) override;
    bool AuthenticateKeyA(int block, const rfic::MifareKey &key) override;
    bool Read(int block, rfic::CardBlock &data) override;
    bool Write(int block, const rfic::CardBlock &data) override;

    // The card leaves the reader after `exchanges` more exchanges.
    void LiftAfter(int exchanges, LiftMode mode);
    // The card lies on the reader again, unselected.
    void LayBack();

    void SetSectorKeyA(int sector, const rfic::MifareKey &key);
    rfic::MifareKey SectorKeyA(int sector) const;
    const rfic::CardBlock &Block(int block) const { return m_blocks[block]; }
    int Exchanges() const { return m_exchanges; }
    int Writes() const { return m_writes; }
    int Reads() const { return m_reads; }

private:
    bool exchange(bool &applies);
    bool mayAccess(int block) const;

    std::array<rfic::CardBlock, 64> m_blocks {};
    bool m_present = true;
    bool m_selected = false;
    int m_authSector = -1;
    int m_liftIn = -1;
    LiftMode m_liftMode = LiftMode::BeforeExchange;
    int m_exchanges = 0;
    int m_writes = 0;
    int m_reads = 0;
};
