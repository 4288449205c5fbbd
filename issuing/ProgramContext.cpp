#include "issuing/ProgramContext.h"

TProgramContext ProcessContext(TDeviceApi &devices)
{
    return { devices, ReaderInfo, JournalConfig, RunJournalSource() };
}
