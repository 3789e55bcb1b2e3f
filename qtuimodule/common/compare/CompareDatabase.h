#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <QVariant>
#include <QVariantList>

class QDomDocument;
class QDomElement;

namespace QtUI
{

// How texts from the compare data and from the pages become SQL values and back.
// Keys travel as text: the "_id" in decimal, or "NULL" when no row was found.
struct SqlValues
{
    // "NULL" gives -1; any other text its decimal value (0 when it is not a number).
    static int intFromSql(const QString& text);
    // A null text gives "NULL", any other text (the empty one included) itself.
    static QString sqlRawValue(const QString& text);
    // A null text binds SQL NULL; any other text binds as text.
    static QVariant sqlQuoted(const QString& text);
    // -1 binds NULL; any other value the integer.
    static QVariant sqlInt(int value);
    // An empty or null text gives "0"; any other text itself.
    static QString sqlNumberOrZero(const QString& text);
    // "%" + text + "%": the filter keeps its LIKE wildcards.
    static QString sqlLikePattern(const QString& text);
    // A key binds NULL for "NULL" (so it matches no row), else its number.
    static QVariant sqlKey(const QString& key);
};

// One connection to the compare database with the statements it runs. The
// manager's GUI connection, its loader thread and the compare-data tool each
// use their own; the connection is removed from Qt's registry on destruction.
class CompareDatabase : public SqlValues
{
public:
    using Statements = QMap<QString, QString>;

    CompareDatabase(const QString& connectionName, const Statements& statements);
    ~CompareDatabase();
    CompareDatabase(const CompareDatabase&) = delete;
    CompareDatabase& operator=(const CompareDatabase&) = delete;

    // Sections of a statements text: "[name]" on a line of its own, then the
    // SQL up to the next "[", with every line feed removed.
    static Statements parseStatements(const QString& text);
    static QString statementsResource() { return QStringLiteral(":/statements.sql"); }
    // Links the compiled-in ":/statements.sql" into the program; call before reading it.
    static void registerStatementsResource();
    // The compiled-in ":/statements.sql"; false when it cannot be read.
    static bool readBuiltInStatements(QString& text);

    const QString& connectionName() const { return name; }
    const Statements& allStatements() const { return statements; }
    void setStatements(const Statements& sections) { statements = sections; }
    QString statement(const QString& section) const { return statements.value(section); }

    bool isDriverValid() const { return db.isValid(); }
    void setHostName(const QString& host) { db.setHostName(host); }
    // The database lives in this process's memory: no file is opened by its name, so what the
    // lookups see is what the one read took (UserFiles.h) or what was built here.
    // An empty database, to build.
    bool openEmpty();
    // The bytes of a database file, read-only; they are shared, not copied, until the database is
    // closed. A file last written in WAL mode is marked in bytes as a rollback-journal file.
    bool openImage(QByteArray& bytes);
    // The open database as the bytes of its file; empty when there is none.
    QByteArray image();
    void close();
    QString lastErrorText() const;
    // True when every lookup statement runs against the file, i.e. it is an
    // SQLite database with the compare tables and columns.
    bool hasCompareTables();

    bool execute(const QString& sql, const QVariantList& values = {});
    bool executeScript(const QString& sql);
    QSqlQuery query(const QString& sql, const QVariantList& values = {});

    QString getKeyByDeviceName(const QString& deviceName);
    QString getKeyByTestId(const QString& testId, const QString& subresult);
    QString getKeyByTestId(const QString& testId, int subresult);
    QString getMetricByTestKey(const QString& testKey);
    QString getMetric(const QString& testId, int subresult);
    QList<QSqlRecord> getResultsByDevice(const QString& deviceName);
    QList<QSqlRecord> getResultsByTest(const QString& testId, int subresult, const QString& nameFilter);

    // Fills fresh tables from the XML export, one statement per row; a row that
    // fails is logged and skipped. False (logged) only when the XML does not parse.
    bool importXml(const QString& xml);

    // Failure lines of the compare database go to the error stream.
    static void logError(const QString& text);

private:
    QString firstValue(const QString& section, const QVariantList& values, const QString& column);
    QList<QSqlRecord> records(const QString& section, const QVariantList& values);
    void logRejected(const QString& section, const QString& reason);

    // The steps of importXml, in order.
    static bool parseXml(const QString& xml, QDomDocument& document);
    void insertTests(const QDomElement& testList);
    void insertDevices(const QDomElement& deviceList);
    void insertResults(const QDomElement& device, const QString& deviceKey);
    bool appendMeasures(const QDomElement& result, QVariantList& values);

    QString name;
    Statements statements;
    QSqlDatabase db;
    QByteArray heldImage;
};

} // namespace QtUI
