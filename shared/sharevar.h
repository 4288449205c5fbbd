// The state shared by the windows and the reader search worker: one
// instance per process, from start to exit.
#pragma once

#include <QString>

#include <array>
#include <atomic>
#include <cstdint>

// The reader settings and the open reader. CommPort and ReaderHandle are
// written by the search worker while the search dialog reads them, so each
// is a whole-value atomic.
struct TICReaderInfo_str
{
    int32_t ReaderType = 0;
    std::atomic<int32_t> CommPort { 0 }; // 0 is COM1
    std::atomic<int32_t> ReaderHandle { 0 }; // > 0: a reader is open
    int32_t Baud = 0;
    QString CardType;
};

// The database settings of the settings dialog.
struct TSystemConfig
{
    QString ConnectionString;
    int32_t DBType = 0;
    QString PersistSecurityInfo;
    QString DataSource;
    QString UserID;
    QString Password;
    QString Server;
    int32_t TimeOut = 0;
};

// Handle of a thread of the thread layer; 0 is none.
using THandle = intptr_t;

extern QString AppPath; // directory of the program file, no trailing '/' (but "/" itself)
extern QString ActiveIniFile; // the key file once loaded, else empty
extern TICReaderInfo_str ReaderInfo;
extern int32_t BeepOk;
extern int32_t BeepErr;
extern TSystemConfig SystemConfig;
extern std::array<uint8_t, 8> DesKey; // the installation's key, loaded at start
extern THandle SearchThreadHandle;
extern uint32_t SearchThreadCode;
