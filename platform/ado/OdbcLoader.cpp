#include "platform/ado/OdbcApi.h"

#include "platform/core/SysUtils.h"

#include <QLibrary>

const TOdbcApi *OdbcApi()
{
    // Loaded once, by the first caller, and kept for the rest of the run.
    static const TOdbcApi *const api = [] {
        // The program's folder from the system, not from QCoreApplication:
        // the journal also connects in programs that have none.
        // Never destroyed: the first caller may be a worker thread, and a
        // QLibrary belongs to the thread that made it; destroyed at exit it
        // would race with the end of that thread.
        static QLibrary *const module = new QLibrary(ProgramDirectory() + QStringLiteral("/" VARNEL_ODBC_MODULE));
        // Into the global scope, where a program linked with the driver
        // manager would have it, for the drivers that it loads.
        module->setLoadHints(QLibrary::ExportExternalSymbolsHint);
        using EntryFunction = const TOdbcApi *(*)();
        const auto entry = reinterpret_cast<EntryFunction>(module->resolve("varnel_odbc_api"));
        return entry ? entry() : nullptr;
    }();
    return api;
}
