/*
 * Binds the caller's devices to the process-wide reader and journal, copying none.
 */
#include "issuing/ProgramContext.h"

TProgramContext ProcessContext(TDeviceApi &devices)
{
    return { devices, ReaderInfo, RunJournalSource() };
}
