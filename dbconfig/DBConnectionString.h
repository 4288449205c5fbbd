// The OLE DB connection strings the settings dialog tries. The operator's
// texts go in as typed, blanks included; a text holding ';', a quote or
// blanks at either end is quoted (see QuoteConnectionValue), so that no text
// can end its own value and add or replace a key.
#pragma once

#include "platform/ado/OdbcTranslate.h"

#include <QString>

// Access file name with its database password.
QString AccessConnectionString(const QString &name, const QString &password);

// SQL Server with account and password: the first attempt.
QString SqlServerConnectionString(
    const QString &name, const QString &server, const QString &account, const QString &password);

// SQL Server with the operator's own login: the second attempt.
QString SqlServerIntegratedConnectionString(const QString &name, const QString &server);

// The message for a typed value that the database driver cannot be given as
// typed; field is the caption of the field it was typed in ("密码").
QString RefusedValueMessage(const QString &field, TOdbcRefusal reason, const QString &characters);
