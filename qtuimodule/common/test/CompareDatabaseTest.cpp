/*
 * Checks the compare database from its SQL texts up to its answers. The plain tests take the
 * static helpers alone: splitting the built-in statements into sections, and turning texts and
 * numbers into SQL values. The fixture tests each open a new database, create the tables with the
 * built-in script, and mostly fill it from one small export through importXml. The counts, orders
 * and names they expect follow from that export, so a row changed there has to be followed through
 * the tests.
 */
#include "qtuimodule/common/compare/CompareDatabase.h"

#include <QDomDocument>
#include <QSet>
#include <QSqlRecord>
#include <gtest/gtest.h>
#include <memory>

using QtUI::CompareDatabase;

namespace
{

// A failed read is recorded with EXPECT and the parsing goes on, because gtest's ASSERT macros
// cannot be used in a function that returns a value.
CompareDatabase::Statements builtInStatements()
{
    QString text;
    EXPECT_TRUE(CompareDatabase::readBuiltInStatements(text));
    return CompareDatabase::parseStatements(text);
}

// Keeps the order of the records, so comparing the result with a list checks the sorting as well
// as the names.
QStringList names(const QList<QSqlRecord>& records)
{
    QStringList list;
    for (const QSqlRecord& record : records)
        list << record.value(QStringLiteral("name")).toString();
    return list;
}

// A fresh database built from a small export by the client's own import.
class CompareDatabaseTest : public ::testing::Test
{
protected:
    // gtest does not run the test body when an ASSERT fails here, so the tests can count on an
    // open database with its tables.
    void SetUp() override
    {
        database = std::make_unique<CompareDatabase>(QStringLiteral("compare-test"), builtInStatements());
        ASSERT_TRUE(database->openEmpty());
        ASSERT_TRUE(database->executeScript(database->statement(QStringLiteral("create_tables"))));
    }

    // A failing ASSERT leaves only this helper: the test is marked failed, but its later lines
    // still run.
    void import(const QString& xml) { ASSERT_TRUE(database->importXml(xml)); }

    // A statement that fails gives no row either and so answers -1, which cannot pass for a count
    // of 0.
    int count(const QString& sql)
    {
        QSqlQuery result = database->query(sql);
        return result.next() ? result.value(0).toInt() : -1;
    }

    std::unique_ptr<CompareDatabase> database;
};

// Good and bad rows side by side. Of the five tests, three can be stored: the second (flow, 0)
// repeats a key and "two" is no number. Of the ten results, two have no usable value, the empty
// one and "fast"; "ghost" names a test the list does not have. The device names carry apostrophes,
// an underscore and several forms of "50" for the filter cases.
const QString kExport = QStringLiteral(R"(<?xml version="1.0"?>
<export><lists>
  <tests>
    <test string_id="flow" subresult_id="0" name="Flow" metric="mpixel/sec"/>
    <test string_id="mine" name="Mining" metric="mhash/sec"/>
    <test string_id="o'brien" subresult_id="2" name="Quoted" metric="frames/sec"/>
    <test string_id="flow" subresult_id="0" name="Again" metric="other"/>
    <test string_id="bad" subresult_id="two" name="Bad" metric="x"/>
  </tests>
  <devices>
    <device name="Kestrel K50" os="A" gpu="B" architecture="C" image="/devices/k50.png">
      <result test="flow" subresult_id="0" value="40.5" fps="132"/>
      <result test="mine" value="900"/>
      <result test="o'brien" subresult_id="2" value="12" fps="12"/>
    </device>
    <device name="Kestrel K500 Duo" os="A" gpu="B" architecture="C" image="/devices/k500.png">
      <result test="flow" subresult_id="0" value="77.25" fps="250"/>
      <result test="ghost" subresult_id="0" value="1" fps="1"/>
      <result test="mine" subresult_id="0" value="" fps="1"/>
      <result test="mine" subresult_id="0" value="fast" fps="1"/>
    </device>
    <device name="O'Harrow Vela 2" os="A" gpu="B" architecture="C" image="/devices/vela.png">
      <result test="flow" subresult_id="0" value="60" fps="190"/>
    </device>
    <device name="Arvantis Lumen 50_S" os="A" gpu="B" architecture="C" image="">
      <result test="flow" subresult_id="0" value="20" fps="66"/>
    </device>
    <device name="Norvik NV-50ES" os="A" gpu="B" architecture="C" image="">
      <result test="flow" subresult_id="0" value="18" fps="60"/>
    </device>
  </devices>
</lists></export>)");

} // namespace

