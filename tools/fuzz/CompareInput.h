#pragma once

#include "qtuimodule/common/compare/CompareDatabase.h"

#include <QCoreApplication>
#include <cstdlib>
#include <memory>

namespace corvane::fuzz
{

// The compare database of a target, with the client's own statements, made at the first call
// after the application object Qt's SQL driver needs. Nothing is open on it yet.
inline QtUI::CompareDatabase& compareDatabase()
{
    static int argc = 1;
    static char name[] = "fuzz_compare";
    static char* argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
    static const std::unique_ptr<QtUI::CompareDatabase> database = []
    {
        QString statements;
        if (!QtUI::CompareDatabase::readBuiltInStatements(statements))
            std::abort();
        return std::make_unique<QtUI::CompareDatabase>(QStringLiteral("fuzz"),
                                                       QtUI::CompareDatabase::parseStatements(statements));
    }();
    return *database;
}

} // namespace corvane::fuzz
