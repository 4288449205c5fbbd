// What the main window and the windows it opens work on: the device
// functions, the reader settings and the open reader, and the journal's
// source: its settings and the journal they name. The program's is the process's own
// (ProcessContext); a test gives each window one of its own.
#pragma once

#include "journal/Journal.h"
#include "shared/DeviceApi.h"
#include "shared/sharevar.h"

// References only: what they name outlives every window given them.
struct TProgramContext
{
    TDeviceApi &Devices;
    // Read for the port to open, written with the handle once it is open.
    // The reader search dialog finds the port in the process's ReaderInfo,
    // whichever reader the window was given.
    TICReaderInfo_str &Reader;
    TJournalSource &Journal; // the journal's settings, and the journal they name
};

// The process's: ReaderInfo and RunJournalSource() (on JournalConfig), on devices.
TProgramContext ProcessContext(TDeviceApi &devices);
