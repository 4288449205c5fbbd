// The driver manager's headers on POSIX systems (unixODBC).
#pragma once

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>
