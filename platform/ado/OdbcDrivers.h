// The names under which the driver manager has the Access and the SQL Server
// driver installed. OdbcDrivers_posix.cpp finds unixODBC's by their library
// files, OdbcDrivers_win32.cpp Windows' own by their names.
#pragma once

#include "platform/ado/OdbcApi.h"
#include "platform/ado/OdbcTranslate.h"

#include <QStringList>

TOdbcDriverNames InstalledOdbcDrivers(SQLHENV env);

// Windows' drivers among the installed names, newest first: "ODBC Driver N
// for SQL Server" with the highest N, else "SQL Server Native Client N", else
// "SQL Server"; "Microsoft Access Driver (*.mdb, *.accdb)", else "Microsoft
// Access Driver (*.mdb)". What is not installed keeps the usual Windows name.
TOdbcDriverNames WindowsDriverNames(const QStringList &installed);