TEST(CompareStatementsTest, ResourceHoldsEverySectionAsOneLine)
{
    const CompareDatabase::Statements statements = builtInStatements();
    // A section missing from the resource gives an empty text here, so the first check catches it
    // too and prints its name.
    for (const char* section :
         {"create_tables", "results_by_test", "results_by_device", "all_devices", "metric_by_test_key",
          "key_by_test_id", "key_by_device_name", "insert_device", "insert_test", "insert_result"})
    {
        const QString sql = statements.value(QLatin1String(section));
        EXPECT_FALSE(sql.trimmed().isEmpty()) << section;
        EXPECT_FALSE(sql.contains(QLatin1Char('\n'))) << section;
    }
}

TEST(CompareStatementsTest, ParsesSectionsAsTheyStand)
{
    struct Case
    {
        const char* text;
        QMap<QString, QString> expected;
    };
    // The first case shows that line breaks are dropped without a space in their place: only the
    // tab before FROM keeps it apart from the 1. A continuation line in the resource therefore
    // needs white space of its own.
    const Case cases[] = {
        {"[a]\nSELECT 1\n\tFROM t\n[b]\nSELECT 2", {{"a", "SELECT 1\tFROM t"}, {"b", "SELECT 2"}}},
        // A later section of the same name replaces the earlier one.
        {"[a]\nOLD\n[a]\nNEW\n", {{"a", "NEW"}}},
        // A heading without "]" ends the parsing; earlier sections stay.
        {"[a]\nSELECT 1\n[broken\nSELECT 2", {{"a", "SELECT 1"}}},
        {"no sections at all", {}},
        {"[empty]", {{"empty", ""}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CompareDatabase::parseStatements(QString::fromUtf8(c.text)), c.expected) << c.text;
}

TEST(CompareSqlValuesTest, ConvertsTextsAndBindValues)
{
    // -1 is the integer form of NULL, and sqlInt below turns it back into a null value; a text
    // that is no number gives 0 instead.
    EXPECT_EQ(CompareDatabase::intFromSql(QStringLiteral("NULL")), -1);
    EXPECT_EQ(CompareDatabase::intFromSql(QStringLiteral("42")), 42);
    EXPECT_EQ(CompareDatabase::intFromSql(QStringLiteral("x")), 0);

    // A null QString means NULL, while an empty one stays an empty text; isNull tells them apart,
    // since QString's == takes them as equal.
    EXPECT_EQ(CompareDatabase::sqlRawValue(QString()), QStringLiteral("NULL"));
    EXPECT_TRUE(CompareDatabase::sqlRawValue(QStringLiteral("")).isEmpty());
    EXPECT_FALSE(CompareDatabase::sqlRawValue(QStringLiteral("")).isNull());
    EXPECT_EQ(CompareDatabase::sqlRawValue(QStringLiteral("3")), QStringLiteral("3"));

    EXPECT_TRUE(CompareDatabase::sqlQuoted(QString()).isNull());
    EXPECT_FALSE(CompareDatabase::sqlQuoted(QStringLiteral("")).isNull());
    // The apostrophe is not doubled: the value is meant for binding, not for pasting into a
    // statement.
    EXPECT_EQ(CompareDatabase::sqlQuoted(QStringLiteral("it's")).toString(), QStringLiteral("it's"));

    EXPECT_TRUE(CompareDatabase::sqlInt(-1).isNull());
    EXPECT_EQ(CompareDatabase::sqlInt(0), QVariant(0));

    EXPECT_EQ(CompareDatabase::sqlNumberOrZero(QString()), QStringLiteral("0"));
    EXPECT_EQ(CompareDatabase::sqlNumberOrZero(QStringLiteral("")), QStringLiteral("0"));
    EXPECT_EQ(CompareDatabase::sqlNumberOrZero(QStringLiteral("7")), QStringLiteral("7"));

    // The filter is put between two "%" with nothing escaped, so a "%" typed by the user remains a
    // wildcard.
    EXPECT_EQ(CompareDatabase::sqlLikePattern(QString()), QStringLiteral("%%"));
    EXPECT_EQ(CompareDatabase::sqlLikePattern(QStringLiteral("50%")), QStringLiteral("%50%%"));
}

TEST_F(CompareDatabaseTest, CreateTablesMakesTheTablesAndIndexes)
{
    QSet<QString> objects;
    // SQLite keeps names that start with "sqlite_" for its own objects, such as automatic indexes;
    // they are left out of the comparison.
    QSqlQuery schema =
        database->query(QStringLiteral("SELECT name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%'"));
    while (schema.next())
        objects.insert(schema.value(0).toString());
    // A set, because the query asks for no order.
    EXPECT_EQ(objects, (QSet<QString>{"test", "device", "result", "results_by_device", "results_by_test",
                                      "tests_by_id"}));
    EXPECT_TRUE(database->hasCompareTables());
}

TEST_F(CompareDatabaseTest, ImportKeepsGoodRowsAndRejectsBadOnes)
{
    import(kExport);
    // The repeated (flow, 0) and the non-numeric subresult are not stored.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM test")), 3);
    // The metric is that of the first (flow, 0) row, not the "other" of the repeated one: the
    // earlier row wins.
    EXPECT_EQ(database->getMetric(QStringLiteral("flow"), 0), QStringLiteral("mpixel/sec"));
    // A test without "subresult_id" is stored with 0.
    EXPECT_EQ(database->getMetric(QStringLiteral("mine"), 0), QStringLiteral("mhash/sec"));
    // The unknown test is kept with a NULL key; empty and non-numeric values are rejected.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM result WHERE test_id IS NULL")), 1);
    // Three results of the K50, two of the K500 Duo (flow and ghost) and one of each of the other
    // three devices: 3 + 2 + 3 = 8.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM result")), 8);
    // A missing "fps" is stored as NULL.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM result WHERE fps IS NULL")), 1);
    // Two rows are stored for this device, but the one without a test key does not come back.
    EXPECT_EQ(database->getResultsByDevice(QStringLiteral("Kestrel K500 Duo")).size(), 1);
}

TEST_F(CompareDatabaseTest, ApostrophesAreStoredAndFoundUnchanged)
{
    import(kExport);
    const QString key = database->getKeyByTestId(QStringLiteral("o'brien"), 2);
    EXPECT_NE(key, QStringLiteral("NULL"));
    // The subresult may be given as a number or as text; both forms must find the same row.
    EXPECT_EQ(database->getKeyByTestId(QStringLiteral("o'brien"), QStringLiteral("2")), key);
    EXPECT_EQ(database->getMetricByTestKey(key), QStringLiteral("frames/sec"));

    const QList<QSqlRecord> vela = database->getResultsByDevice(QStringLiteral("O'Harrow Vela 2"));
    ASSERT_EQ(vela.size(), 1);
    EXPECT_EQ(vela[0].value(QStringLiteral("string_id")).toString(), QStringLiteral("flow"));
    EXPECT_EQ(vela[0].value(QStringLiteral("score")).toDouble(), 60.0);

    // The lower-case filter also shows that an apostrophe in the pattern neither breaks the
    // statement nor hides the match.
    EXPECT_EQ(names(database->getResultsByTest(QStringLiteral("flow"), 0, QStringLiteral("o'h"))),
              QStringList{QStringLiteral("O'Harrow Vela 2")});
}

TEST_F(CompareDatabaseTest, ResultsByTestComeBestFirstWithTheirColumns)
{
    import(kExport);
    // A null filter becomes the pattern "%%", which matches every name. The scores then run 77.25,
    // 60, 40.5, 20, 18.
    const QList<QSqlRecord> rows = database->getResultsByTest(QStringLiteral("flow"), 0, QString());
    EXPECT_EQ(names(rows), (QStringList{"Kestrel K500 Duo", "O'Harrow Vela 2", "Kestrel K50",
                                        "Arvantis Lumen 50_S", "Norvik NV-50ES"}));
    ASSERT_FALSE(rows.isEmpty());
    const QSqlRecord& best = rows.first();
    for (const char* column : {"_id", "name", "image", "score", "fps", "metric"})
        EXPECT_TRUE(best.contains(QLatin1String(column))) << column;
    EXPECT_EQ(best.value(QStringLiteral("score")).toDouble(), 77.25);
    EXPECT_EQ(best.value(QStringLiteral("fps")).toDouble(), 250.0);
    EXPECT_EQ(best.value(QStringLiteral("metric")).toString(), QStringLiteral("mpixel/sec"));
    EXPECT_EQ(best.value(QStringLiteral("image")).toString(), QStringLiteral("/devices/k500.png"));
}

TEST_F(CompareDatabaseTest, FilterKeepsItsLikeWildcards)
{
    import(kExport);
    struct Case
    {
        const char* filter;
        QStringList expected;
    };
    // "50%" becomes "%50%%", which finds every name holding "50" and so leaves out only the Vela
    // 2. "50_S" finds "50ES" as well, but not "K500 Duo", where a space follows "500".
    const Case cases[] = {
        {"", {"Kestrel K500 Duo", "O'Harrow Vela 2", "Kestrel K50", "Arvantis Lumen 50_S", "Norvik NV-50ES"}},
        {"50%", {"Kestrel K500 Duo", "Kestrel K50", "Arvantis Lumen 50_S", "Norvik NV-50ES"}},
        {"k500", {"Kestrel K500 Duo"}},                      // ASCII letters match without regard to case
        {"50_S", {"Arvantis Lumen 50_S", "Norvik NV-50ES"}}, // "_" stands for any one character
        {"' OR 1=1 --", {}},
        {"nothing like it", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(names(database->getResultsByTest(QStringLiteral("flow"), 0, QString::fromUtf8(c.filter))),
                  c.expected)
            << c.filter;
}

TEST_F(CompareDatabaseTest, UnknownKeysGiveNullAndEmptyAnswers)
{
    import(kExport);
    // Stored directly with a null integer as its subresult, since the import gives 0 to a test
    // without one.
    ASSERT_TRUE(database->execute(database->statement(QStringLiteral("insert_test")),
                                  {QStringLiteral("nosub"), QVariant(QVariant::Int),
                                   QStringLiteral("No subresult"), QStringLiteral("fps")}));
    const QString null = QStringLiteral("NULL");
    // -1 binds NULL, which matches no row, not even one stored with a NULL subresult.
    EXPECT_EQ(database->getKeyByTestId(QStringLiteral("nosub"), -1), null);
    EXPECT_EQ(database->getKeyByTestId(QStringLiteral("nosub"), null), null);
    EXPECT_EQ(database->getMetric(QStringLiteral("nosub"), -1), null);
    // A row (flow, 0) exists, so this would find it if the text "zero" were read as 0, as
    // intFromSql does.
    EXPECT_EQ(database->getKeyByTestId(QStringLiteral("flow"), QStringLiteral("zero")), null);
    EXPECT_EQ(database->getKeyByTestId(QStringLiteral("ghost"), 0), null);
    EXPECT_EQ(database->getMetricByTestKey(null), null);
    EXPECT_EQ(database->getKeyByDeviceName(QStringLiteral("Nobody")), null);
    EXPECT_TRUE(database->getResultsByDevice(QStringLiteral("Nobody")).isEmpty());
    EXPECT_TRUE(database->getResultsByTest(QStringLiteral("ghost"), 0, QString()).isEmpty());
    // The test is known, but only with subresult 0.
    EXPECT_TRUE(database->getResultsByTest(QStringLiteral("flow"), 1, QString()).isEmpty());
}

TEST_F(CompareDatabaseTest, FailingStatementsAnswerFalse)
{
    EXPECT_FALSE(database->execute(QStringLiteral("SELECT nothing FROM nowhere")));
    EXPECT_FALSE(database->query(QString()).isActive());
    EXPECT_FALSE(database->execute(database->statement(QStringLiteral("no_such_section"))));
    // A script stops at its first failing statement.
    EXPECT_FALSE(
        database->executeScript(QStringLiteral("CREATE TABLE a (x);CREATE TABLE a (x);CREATE TABLE b (x);")));
    // The second CREATE TABLE a fails because the table is there already, so b is never reached.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name = 'b'")), 0);
}

// Qt's DOM recurses once per level: a text nested deeper than it may is refused before it parses.
TEST_F(CompareDatabaseTest, XmlNestedTooDeepIsRefusedSayingSo)
{
    // The elements are left unclosed, so a full parse would fail too; the message below shows that
    // the depth is what refused the text.
    QString deep = QStringLiteral("<export>");
    for (int i = 0; i < 100000; ++i)
        deep += QStringLiteral("<g>");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(database->importXml(deep));
    // "<export>" is level 1 and takes 8 bytes, and 255 "<g>" of 3 bytes fill levels 2 to 256. The
    // next one, at byte 8 + 255 * 3 = 773, is the first too deep.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[DatabaseManager] : Error on parsing XML: the XML text nests "
              "elements deeper than 256 levels at byte 773\n");
}

TEST_F(CompareDatabaseTest, XmlThatDoesNotParseIsRefusedWithTheParsersMessageAlone)
{
    for (const QString& xml : {QStringLiteral("<export><lists><tests>"), QString()})
    {
        QString parserMessage;
        // The expected text comes from the same parser, so the test does not depend on the wording
        // of the Qt in use.
        ASSERT_FALSE(QDomDocument().setContent(xml, false, &parserMessage));
        testing::internal::CaptureStderr();
        EXPECT_FALSE(database->importXml(xml));
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "[DatabaseManager] : Error on parsing XML: " + parserMessage.toStdString() + "\n");
    }
    // A refused text leaves the tables as they were, here empty.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM test")), 0);
}
