// The compare database's import of the server's XML export, into an in-memory database made
// with the client's own statements.
#include "tools/fuzz/CompareInput.h"
#include "tools/fuzz/FuzzInput.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static QtUI::CompareDatabase& database = []() -> QtUI::CompareDatabase&
    {
        QtUI::CompareDatabase& made = corvane::fuzz::compareDatabase();
        if (!made.openEmpty() || !made.executeScript(made.statement(QStringLiteral("create_tables"))))
            std::abort();
        return made;
    }();
    database.importXml(QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<int>(size)));
    return 0;
}
