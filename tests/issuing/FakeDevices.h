// A recording stand-in for the reader and card libraries, which a test
// makes for itself and hands to the window or the card issue in their
// place: every call is kept with its arguments, and each result is what the
// test set. Its DES is the block XOR the key (FakeDesBlock).
#pragma once

#include "shared/DeviceApi.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

class FakeDevices : public TDeviceApi
{
public:
    struct Write
    {
        int32_t Handle;
        std::array<uint8_t, 3> UnitCode;
        std::array<uint8_t, 4> Serial;
        int32_t CardNo, Version, SubCode, FuncAttr;
        std::array<uint8_t, 4> PersonId;
        int32_t Flag;
    };
    struct Pin
    {
        int32_t Sector, Byte1, Byte2;
        std::array<uint8_t, 6> Key;
    };

    int32_t InitResult = 7;
    int32_t CardResult = 0;
    int32_t WriteResult = 0;
    std::array<uint8_t, 4> Serial { 0xDE, 0xAD, 0xBE, 0xEF };
    // ReadManageCard's answer (1: no record of ours) and the record it gives with 0.
    int32_t ReadResult = 1;
    std::array<uint8_t, 3> ReadUnitCode {};
    int32_t ReadCardNo = 0;
    int Reads = 0;
    // Run inside WriteManageCardGated once the gate let it write, on the
    // thread that called it: a fault
    // that strikes while the card is written.
    std::function<void()> DuringWrite;
    // Run at the start of rf_init and rf_card, on the thread that called
    // them: a reader slow to answer.
    std::function<void()> DuringInit, DuringCard;

    std::vector<std::pair<int32_t, int32_t>> Inits; // port, baud
    std::vector<int32_t> Exits;
    // Run at the end of rf_exit, Exits filled, on the thread that called it.
    std::function<void()> AfterExit;
    std::vector<int32_t> Cards; // handle
    std::vector<Write> Writes;
    int GatedWrites = 0; // calls of WriteManageCardGated, stopped or not
    std::vector<Pin> Pins;

    int32_t rf_init(int32_t port, int32_t baud) override;
    int32_t rf_exit(int32_t icdev) override;
    int32_t rf_beep(int32_t icdev, int32_t msec) override;
    int32_t rf_card(int32_t icdev, int32_t mode, unsigned char *snr) override;
    int32_t WriteManageCardGated(int32_t icdev, unsigned char *unitCode, unsigned char *snr, int32_t cardNo,
        int32_t version, int32_t subCode, int32_t funcAttr, unsigned char *pid, int32_t flag, int32_t (*gate)(void *),
        void *context) override;
    int32_t ReadManageCard(int32_t icdev, unsigned char *snr, unsigned char *unitCode, int32_t *cardNo) override;
    int32_t SetPin(int32_t sector, int32_t byte1, int32_t byte2, unsigned char *key6) override;
    int32_t Des_Decrypt(unsigned char *out, unsigned char *in, unsigned char *key) override;

private:
    // The write itself, recorded in Writes.
    int32_t write(int32_t icdev, unsigned char *unitCode, unsigned char *snr, int32_t cardNo, int32_t version,
        int32_t subCode, int32_t funcAttr, unsigned char *pid, int32_t flag);
};

// A card write held on the reader's thread until Released is set (at most
// 10 s, so that a fault cannot hang a test): fake.DuringWrite = hold.Hook().
struct HeldWrite
{
    std::atomic<bool> Writing { false };
    std::atomic<bool> Released { false };

    std::function<void()> Hook()
    {
        return [this] {
            Writing = true;
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!Released && std::chrono::steady_clock::now() < until)
                std::this_thread::yield();
        };
    }
};

// The stand-in DES: the block XOR the key, its own inverse.
std::array<uint8_t, 8> FakeDesBlock(const std::array<uint8_t, 8> &block, const std::array<uint8_t, 8> &key);
