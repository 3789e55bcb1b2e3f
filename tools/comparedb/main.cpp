// comparedb: builds the compare database of the data bundle from the seed file,
// and optionally the XML export of the same data.
//
//   comparedb --seed compare_seed.json [--sqlite out.sqlite] [--xml out.xml]

#include "qtuimodule/common/compare/CompareDatabase.h"
#include "tools/comparedb/Seed.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>
#include <iostream>

namespace
{

void report(const QString& message)
{
    std::cerr << "comparedb: " << message.toStdString() << std::endl;
}

// An empty file counts as read; readSeed then refuses it as invalid JSON.
bool readFile(const QString& path, QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
    {
        // Both texts go into one arg() call, so a "%2" within the path is not taken for a place
        // marker.
        report(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
        return false;
    }
    bytes = file.readAll();
    return true;
}

// QSaveFile writes to a temporary file and puts it in place of path at commit. When a step before
// that fails, the temporary file is dropped and the earlier file stays as it was.
bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) < 0 || !file.commit())
    {
        report(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
        return false;
    }
    return true;
}

// Every device of the seed must answer with all of its results, so a row the
// import rejected fails the build instead of going unnoticed.
bool matchesSeed(QtUI::CompareDatabase& database, const comparedb::Seed& seed)
{
    for (const comparedb::SeedDevice& device : seed.devices)
    {
        // Only the number of results is compared, not their values: a device with three in the
        // seed and two in the database stops the build.
        const int found = database.getResultsByDevice(device.name).size();
        if (found != device.results.size())
        {
            report(QStringLiteral("device \"%1\" has %2 of its %3 results")
                       .arg(device.name)
                       .arg(found)
                       .arg(device.results.size()));
            return false;
        }
    }
    return true;
}

// Built in memory and written whole, so a failed run never leaves half a database in the bundle.
bool buildSqlite(const QString& path, const QString& xml, const comparedb::Seed& seed)
{
    QString text;
    if (!QtUI::CompareDatabase::readBuiltInStatements(text))
    {
        report(QStringLiteral("the statements resource is missing"));
        return false;
    }
    QtUI::CompareDatabase database(QStringLiteral("comparedb"), QtUI::CompareDatabase::parseStatements(text));
    if (!database.openEmpty())
    {
        report(QStringLiteral("cannot create the database: %1").arg(database.lastErrorText()));
        return false;
    }
    // The order matters: the import needs the tables, and the comparison needs the imported rows.
    // The first step to fail keeps the later ones from running.
    const bool built = database.executeScript(database.statement(QStringLiteral("create_tables"))) &&
                       database.importXml(xml) && matchesSeed(database, seed);
    const QByteArray bytes = built ? database.image() : QByteArray();
    // Empty bytes stand for both a failed step above and an image that came out empty; in either
    // case path is not touched.
    if (bytes.isEmpty())
    {
        report(QStringLiteral("building %1 failed").arg(path));
        return false;
    }
    return writeBytes(path, bytes);
}

} // namespace

// Exits with 2 when the needed options are not given, with 1 when reading, checking or writing
// fails, and with 0 once each requested output is written.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("comparedb"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Builds the compare database from its seed file."));
    parser.addHelpOption();
    const QCommandLineOption seedOption(QStringLiteral("seed"), QStringLiteral("Seed JSON file."),
                                        QStringLiteral("file"));
    const QCommandLineOption sqliteOption(QStringLiteral("sqlite"), QStringLiteral("SQLite file to write."),
                                          QStringLiteral("file"));
    const QCommandLineOption xmlOption(QStringLiteral("xml"), QStringLiteral("XML export to write."),
                                       QStringLiteral("file"));
    parser.addOptions({seedOption, sqliteOption, xmlOption});
    // Handles --help and unknown options itself by printing and ending the process, so the code
    // below sees only options it knows.
    parser.process(app);
    if (!parser.isSet(seedOption) || (!parser.isSet(sqliteOption) && !parser.isSet(xmlOption)))
    {
        report(QStringLiteral("give --seed and at least one of --sqlite and --xml"));
        return 2;
    }

    const QString seedPath = parser.value(seedOption);
    QByteArray json;
    if (!readFile(seedPath, json))
        return 1;
    comparedb::Seed seed;
    QString error;
    if (!comparedb::readSeed(json, seed, error))
    {
        report(seedPath + QStringLiteral(": ") + error);
        return 1;
    }

    // Made even when only --sqlite is given, because the database is filled by importing this
    // text; both outputs thus carry the same data.
    const QString xml = comparedb::exportXml(seed);
    if (parser.isSet(xmlOption) && !writeBytes(parser.value(xmlOption), xml.toUtf8()))
        return 1;
    // Runs after the XML is written, so a database that fails to build leaves the new XML file in
    // place although the exit status is 1.
    if (parser.isSet(sqliteOption) && !buildSqlite(parser.value(sqliteOption), xml, seed))
        return 1;
    return 0;
}
