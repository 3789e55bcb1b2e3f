#include "qtuimodule/common/compare/CompareDatabase.h"

#include "qtuimodule/common/services/TextFiles.h"
#include "zu/XmlText.h"

#include <QDomDocument>
#include <QDomElement>
#include <QSqlDriver>
#include <QSqlError>
#include <QStringList>
#include <QtGlobal>
#include <climits>
#include <cmath>
#include <iostream>
#include <sqlite3.h>

// The statements live in a static library; naming the resource keeps its object
// file linked into every program that reads it.
static void initStatementsResource()
{
    Q_INIT_RESOURCE(statements);
}

namespace QtUI
{

namespace
{

const QString kNull = QStringLiteral("NULL");

// A decimal number from the compare data: an integer where it is one, else a
// finite real; false for anything else.
bool parseNumber(const QString& text, QVariant& number)
{
    bool ok = false;
    const qlonglong integer = text.toLongLong(&ok);
    if (ok)
    {
        number = integer;
        return true;
    }
    const double real = text.toDouble(&ok); // always the C locale
    if (!ok || !std::isfinite(real))
        return false;
    number = real;
    return true;
}

// An attribute as the import reads it: absent is a null text, present but
// empty is the empty text.
QString attribute(const QDomElement& element, const QString& name)
{
    if (!element.hasAttribute(name))
        return QString();
    const QString value = element.attribute(name);
    return value.isNull() ? QStringLiteral("") : value;
}

// The SQLite connection behind an open QSQLITE database; null when there is none.
sqlite3* sqliteHandle(const QSqlDatabase& db)
{
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3* const*>(handle.constData());
}

} // namespace

int SqlValues::intFromSql(const QString& text)
{
    if (text == kNull)
        return -1;
    return text.toInt(); // 0 when it is not a number
}

QString SqlValues::sqlRawValue(const QString& text)
{
    return text.isNull() ? kNull : text;
}

QVariant SqlValues::sqlQuoted(const QString& text)
{
    return text.isNull() ? QVariant(QVariant::String) : QVariant(text);
}

QVariant SqlValues::sqlInt(int value)
{
    return value == -1 ? QVariant(QVariant::Int) : QVariant(value);
}

QString SqlValues::sqlNumberOrZero(const QString& text)
{
    return text.isEmpty() ? QStringLiteral("0") : text;
}

QString SqlValues::sqlLikePattern(const QString& text)
{
    return QLatin1Char('%') + text + QLatin1Char('%');
}

QVariant SqlValues::sqlKey(const QString& key)
{
    if (key == kNull)
        return QVariant(QVariant::LongLong);
    bool ok = false;
    const qlonglong id = key.toLongLong(&ok);
    return ok ? QVariant(id) : QVariant(key);
}

CompareDatabase::CompareDatabase(const QString& connectionName, const Statements& sections)
    : name(connectionName), statements(sections),
      db(QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName))
{
}

CompareDatabase::~CompareDatabase()
{
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(name);
}

CompareDatabase::Statements CompareDatabase::parseStatements(const QString& text)
{
    Statements sections;
    int position = 0;
    for (;;)
    {
        const int open = text.indexOf(QLatin1Char('['), position);
        if (open < 0)
            break;
        const int close = text.indexOf(QLatin1Char(']'), open);
        if (close < 0)
            break;
        // The SQL starts after the "]" and the line feed ending the heading.
        const int start = close + 2;
        int end = text.indexOf(QLatin1Char('['), start);
        if (end < 0)
            end = text.size();
        QString sql = start < end ? text.mid(start, end - start) : QString();
        sections.insert(text.mid(open + 1, close - open - 1), sql.remove(QLatin1Char('\n')));
        position = close + 1;
    }
    return sections;
}

void CompareDatabase::registerStatementsResource()
{
    initStatementsResource();
}

bool CompareDatabase::readBuiltInStatements(QString& text)
{
    registerStatementsResource();
    return readTextFile(statementsResource(), text);
}

bool CompareDatabase::openEmpty()
{
    close();
    db.setDatabaseName(QStringLiteral(":memory:"));
    return db.open();
}

bool CompareDatabase::openImage(QByteArray& bytes)
{
    if (!openEmpty())
        return false;
    // A file last written in WAL mode says so in its header (bytes 18 and 19); an in-memory image
    // has no WAL beside it, so it is read as the rollback-journal file its pages already are. The
    // caller's bytes are marked so before they are shared: held alone, they are not copied.
    constexpr int walVersion = 2;
    if (bytes.size() >= 100 && bytes.at(18) == walVersion && bytes.at(19) == walVersion)
    {
        bytes[18] = 1;
        bytes[19] = 1;
    }
    heldImage = bytes;
    sqlite3* handle = sqliteHandle(db);
    // Read-only and never resized, SQLite reads the held bytes where they are and writes nothing
    // into them.
    auto* pages = reinterpret_cast<unsigned char*>(const_cast<char*>(heldImage.constData()));
    if (!handle || sqlite3_deserialize(handle, "main", pages, heldImage.size(), heldImage.size(),
                                       SQLITE_DESERIALIZE_READONLY) != SQLITE_OK)
    {
        close();
        return false;
    }
    return true;
}

