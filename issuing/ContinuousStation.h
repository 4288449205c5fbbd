// The continuous run's station on the open reader and the run's journal:
// it looks at the reader with rf_card, tells a card the journal holds
// already, and issues a card through TCardIssuing, the same sequence as the
// main window's 写卡, answering every question of the journal with no.
#pragma once

#include "issuing/CardIssuing.h"
#include "issuing/ContinuousIssue.h"

#include <array>
#include <atomic>
#include <optional>

class TBoundedJournal;

class TReaderStation : public TContinuousStation
{
public:
    // devices: the reader's and the card's functions, which outlive the
    // station. card: the main window's fields, packed; its number is each
    // card's. journal: the run's journal, used by the run's thread alone
    // while the run lasts.
    TReaderStation(TDeviceApi &devices, const TIssueRequest &card, TBoundedJournal *journal);

    TCardOnReader Look() override;
    TStationIssue Issue(int32_t cardNumber, const std::array<uint8_t, 4> &serial) override;
    void Beep(bool ok) override;

    // Looks in a row that the reader answers with a fault before the run
    // gives up on it; a card moving through the field garbles a few.
    static constexpr int FaultsInARow = 20;

    // Whether the run ended because the reader stopped answering: then its
    // port is to be closed and opened again. From any thread.
    bool ReaderLost() const { return m_readerLost; }

private:
    TDeviceApi &m_devices;
    TIssueRequest m_request;
    TBoundedJournal *m_journal = nullptr;
    TCardIssuing m_issuing;
    int m_faults = 0;
    std::atomic<bool> m_readerLost { false };
    // The card the last look found and selected, until the reader is used
    // again: its issue need not search for it a second time.
    std::optional<std::array<uint8_t, 4>> m_selected;
};
