// The driver manager's headers on Windows, which need the Windows types first.
// The names without A or W are the narrow functions, as with unixODBC,
// whatever Qt asks of the Windows headers.
#pragma once

#undef UNICODE
#undef _UNICODE

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>
