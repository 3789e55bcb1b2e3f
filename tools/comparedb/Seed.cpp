/*
 * Turns the seed JSON into a Seed, and a Seed into XML text. The tests are read before the
 * devices, because each result is looked up in the set of test keys gathered on the way. The small
 * readers take the path of the entry at hand, such as devices[0].results[2], and throw on the
 * first fault. readSeed catches that and answers with false and the message. The export walks the
 * filled structs in their order and checks nothing again.
 */
#include "tools/comparedb/Seed.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QLocale>
#include <QSet>
#include <QXmlStreamWriter>
#include <cmath>
#include <stdexcept>

namespace comparedb
{

namespace
{

// A type of its own, so that readSeed's catch takes the faults of the seed and lets other
// exceptions, such as a failed allocation, pass.
struct SeedError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// Does not return, so a caller can use the value it has just checked without an else branch.
[[noreturn]] void fail(const QString& where, const QString& what)
{
    throw SeedError((where + QStringLiteral(": ") + what).toStdString());
}

// An optional field may be absent, which gives a null string, or empty. Once present it must still
// be a string.
QString text(const QJsonObject& object, const char* key, const QString& where, bool required = true)
{
    const QJsonValue value = object.value(QLatin1String(key));
    // Undefined means that the key is absent. A JSON null is a value of another kind, so "os":
    // null fails at the next check.
    if (value.isUndefined() && !required)
        return QString();
    if (!value.isString() || (required && value.toString().isEmpty()))
        fail(where, QStringLiteral("\"%1\" must be a non-empty text").arg(QLatin1String(key)));
    return value.toString();
}

// The fallback stands in for an absent key only; a null or a quoted number such as "1" fails.
double number(const QJsonObject& object, const char* key, const QString& where, double fallback)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined())
        return fallback;
    if (!value.isDouble() || !std::isfinite(value.toDouble()))
        fail(where, QStringLiteral("\"%1\" must be a number").arg(QLatin1String(key)));
    return value.toDouble();
}

int subresult(const QJsonObject& object, const QString& where)
{
    const double value = number(object, "subresult_id", where, 0.0);
    // Each test refuses another kind: -1 is negative, 0.5 differs from its floor 0, and 1001 is
    // above the limit, while 1000 still passes. The cast to int below is therefore exact.
    if (value < 0 || value != std::floor(value) || value > 1000)
        fail(where, QStringLiteral("\"subresult_id\" must be a small whole number"));
    return static_cast<int>(value);
}

// An absent key fails like a value of the wrong kind; an empty array passes.
QJsonArray array(const QJsonObject& object, const char* key, const QString& where)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isArray())
        fail(where, QStringLiteral("\"%1\" must be an array").arg(QLatin1String(key)));
    return value.toArray();
}

// The index must lie within the list, and where must already name the entry, since no index is
// added to the message here.
QJsonObject element(const QJsonArray& list, int index, const QString& where)
{
    if (!list.at(index).isObject())
        fail(where, QStringLiteral("must be an object"));
    return list.at(index).toObject();
}

// "flow" with subresult 1 gives "flow#1". The number holds no '#', so the last '#' splits the key
// and two different pairs cannot share one, even when an id contains '#'.
QString testKey(const QString& stringId, int subresultId)
{
    return stringId + QLatin1Char('#') + QString::number(subresultId);
}

// Fills keys along with the tests; readDevices needs the complete set.
void readTests(const QJsonArray& list, Seed& seed, QSet<QString>& keys)
{
    for (int i = 0; i < list.size(); ++i)
    {
        const QString where = QStringLiteral("tests[%1]").arg(i);
        const QJsonObject object = element(list, i, where);
        SeedTest test;
        test.stringId = text(object, "string_id", where);
        test.subresultId = subresult(object, where);
        test.name = text(object, "name", where);
        test.metric = text(object, "metric", where);
        const QString key = testKey(test.stringId, test.subresultId);
        // The pair must be unique, not the id alone. Two tests "a" that both leave out
        // subresult_id become "a#0", and the second one fails.
        if (keys.contains(key))
            fail(where,
                 QStringLiteral("test %1 subresult %2 repeats").arg(test.stringId).arg(test.subresultId));
        keys.insert(key);
        seed.tests.append(test);
    }
}

SeedResult readResult(const QJsonObject& object, const QSet<QString>& testKeys, const QString& where)
{
    SeedResult result;
    result.test = text(object, "test", where);
    result.subresultId = subresult(object, where);
    // A result without subresult_id means subresult 0, so it fails when its test is listed with
    // subresult 1 only.
    if (!testKeys.contains(testKey(result.test, result.subresultId)))
        fail(where, QStringLiteral("no test %1 with subresult %2").arg(result.test).arg(result.subresultId));
    // Checked first because number() would quietly turn an absent value into its fallback; the 0.0
    // passed below is thus not used.
    if (!object.contains(QLatin1String("value")))
        fail(where, QStringLiteral("\"value\" is missing"));
    result.value = number(object, "value", where, 0.0);
    result.fps = number(object, "fps", where, -1.0);
    return result;
}

