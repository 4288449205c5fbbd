// What the window says when the reader's port does not open, or stops
// answering.
#pragma once

#include <QString>

#include <cstdint>

// "打开通讯口失败！", and below it the cause where the reader library knows
// one that the operator can act on: the port in use by another program, or
// a device this login may not open. result is what rf_init returned.
QString PortOpenFailureText(int32_t result);

// After continuous issuing ended on a reader that stopped answering: the
// port was closed, and the operator is to open it again once the reader is
// back.
QString ReaderLostText();