QByteArray CompareDatabase::image()
{
    sqlite3* handle = sqliteHandle(db);
    sqlite3_int64 size = 0;
    unsigned char* pages = handle ? sqlite3_serialize(handle, "main", &size, 0) : nullptr;
    QByteArray bytes;
    if (pages && size <= INT_MAX)
        bytes = QByteArray(reinterpret_cast<const char*>(pages), static_cast<int>(size));
    sqlite3_free(pages);
    return bytes;
}

void CompareDatabase::close()
{
    db.close();
    heldImage.clear();
}

QString CompareDatabase::lastErrorText() const
{
    return db.lastError().text();
}

bool CompareDatabase::hasCompareTables()
{
    // SQLite opens any file lazily; preparing the lookups reads the schema and
    // so rejects a file that is no database or lacks a table or column.
    const QVariant noKey(QVariant::LongLong);
    return query(statement(QStringLiteral("results_by_test")), {noKey, sqlLikePattern(QString())})
               .isActive() &&
           query(statement(QStringLiteral("results_by_device")), {noKey}).isActive() &&
           query(statement(QStringLiteral("key_by_test_id")), {sqlQuoted(QString()), sqlInt(-1)})
               .isActive() &&
           query(statement(QStringLiteral("key_by_device_name")), {sqlQuoted(QString())}).isActive() &&
           query(statement(QStringLiteral("metric_by_test_key")), {noKey}).isActive();
}

bool CompareDatabase::execute(const QString& sql, const QVariantList& values)
{
    return query(sql, values).isActive();
}

bool CompareDatabase::executeScript(const QString& sql)
{
    const QStringList pieces = sql.split(QLatin1Char(';'));
    for (const QString& piece : pieces)
    {
        if (piece.trimmed().isEmpty())
            continue;
        if (!execute(piece + QLatin1Char(';')))
            return false;
    }
    return true;
}

QSqlQuery CompareDatabase::query(const QString& sql, const QVariantList& values)
{
    QSqlQuery result(db);
    result.setForwardOnly(true);
    if (sql.trimmed().isEmpty())
    {
        logError(QStringLiteral("[DatabaseManager] Cannot execute query: ") + sql +
                 QStringLiteral("empty statement"));
        return result;
    }
    bool ok = result.prepare(sql);
    if (ok)
    {
        for (const QVariant& value : values)
            result.addBindValue(value);
        ok = result.exec();
    }
    if (!ok)
    {
        logError(QStringLiteral("[DatabaseManager] Cannot execute query: ") + sql +
                 result.lastError().text());
        result.finish();
    }
    return result;
}

QString CompareDatabase::firstValue(const QString& section, const QVariantList& values, const QString& column)
{
    QSqlQuery found = query(statement(section), values);
    if (!found.next())
        return kNull;
    return found.value(column).toString();
}

QList<QSqlRecord> CompareDatabase::records(const QString& section, const QVariantList& values)
{
    QList<QSqlRecord> rows;
    QSqlQuery found = query(statement(section), values);
    while (found.next())
        rows.append(found.record());
    return rows;
}

QString CompareDatabase::getKeyByDeviceName(const QString& deviceName)
{
    return firstValue(QStringLiteral("key_by_device_name"), {sqlQuoted(deviceName)}, QStringLiteral("_id"));
}

QString CompareDatabase::getKeyByTestId(const QString& testId, const QString& subresult)
{
    QVariant number(QVariant::LongLong);
    if (subresult != kNull && !parseNumber(subresult, number))
        return kNull; // not a number: no test has it
    return firstValue(QStringLiteral("key_by_test_id"), {sqlQuoted(testId), number}, QStringLiteral("_id"));
}

QString CompareDatabase::getKeyByTestId(const QString& testId, int subresult)
{
    return firstValue(QStringLiteral("key_by_test_id"), {sqlQuoted(testId), sqlInt(subresult)},
                      QStringLiteral("_id"));
}

QString CompareDatabase::getMetricByTestKey(const QString& testKey)
{
    return firstValue(QStringLiteral("metric_by_test_key"), {sqlKey(testKey)}, QStringLiteral("metric"));
}

QString CompareDatabase::getMetric(const QString& testId, int subresult)
{
    return getMetricByTestKey(getKeyByTestId(testId, subresult));
}

QList<QSqlRecord> CompareDatabase::getResultsByDevice(const QString& deviceName)
{
    const QString key = getKeyByDeviceName(deviceName);
    if (key == kNull)
        return {};
    return records(QStringLiteral("results_by_device"), {sqlKey(key)});
}