// The "results" array is required for each device, though it may be empty; os, gpu, architecture
// and image may be left out.
void readDevices(const QJsonArray& list, Seed& seed, const QSet<QString>& testKeys)
{
    QSet<QString> names;
    for (int i = 0; i < list.size(); ++i)
    {
        const QString where = QStringLiteral("devices[%1]").arg(i);
        const QJsonObject object = element(list, i, where);
        SeedDevice device;
        device.name = text(object, "name", where);
        device.os = text(object, "os", where, false);
        device.gpu = text(object, "gpu", where, false);
        device.architecture = text(object, "architecture", where, false);
        device.image = text(object, "image", where, false);
        // The client finds a device's results by its name: names must not repeat.
        if (names.contains(device.name))
            fail(where, QStringLiteral("device name \"%1\" repeats").arg(device.name));
        names.insert(device.name);
        const QJsonArray results = array(object, "results", where);
        for (int r = 0; r < results.size(); ++r)
        {
            const QString resultWhere = where + QStringLiteral(".results[%1]").arg(r);
            device.results.append(readResult(element(results, r, resultWhere), testKeys, resultWhere));
        }
        seed.devices.append(device);
    }
}

// Gives the fewest digits that read back as the same double, so 0.1 stays "0.1" instead of showing
// its binary tail. QString::number uses the C locale, which keeps the decimal point whatever the
// user's settings.
QString decimal(double value)
{
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

} // namespace

// On failure seed keeps what it held; on success error is left untouched.
bool readSeed(const QByteArray& json, Seed& seed, QString& error)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (document.isNull())
    {
        error = QStringLiteral("not valid JSON at offset %1: %2")
                    .arg(parseError.offset)
                    .arg(parseError.errorString());
        return false;
    }
    if (!document.isObject())
    {
        error = QStringLiteral("the seed must be a JSON object");
        return false;
    }
    try
    {
        // Filled apart from the caller's seed and copied over only once both lists have passed.
        Seed read;
        QSet<QString> testKeys;
        readTests(array(document.object(), "tests", QStringLiteral("seed")), read, testKeys);
        readDevices(array(document.object(), "devices", QStringLiteral("seed")), read, testKeys);
        seed = read;
        return true;
    }
    catch (const SeedError& failure)
    {
        error = QString::fromStdString(failure.what());
        return false;
    }
}

// The writer escapes the attribute values, so a name with '&' or '<' needs no care here. A field
// the seed left out is written as an empty attribute.
QString exportXml(const Seed& seed)
{
    QString xml;
    QXmlStreamWriter writer(&xml);
    writer.setAutoFormatting(true);
    writer.writeStartDocument();
    writer.writeStartElement(QStringLiteral("compare"));
    writer.writeStartElement(QStringLiteral("lists"));

    writer.writeStartElement(QStringLiteral("tests"));
    for (const SeedTest& test : seed.tests)
    {
        // An empty element closes itself and takes no writeEndElement, but its attributes must
        // follow before anything else is written.
        writer.writeEmptyElement(QStringLiteral("test"));
        writer.writeAttribute(QStringLiteral("string_id"), test.stringId);
        writer.writeAttribute(QStringLiteral("subresult_id"), QString::number(test.subresultId));
        writer.writeAttribute(QStringLiteral("name"), test.name);
        writer.writeAttribute(QStringLiteral("metric"), test.metric);
    }
    writer.writeEndElement();

    writer.writeStartElement(QStringLiteral("devices"));
    for (const SeedDevice& device : seed.devices)
    {
        writer.writeStartElement(QStringLiteral("device"));
        writer.writeAttribute(QStringLiteral("name"), device.name);
        writer.writeAttribute(QStringLiteral("os"), device.os);
        writer.writeAttribute(QStringLiteral("gpu"), device.gpu);
        writer.writeAttribute(QStringLiteral("architecture"), device.architecture);
        writer.writeAttribute(QStringLiteral("image"), device.image);
        for (const SeedResult& result : device.results)
        {
            writer.writeEmptyElement(QStringLiteral("result"));
            writer.writeAttribute(QStringLiteral("test"), result.test);
            writer.writeAttribute(QStringLiteral("subresult_id"), QString::number(result.subresultId));
            writer.writeAttribute(QStringLiteral("value"), decimal(result.value));
            writer.writeAttribute(QStringLiteral("fps"), decimal(result.fps));
        }
        writer.writeEndElement();
    }
    writer.writeEndElement();

    // Closes lists, then compare.
    writer.writeEndElement();
    writer.writeEndElement();
    writer.writeEndDocument();
    return xml;
}

} // namespace comparedb
