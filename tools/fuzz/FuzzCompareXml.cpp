// The compare database's import of the server's XML export, into an in-memory database made
// with the client's own statements.
#include "qtuimodule/common/compare/CompareDatabase.h"
#include "tools/fuzz/FuzzInput.h"

#include <QCoreApplication>
#include <cstdlib>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_compare_xml";
    static char* argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
    static const std::unique_ptr<QtUI::CompareDatabase> database = []
    {
        QString statements;
        if (!QtUI::CompareDatabase::readBuiltInStatements(statements))
            std::abort();
        auto made = std::make_unique<QtUI::CompareDatabase>(
            QStringLiteral("fuzz"), QtUI::CompareDatabase::parseStatements(statements));
        if (!made->openEmpty() || !made->executeScript(made->statement(QStringLiteral("create_tables"))))
            std::abort();
        return made;
    }();
    database->importXml(QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<int>(size)));
    return 0;
}