QList<QSqlRecord> CompareDatabase::getResultsByTest(const QString& testId, int subresult,
                                                    const QString& nameFilter)
{
    const QString key = getKeyByTestId(testId, subresult);
    if (key == kNull)
        return {};
    return records(QStringLiteral("results_by_test"), {sqlKey(key), sqlLikePattern(nameFilter)});
}

void CompareDatabase::logRejected(const QString& section, const QString& reason)
{
    logError(QStringLiteral("[DatabaseManager] Cannot execute query: ") + statement(section) + reason);
}

bool CompareDatabase::importXml(const QString& xml)
{
    QDomDocument document;
    if (!parseXml(xml, document))
        return false;
    const QDomElement lists = document.documentElement().firstChildElement();
    const QDomElement testList = lists.firstChildElement();
    const QDomElement deviceList = testList.nextSiblingElement();

    // One statement per row as before; the transaction only spares a disk sync
    // per row, a failing row still fails alone.
    const bool inTransaction = db.transaction();
    insertTests(testList);
    insertDevices(deviceList);
    if (inTransaction && !db.commit())
        logError(QStringLiteral("[DatabaseManager] Cannot commit import: ") + db.lastError().text());
    return true;
}

bool CompareDatabase::parseXml(const QString& xml, QDomDocument& document)
{
    // Qt's DOM recurses once per level of nesting: a text too deep for it is refused first.
    QString parseError = QString::fromStdString(
        zu::xmlTextFault(xml.toStdString(), zu::XmlTextLimits::of(zu::XmlParser::standard)));
    if (!parseError.isEmpty() || !document.setContent(xml, false, &parseError))
    {
        logError(QStringLiteral("[DatabaseManager] : Error on parsing XML: ") + parseError);
        return false;
    }
    return true;
}

void CompareDatabase::insertTests(const QDomElement& testList)
{
    const QString insertTest = statement(QStringLiteral("insert_test"));
    for (QDomElement test = testList.firstChildElement(); !test.isNull(); test = test.nextSiblingElement())
    {
        QVariant subresult;
        const QString subresultText = sqlNumberOrZero(attribute(test, QStringLiteral("subresult_id")));
        if (!parseNumber(subresultText, subresult))
        {
            logRejected(QStringLiteral("insert_test"),
                        QStringLiteral("subresult_id is not a number: ") + subresultText);
            continue;
        }
        execute(insertTest, {sqlQuoted(attribute(test, QStringLiteral("string_id"))), subresult,
                             sqlQuoted(attribute(test, QStringLiteral("name"))),
                             sqlQuoted(attribute(test, QStringLiteral("metric")))});
    }
}

// Each device, then its results, which find it by its name.
void CompareDatabase::insertDevices(const QDomElement& deviceList)
{
    const QString insertDevice = statement(QStringLiteral("insert_device"));
    for (QDomElement device = deviceList.firstChildElement(); !device.isNull();
         device = device.nextSiblingElement())
    {
        const QString deviceName = attribute(device, QStringLiteral("name"));
        execute(insertDevice, {sqlQuoted(deviceName), sqlQuoted(attribute(device, QStringLiteral("os"))),
                               sqlQuoted(attribute(device, QStringLiteral("gpu"))),
                               sqlQuoted(attribute(device, QStringLiteral("architecture"))),
                               sqlQuoted(attribute(device, QStringLiteral("image")))});
        insertResults(device, getKeyByDeviceName(deviceName));
    }
}

void CompareDatabase::insertResults(const QDomElement& device, const QString& deviceKey)
{
    const QString insertResult = statement(QStringLiteral("insert_result"));
    for (QDomElement result = device.firstChildElement(); !result.isNull();
         result = result.nextSiblingElement())
    {
        const QString testKey =
            getKeyByTestId(attribute(result, QStringLiteral("test")),
                           sqlNumberOrZero(attribute(result, QStringLiteral("subresult_id"))));
        QVariantList values{sqlKey(deviceKey), sqlKey(testKey)};
        if (appendMeasures(result, values))
            execute(insertResult, values);
    }
}

// The score and frame rate of a result; false (logged) when one is present but no number.
bool CompareDatabase::appendMeasures(const QDomElement& result, QVariantList& values)
{
    for (const QString& name : {QStringLiteral("value"), QStringLiteral("fps")})
    {
        const QString text = attribute(result, name);
        QVariant number(QVariant::Double); // missing binds NULL
        if (!text.isNull() && !parseNumber(text, number))
        {
            logRejected(QStringLiteral("insert_result"), name + QStringLiteral(" is not a number: ") + text);
            return false;
        }
        values.append(number);
    }
    return true;
}

void CompareDatabase::logError(const QString& text)
{
    // One write per line keeps lines of the loader and the GUI thread whole.
    std::cerr << (text.toStdString() + '\n') << std::flush;
}

} // namespace QtUI
