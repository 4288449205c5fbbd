// The run's journal: its settings from section "Journal" of the settings
// file, the journal object the card write uses, and what the write records
// and asks.
//
//   Enabled           1 (default); 0: no journal, the write is as it always was
//   ConnectionString  an ODBC connection string; empty (default): journal.db beside the program
//   AutoAdvance       0 (default); 1: the card number field steps on after each card issued
#pragma once

#include "issuing/CardFields.h"
#include "journal/CardJournal.h"

#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

struct TJournalConfig
{
    bool Enabled = true;
    QString ConnectionString;
    bool AutoAdvance = false;
};

// Loaded at start-up; the defaults until then.
extern TJournalConfig JournalConfig;
// The sector handed to the card library with the key file's key, when the
// key file has been loaded.
extern std::optional<int32_t> JournalSector;

inline constexpr const char *JournalFileName = "journal.db";

// The section's settings from value(key), the stored text of a key of
// "Journal" (empty when missing). Enabled and AutoAdvance are whole numbers
// as the settings store reads them; missing, empty or no number gives the
// default.
TJournalConfig JournalConfigFrom(const std::function<QString(const QString &key)> &value);
// Start-up: reads the section through the settings store, from
// "KelvoConfig.ini" like the reader settings.
void LoadJournalConfig();

// The configured connection string, or the embedded file in programDir.
QString JournalConnectionString(const TJournalConfig &config, const QString &programDir);

// The run's journal on JournalConfig and AppPath, made on first use (and
// again when they name another one); null when the journal is disabled.
TCardJournal *RunJournal();

// What the journal records of a card write: the packed card, the serial
// rf_card gave, the port, this station's host name and the login name.
TJournalCard JournalCardFor(
    const TCardData &card, const std::array<uint8_t, 4> &serial, int32_t port, std::optional<int32_t> sector);

// "卡号…已于…发给卡…，是否继续发卡？" with the card number as the field shows it,
// the holder's date in local time and its card serial.
QString DuplicateQuestion(const TJournalCard &card, const TJournalHolder &holder);

// The card number field after cardNumber ("00 01 03"); none after FF FF FF.
std::optional<QString> NextCardNumberText(int32_t cardNumber);

// Bytes as the window shows them: upper-case pairs separated by blanks.
QString HexByteText(const uint8_t *bytes, int count);
