#include "qtuimodule/common/services/SettingsText.h"

#include "qtuimodule/common/test/UserFilesSupport.h"

#include <QDateTime>
#include <QRect>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>
#include <QVariantList>
#include <gtest/gtest.h>
#include <random>

using QtUI::SettingsValue;
using QtUI::SettingsValues;
namespace SettingsText = QtUI::SettingsText;
using namespace userfiles;

namespace
{

// QSettings writes and reads the reference files, each under a name of its own: it keeps what it
// read of a path while the file's size and time stay.
class SettingsTextTest : public ::testing::Test
{
protected:
    QString newFile() { return folder.filePath(QStringLiteral("reference-%1.conf").arg(++files)); }

    // What QSettings writes for the values, as a new file does.
    QByteArray writtenByQt(const QVariantMap& values)
    {
        const QString path = newFile();
        {
            QSettings qt(path, QSettings::IniFormat);
            for (auto value = values.cbegin(); value != values.cend(); ++value)
                qt.setValue(value.key(), value.value());
        }
        return bytesOf(path);
    }

    // What QSettings reads from the text; empty with ok false when it tells of an error.
    QVariantMap readByQt(const QByteArray& text, bool* ok = nullptr)
    {
        const QString path = newFile();
        writeBytes(path, text);
        const QSettings qt(path, QSettings::IniFormat);
        QVariantMap values;
        for (const QString& key : qt.allKeys())
            values.insert(key, qt.value(key));
        if (ok)
            *ok = qt.status() == QSettings::NoError;
        return values;
    }

    static SettingsValues given(const QVariantMap& values)
    {
        SettingsValues given;
        for (auto value = values.cbegin(); value != values.cend(); ++value)
            given.insert(value.key(), {value.value(), QByteArray()});
        return given;
    }

    static QVariantMap plain(const SettingsValues& values)
    {
        QVariantMap plain;
        for (auto value = values.cbegin(); value != values.cend(); ++value)
            plain.insert(value.key(), value->value);
        return plain;
    }

