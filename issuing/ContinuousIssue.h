// Continuous issuing (连续发卡): the operator only lays cards on the reader
// and lifts them; each new card is written with the next card number and
// recorded, and the number steps on.
//
// The run is a loop on a thread of its own: it looks at the reader, and
// when a card it has not handled yet lies there, it issues that card once.
// A card left on the reader is handled once; it counts as laid again only
// after the reader saw no card (or another card). What the run does is a
// TContinuousState, handed to a listener after every change; a window shows
// it. The reader and the issue of a card are a TContinuousStation, so that
// the loop runs on a stand-in in a test.
#pragma once

#include <QString>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

// What lies on the reader.
struct TCardOnReader
{
    enum class TKind {
        None, // no card answered
        Card, // a MIFARE Classic card: Serial
        NotClassic, // a card of another kind
        ReaderFault, // the reader did not answer as it should (Message)
    };
    TKind Kind = TKind::None;
    std::array<uint8_t, 4> Serial {};
    QString Message;
};

// How the issue of one card ended.
struct TStationIssue
{
    enum class TResult {
        Written, // the card holds the number, the journal says so
        AlreadyIssued, // the journal holds the card under a number (Message names it); nothing written
        NumberTaken, // another card holds the number (Message); nothing written, the next is tried
        WriteFailed, // the write failed, the card is named in Message (lifted, not MIFARE Classic, …)
        WriteUnknown, // the write stopped after its first block: the card may hold the number (Message)
        WrittenUnrecorded, // the card holds the number, but the journal could not record it (Message)
        JournalLost, // the journal cannot record (Message); nothing written
        ReaderLost, // the reader did not answer (Message); the card may or may not be written
    };
    TResult Result = TResult::WriteFailed;
    QString Message;
};

class TContinuousStation
{
public:
    virtual ~TContinuousStation() = default;
    // Looks at the reader once.
    virtual TCardOnReader Look() = 0;
    // Issues the card of serial that lies on the reader with the number.
    virtual TStationIssue Issue(int32_t cardNumber, const std::array<uint8_t, 4> &serial) = 0;
    // Sounds the reader: ok is BeepOk, else BeepErr.
    virtual void Beep(bool ok) = 0;
};

struct TContinuousState
{
    int32_t NextNumber = 0;
    int Issued = 0; // cards written in this run
    std::optional<int32_t> LastNumber; // of the last card written
    QString LastSerial; // "DE AD BE EF"
    QString Message; // what happened last, as the operator reads it
    bool Error = false; // Message is about a card that was not issued
    bool Ended = false; // the run is over (EndReason says why, empty after 停止)
    QString EndReason;
};

class TContinuousIssue
{
public:
    using TListener = std::function<void(const TContinuousState &state)>;

    // How long the loop rests between two looks: at an empty reader only a
    // moment, so that a card laid is found within about one look; at a
    // reader holding a card it has handled, longer.
    static constexpr std::chrono::milliseconds EmptyPause { 1 };
    static constexpr std::chrono::milliseconds HeldPause { 50 };
    // Numbers held by other cards that one card passes over before the run
    // gives up on it.
    static constexpr int MaxSkipped = 1000;

    // Starts the run at firstNumber; listener is called on the run's thread
    // after every change, the last time with Ended.
    TContinuousIssue(std::shared_ptr<TContinuousStation> station, int32_t firstNumber, TListener listener);
    // Stops the run and waits for it: give a run that may be in a reader
    // or journal step time to end (Stop, then wait for Ended) first.
    ~TContinuousIssue();
    TContinuousIssue(const TContinuousIssue &) = delete;
    TContinuousIssue &operator=(const TContinuousIssue &) = delete;

    // Ends the run after the step under way; returns at once.
    void Stop();

private:
    void run();
    void publish();
    bool rest(std::chrono::milliseconds pause);
    void handle(const std::array<uint8_t, 4> &serial);
    void step();

    std::shared_ptr<TContinuousStation> m_station;
    TListener m_listener;
    TContinuousState m_state; // the run's thread's own
    bool m_endTold = false; // the run's thread's own
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false; // under m_mutex
    std::thread m_thread;
};

// What the run and its window show of a card serial: "DE AD BE EF".
QString SerialText(const std::array<uint8_t, 4> &serial);