    QTemporaryDir folder{QDir::homePath() + QStringLiteral("/settings-text-XXXXXX")};
    int files = 0;
};

// Every kind of value this program stores, and what their text must survive: escapes, quotes,
// separators, spaces, a NUL, characters past ASCII, an "@" of QSettings' own, lists, groups.
const QVariantMap kEveryKind{
    {"lastSynced", "2024-05-01T10:00:00"},
    {"eula", QByteArray("0de1c02086f3ec109d59c8ada7d28b39")},
    {"bytes", QByteArray("\0\x01\x1f\x7f\x80\xff\n\r\t;=,\"\\ 1a", 17)},
    {"text", QString::fromUtf8("line\nnext\ttab \"quoted\" ;semi, comma = \\ h\xc3\xa9 \xe2\x82\xac \x01"
                               "ab \a\b\f\v?'")},
    {"spaces", "  around  "},
    {"trailing", "end "},
    {"empty", QString("")},
    {"null", QString()},
    {"nul", QString::fromUtf8("before\0"
                              "1a after",
                              15)},
    {"at", "@ByteArray(not bytes)"},
    {"atAt", "@@two"},
    {"atAlone", "@"},
    {"numberText", "007"},
    {"list", QStringList{"a", "b c", "d,e", " x ", "@f", ""}},
    {"listOfOne", QStringList{"single"}},
    {"listOfNone", QStringList{}},
    {"listOfValues", QVariantList{QByteArray("b\xff"), QString("s"), QVariant()}},
    {"invalid", QVariant()},
    {"group/key with space", "grouped"},
    {"group/deeper/still", "nested"},
    {"group-b/key", "a group that sorts before \"group\" by its key"},
    {"General/named", "the group named General"},
    {QString::fromUtf8("gr\xc3\xbcn/k\xc3\xa9y \xe2\x82\xac;=\"%"), "escaped names"},
    {"Upper", "before lower case"},
    {"lower", "after upper case"},
    {"long", QString(3000, QLatin1Char('x'))},
};

// The text QSettings writes for every kind is the text laid out here, byte for byte, and each
// reads the other's text as the values given.
TEST_F(SettingsTextTest, QtsTextAndOursAreTheSameAndReadBothWays)
{
    const QByteArray qtText = writtenByQt(kEveryKind);
    QByteArray ourText;
    ASSERT_TRUE(SettingsText::layOut(given(kEveryKind), ourText));
    EXPECT_EQ(ourText.toStdString(), qtText.toStdString());

    SettingsValues ours;
    ASSERT_TRUE(SettingsText::parse(qtText, ours)) << qtText.toStdString();
    const QVariantMap qt = readByQt(ourText);
    ASSERT_EQ(ours.keys(), qt.keys());
    for (const QString& key : qt.keys())
    {
        EXPECT_FALSE(ours[key].isKept()) << key.toStdString();
        EXPECT_EQ(ours[key].value, qt[key]) << key.toStdString();
        EXPECT_EQ(ours[key].value.userType(), qt[key].userType()) << key.toStdString();
    }
}

// Values of kinds this program never stores, as another program of Qt's may have left them: kept
// as they are, never read, and written back unchanged beside a value stored later.
TEST_F(SettingsTextTest, AKindThisProgramNeverStoresIsKeptAsItIs)
{
    const QVariantMap others{
        {"geometry", QRect(1, 2, 30, 40)},
        {"when", QDateTime(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC)},
        {"address", QUrl("https://a.example/x")},
        {"mixed", QVariantList{QRect(0, 0, 1, 1), QString("s")}},
    };
    const QByteArray text = writtenByQt(others);
    SettingsValues values;
    ASSERT_TRUE(SettingsText::parse(text, values)) << text.toStdString();
    for (const QString& key : others.keys())
    {
        EXPECT_TRUE(values[key].isKept()) << key.toStdString();
        EXPECT_FALSE(values[key].value.isValid()) << key.toStdString();
    }
    QByteArray same;
    ASSERT_TRUE(SettingsText::layOut(values, same));
    EXPECT_EQ(same.toStdString(), text.toStdString());

    values.insert("lastSynced", {QString("2024-06-01"), QByteArray()});
    QByteArray added;
    ASSERT_TRUE(SettingsText::layOut(values, added));
    QVariantMap expected = others;
    expected.insert("lastSynced", "2024-06-01");
    EXPECT_EQ(readByQt(added), readByQt(writtenByQt(expected)));
}

TEST_F(SettingsTextTest, AValueOfAnotherKindIsNotLaidOut)
{
    for (const QVariant& value :
         {QVariant(42), QVariant(true), QVariant(QRect(1, 2, 3, 4)), QVariant(QVariantList{QVariant(1)}),
          QVariant(QVariantList{QVariant(1), "s"})})
    {
        QByteArray text;
        EXPECT_FALSE(SettingsText::layOut({{"key", {value, QByteArray()}}}, text)) << value.typeName();
    }
}

// Text QSettings did not write but reads as meant: read here as QSettings reads it.
TEST_F(SettingsTextTest, HandWrittenTextIsReadAsQtReadsIt)
{
    const std::pair<const char*, QByteArray> texts[] = {
        {"no general header", "serverUrl=https://127.0.0.1:1/client\n"},
        {"comments and blank lines", "; the server\n\n  ; indented\n[General]\n\nserverUrl=a\n\n"},
        {"Windows line ends", "[General]\r\nserverUrl=a\r\n[g]\r\nk=b\r\n"},
        {"no last line end", "[General]\nserverUrl=a"},
        {"spaces around the equals sign", "  serverUrl \t=\t  https://a.example/x  \t\n"},
        {"lower case general", "[general]\nk=v\n"},
        {"spaces in the header", "[ group ]\nk=v\n"},
        {"header with a comment", "[group] ; the group\nk=v\n"},
        {"group twice", "[a]\nx=1\n[b]\ny=2\n[a]\nz=3\n"},
        {"general escaped", "[%General]\nk=v\n[%47eneral]\nl=w\n"},
        {"escaped group and key", "[gr%FCn]\nk%E9y%U20AC=v\nsub\\key=w\n"},
        {"separators quoted", "k=\"a;b,c=d\"\nl=x\"y;z\"w\n"},
        {"inline comment", "k=value ; a comment\nl=v;w\n"},
        {"escapes", "k=\\x41\\101\\\"\\\\\\?\\'\\a\\x7f\\0end\n"},
        {"spaces kept by quotes", "k=\"  a  \"  \nl=  \"b\"  c  \n"},
        {"spaces kept by an escape", "k=a\\t  \nl=\\x20\n"},
        {"lists", "k=a, \"b, c\" ,d\nl=@ByteArray(x), y\nm=@@at, b\nn=,\n"},
        {"prefixes", "a=@ByteArray(b)\nb=@String(s)\nc=@Invalid()\nd=@@x\ne=@Other(x)\nf=@\n"},
        {"equals sign in the value", "k=a=b\n"},
        {"empty values", "k=\nl=\"\"\n"},
        {"tabs inside", "k=a\tb\nkey\twith\ttabs=c\n"},
    };
    for (const auto& [kind, text] : texts)
    {
        bool qtOk = false;
        const QVariantMap qt = readByQt(text, &qtOk);
        EXPECT_TRUE(qtOk) << kind;
        EXPECT_FALSE(qt.isEmpty()) << kind;
        SettingsValues ours;
        EXPECT_TRUE(SettingsText::parse(text, ours)) << kind;
        EXPECT_EQ(plain(ours), qt) << kind;
    }
}

// Text QSettings would read only with damage, or by a guess of its own, is refused whole. (The
// settings store's own cases hold more: bytes that are no text, lines QSettings joins.)
TEST(SettingsText, TextQtReadsOnlyWithDamageOrAGuessIsRefused)
{
    const std::pair<const char*, QByteArray> texts[] = {
        {"a return inside a line", "k=a\rl=b\n"},
        {"a quote open at the end", "k=\"open"},
        {"a line without a key", "lastSynced=planted\nno key here\n"},
        {"a comment before the equals sign", "a;b=c\n"},
        {"a key twice", "k=1\nk=2\n"},
        {"a key twice through a group", "a\\b=1\n[a]\nb=2\n"},
        {"a key with an empty part", "a\\\\b=1\n"},
        {"a key from the root", "\\a=1\n"},
        {"a header unclosed", "[group\nk=v\n"},
        {"something after the header", "[group] k=v\n"},
        {"an empty header", "[]\nk=v\n"},
        {"a quote in the header", "[a\"b]\nk=v\n"},
        {"general spelt otherwise", "[%general]\nk=v\n"},
        {"general escaped otherwise", "[%67eneral]\nk=v\n"},
        {"general spelt otherwise in a key", "GENERAL\\k=v\n"},
        {"an unknown escape", "path=C:\\Users\n"},
        {"a hex escape without digits", "k=\\xg\n"},
        {"an escape past one unit", "k=\\x10000\n"},
        {"a percent sign alone", "a%=1\n"},
        {"a percent sign without digits", "a%zz=1\n"},
        {"a short unicode escape", "a%U12=1\n"},
    };
    for (const auto& [kind, text] : texts)
    {
        SettingsValues values{{"left", {QString("over"), QByteArray()}}};
        EXPECT_FALSE(SettingsText::parse(text, values)) << kind;
        EXPECT_TRUE(values.isEmpty()) << kind;
    }
}

// Lines of the bytes that matter to the format (headers, comments, settings, their names and
// values made of those bytes): whatever is read here is what QSettings reads, value for value.
TEST_F(SettingsTextTest, RandomTextIsReadAsQtReadsItOrRefused)
{
    const std::vector<QByteArray> pieces{
        "k",   "key", "a",  "=",  " ",   "\t",   "\"",   "\\", ";",           ",",         ", ",
        "[",   "]",   "@",  "%",  "%41", "%U",   "%2F",  "1",  "f",           "/",         "\\x4",
        "\\0", "\\n", "\r", "@@", ")",   "\\\\", "\\\"", "G",  "@ByteArray(", "@Invalid()"};
    std::mt19937 random(20240501);
    const auto some = [&](int most)
    {
        QByteArray bytes;
        for (int i = static_cast<int>(random() % most); i >= 0; --i)
            bytes += pieces[random() % pieces.size()];
        return bytes;
    };
    int read = 0;
    for (int text = 0; text < 600; ++text)
    {
        QByteArray bytes;
        for (int line = static_cast<int>(random() % 4); line >= 0; --line)
        {
            switch (random() % 4)
            {
            case 0:
                bytes += "[" + some(2) + "]\n";
                break;
            case 1:
                bytes += ";" + some(3) + "\n";
                break;
            default:
                bytes += some(2) + "=" + some(6) + "\n";
            }
        }
        SettingsValues ours;
        if (!SettingsText::parse(bytes, ours))
            continue;
        ++read;
        bool qtOk = false;
        const QVariantMap qt = readByQt(bytes, &qtOk);
        EXPECT_TRUE(qtOk) << bytes.toStdString();
        EXPECT_EQ(plain(ours), qt) << bytes.toStdString();
        QByteArray laidOut;
        SettingsValues again;
        EXPECT_TRUE(SettingsText::layOut(ours, laidOut) && SettingsText::parse(laidOut, again) &&
                    again == ours)
            << bytes.toStdString();
    }
    EXPECT_GT(read, 40) << "too few texts were read to compare";
}

} // namespace
