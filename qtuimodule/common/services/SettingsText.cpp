#include "qtuimodule/common/services/SettingsText.h"

#include <QStringList>
#include <QVariantList>
#include <algorithm>
#include <array>
#include <utility>

namespace QtUI
{

namespace
{

// A numeric escape gives one UTF-16 unit at most.
constexpr uint kLargestUnit = 0xFFFF;

// The escapes of a single character, as written after the backslash and what they stand for.
constexpr std::array<std::pair<char, char>, 11> kNamedEscapes{{{'a', '\a'},
                                                               {'b', '\b'},
                                                               {'f', '\f'},
                                                               {'n', '\n'},
                                                               {'r', '\r'},
                                                               {'t', '\t'},
                                                               {'v', '\v'},
                                                               {'"', '"'},
                                                               {'?', '?'},
                                                               {'\'', '\''},
                                                               {'\\', '\\'}}};

// Values whose text QSettings turns into a type this program never stores.
const char* const kKeptKinds[] = {"@Variant(", "@DateTime(", "@Rect(", "@Size(", "@Point("};

const QLatin1String kGeneral("General");

bool isSpace(char c)
{
    return c == ' ' || c == '\t';
}

// What a line of the file may hold.
bool isTextByte(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return (byte >= 0x20 && byte <= 0x7e) || c == '\t';
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

int octalDigit(char c)
{
    return c >= '0' && c <= '7' ? c - '0' : -1;
}

// Reading: a line of text from begin to end (its line break left out).
struct Line
{
    const QByteArray& text;
    int begin;
    int end;

    char at(int i) const { return text.at(i); }
};

// A group or key name: "\" stands for "/", "%XX" and "%UXXXX" for any other character. False for
// a "%" that starts no such escape.
bool unescapeName(const Line& line, int from, int to, QString& name)
{
    for (int i = from; i < to;)
    {
        const char c = line.at(i);
        if (c != '%')
        {
            name += c == '\\' ? QLatin1Char('/') : QLatin1Char(c);
            ++i;
            continue;
        }
        int digitsAt = i + 1;
        int digits = 2;
        if (digitsAt < to && line.at(digitsAt) == 'U')
        {
            ++digitsAt;
            digits = 4;
        }
        if (digitsAt + digits > to)
            return false;
        uint code = 0;
        for (int d = digitsAt; d < digitsAt + digits; ++d)
        {
            const int digit = hexDigit(line.at(d));
            if (digit < 0)
                return false;
            code = code * 16 + static_cast<uint>(digit);
        }
        name += QChar(static_cast<ushort>(code));
        i = digitsAt + digits;
    }
    return true;
}

// "[name]", spaces and a comment after it. The general group has no name.
bool readGroup(const Line& line, int open, QString& group)
{
    const int close = line.text.indexOf(']', open);
    if (close < 0 || close >= line.end)
        return false;
    int after = close + 1;
    while (after < line.end && isSpace(line.at(after)))
        ++after;
    if (after < line.end && line.at(after) != ';')
        return false;
    int from = open + 1;
    int to = close;
    while (from < to && isSpace(line.at(from)))
        ++from;
    while (to > from && isSpace(line.at(to - 1)))
        --to;
    const QByteArray name = line.text.mid(from, to - from);
    // A quote or a backslash would join lines, a ";" end the line before "]".
    if (name.isEmpty() || name.contains('"') || name.contains('\\') || name.contains(';'))
        return false;
    group.clear();
    if (qstricmp(name.constData(), "general") == 0)
        return true;
    if (qstricmp(name.constData(), "%general") == 0)
        group = QString::fromLatin1(name.mid(1));
    else if (!unescapeName(line, from, to, group))
        return false;
    group += QLatin1Char('/');
    return true;
}

// Where a setting's key ends and its value begins, and where the value ends, as QSettings finds
// them: a backslash takes the next byte with it, quotes pair up, the first "=" outside quotes ends
// the key and a ";" outside them begins a comment. False for a line it would join to the next or
// takes no key from.
bool splitSetting(const Line& line, int& equals, int& valueEnd)
{
    equals = -1;
    valueEnd = line.end;
    bool quoted = false;
    for (int i = line.begin; i < line.end; ++i)
    {
        const char c = line.at(i);
        if (c == '\\')
        {
            if (++i == line.end)
                return false;
        }
        else if (c == '"')
        {
            quoted = !quoted;
        }
        else if (!quoted && c == '=' && equals < 0)
        {
            equals = i;
        }
        else if (!quoted && c == ';')
        {
            valueEnd = i;
            break;
        }
    }
    return !quoted && equals >= 0;
}

// One escape after a backslash at i, its character added to item; i moves past it. False for an
// escape QSettings never writes (it would drop the character silently) and for a numeric one past
// one UTF-16 unit.
bool unescapeOne(const Line& line, int& i, int to, QString& item)
{
    const char c = line.at(i++);
    for (const auto& named : kNamedEscapes)
    {
        if (c == named.first)
        {
            item += QLatin1Char(named.second);
            return true;
        }
    }
    const bool hex = c == 'x';
    if (!hex && octalDigit(c) < 0)
        return false;
    uint code = hex ? 0 : static_cast<uint>(octalDigit(c));
    const int first = i;
    for (; i < to; ++i)
    {
        const int digit = hex ? hexDigit(line.at(i)) : octalDigit(line.at(i));
        if (digit < 0)
            break;
        code = code * (hex ? 16 : 8) + static_cast<uint>(digit);
        if (code > kLargestUnit)
            return false;
    }
    if (hex && i == first)
        return false;
    item += QChar(static_cast<ushort>(code));
    return true;
}

// Drops the spaces and tabs at the end of item from keep on.
void chopSpaces(QString& item, int keep)
{
    int end = item.size();
    while (end > keep && (item.at(end - 1) == QLatin1Char(' ') || item.at(end - 1) == QLatin1Char('\t')))
        --end;
    item.truncate(end);
}

// The value's text from from to to as QSettings unescapes it: the items, more than one when a
// comma outside quotes parts them. Spaces around an item are dropped unless quoted or escaped.
bool unescapeValue(const Line& line, int from, int to, QStringList& items, bool& isList)
{
    const auto skipSpaces = [&](int i)
    {
        while (i < to && isSpace(line.at(i)))
            ++i;
        return i;
    };
    isList = false;
    QString item;
    bool quoted = false;   // the item has a quote
    bool inQuotes = false; // between two
    int keep = 0;          // the item's characters before keep stay, spaces among them
    for (int i = skipSpaces(from); i < to;)
    {
        const char c = line.at(i);
        if (c == '\\')
        {
            ++i;
            if (i == to || !unescapeOne(line, i, to, item))
                return false;
            keep = item.size();
        }
        else if (c == '"')
        {
            ++i;
            quoted = true;
            inQuotes = !inQuotes;
            if (!inQuotes)
            {
                i = skipSpaces(i);
                keep = item.size();
            }
        }
        else if (c == ',' && !inQuotes)
        {
            if (!quoted)
                chopSpaces(item, keep);
            items << item;
            item.clear();
            isList = true;
            quoted = false;
            keep = 0;
            i = skipSpaces(i + 1);
        }
        else
        {
            item += QLatin1Char(c);
            ++i;
        }
    }
    if (!quoted)
        chopSpaces(item, keep);
    items << item;
    return true;
}

bool isKeptKind(const QString& item)
{
    if (!item.endsWith(QLatin1Char(')')))
        return false;
    for (const char* kind : kKeptKinds)
        if (item.startsWith(QLatin1String(kind)))
            return true;
    return false;
}

// What QSettings makes of one item: "@ByteArray(...)" bytes, "@String(...)" a string that held a
// NUL, "@Invalid()" nothing; "@@" stands for a leading "@".
QVariant variantOf(const QString& item)
{
    if (item.startsWith(QLatin1Char('@')))
    {
        if (item.endsWith(QLatin1Char(')')))
        {
            if (item.startsWith(QLatin1String("@ByteArray(")))
                return item.mid(11, item.size() - 12).toLatin1();
            if (item.startsWith(QLatin1String("@String(")))
                return item.mid(8, item.size() - 9);
            if (item == QLatin1String("@Invalid()"))
                return QVariant();
        }
        if (item.startsWith(QLatin1String("@@")))
            return item.mid(1);
    }
    return item;
}

// A list of strings, or of values when an item is one ("@..." but "@@...").
QVariant listOf(const QStringList& items)
{
    QStringList strings;
    for (const QString& item : items)
    {
        if (item.startsWith(QLatin1Char('@')) && !item.startsWith(QLatin1String("@@")))
        {
            QVariantList values;
            for (const QString& each : items)
                values << variantOf(each);
            return values;
        }
        strings << (item.startsWith(QLatin1Char('@')) ? item.mid(1) : item);
    }
    return strings;
}

bool readValue(const Line& line, int from, int to, SettingsValue& value)
{
    QStringList items;
    bool isList = false;
    if (!unescapeValue(line, from, to, items, isList))
        return false;
    for (const QString& item : items)
    {
        if (isKeptKind(item))
        {
            value.kept = line.text.mid(from, to - from).trimmed();
            return true;
        }
    }
    value.value = isList ? listOf(items) : variantOf(items.first());
    return true;
}

// A key QSettings' own calls give (no part empty) that is written back as it is read: a group
// named "general" in any other spelling than "General" is written as "General".
bool isWholeKey(const QString& key)
{
    const QString group = key.section(QLatin1Char('/'), 0, 0);
    return !key.isEmpty() && !key.startsWith(QLatin1Char('/')) && !key.endsWith(QLatin1Char('/')) &&
           !key.contains(QLatin1String("//")) &&
           (group == key || group == kGeneral || group.compare(kGeneral, Qt::CaseInsensitive) != 0);
}

bool readSetting(const Line& line, const QString& group, SettingsValues& values)
{
    int equals = 0;
    int valueEnd = 0;
    if (!splitSetting(line, equals, valueEnd))
        return false;
    int keyEnd = equals;
    while (keyEnd > line.begin && isSpace(line.at(keyEnd - 1)))
        --keyEnd;
    QString key = group;
    SettingsValue value;
    if (!unescapeName(line, line.begin, keyEnd, key) || !isWholeKey(key) || values.contains(key) ||
        !readValue(line, equals + 1, valueEnd, value))
        return false;
    values.insert(key, value);
    return true;
}

bool readLine(Line line, QString& group, SettingsValues& values)
{
    for (int i = line.begin; i < line.end; ++i)
        if (!isTextByte(line.at(i)))
            return false;
    while (line.begin < line.end && isSpace(line.at(line.begin)))
        ++line.begin;
    if (line.begin == line.end || line.at(line.begin) == ';')
        return true;
    if (line.at(line.begin) == '[')
        return readGroup(line, line.begin, group);
    return readSetting(line, group, values);
}

// Writing.

void escapeName(const QString& name, QByteArray& out)
{
    static const char digits[] = "0123456789ABCDEF";
    for (const QChar character : name)
    {
        const ushort c = character.unicode();
        if (c == '/')
            out += '\\';
        else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                 c == '-' || c == '.')
            out += static_cast<char>(c);
        else if (c <= 0xFF)
            out += QByteArray("%") + digits[c >> 4] + digits[c & 0xF];
        else
            out += QByteArray("%U") + digits[c >> 12] + digits[(c >> 8) & 0xF] + digits[(c >> 4) & 0xF] +
                   digits[c & 0xF];
    }
}

// A value's text, escaped; quoted when it holds a separator or begins or ends with a space. A hex
// digit right after a numeric escape is escaped too, so that it is not read as part of it.
void escapeValue(const QString& text, QByteArray& out)
{
    QByteArray escaped;
    bool quote = false;
    bool afterNumber = false;
    for (const QChar character : text)
    {
        const ushort c = character.unicode();
        quote = quote || c == ';' || c == ',' || c == '=';
        if (afterNumber && c < 0x80 && hexDigit(static_cast<char>(c)) >= 0)
        {
            escaped += "\\x" + QByteArray::number(c, 16);
            continue;
        }
        afterNumber = false;
        const auto named = std::find_if(kNamedEscapes.begin(), kNamedEscapes.end(),
                                        [c](const auto& escape) { return escape.second == c; });
        if (c == 0)
        {
            escaped += "\\0";
            afterNumber = true;
        }
        else if (named != kNamedEscapes.end() && c != '?' && c != '\'')
        {
            escaped += '\\';
            escaped += named->first;
        }
        else if (c <= 0x1F || c >= 0x7F)
        {
            escaped += "\\x" + QByteArray::number(c, 16);
            afterNumber = true;
        }
        else
        {
            escaped += static_cast<char>(c);
        }
    }
    if (quote || escaped.startsWith(' ') || escaped.endsWith(' '))
        escaped = '"' + escaped + '"';
    out += escaped;
}

// The text QSettings gives a value of a kind this program stores.
bool textOf(const QVariant& value, QString& text)
{
    switch (value.userType())
    {
    case QMetaType::UnknownType:
        text = QStringLiteral("@Invalid()");
        return true;
    case QMetaType::QByteArray:
    {
        // Every byte, a NUL among them.
        const QByteArray bytes = value.toByteArray();
        text = QStringLiteral("@ByteArray(") + QString::fromLatin1(bytes.constData(), bytes.size()) +
               QLatin1Char(')');
        return true;
    }
    case QMetaType::QString:
        text = value.toString();
        if (text.contains(QChar::Null))
            text = QStringLiteral("@String(") + text + QLatin1Char(')');
        else if (text.startsWith(QLatin1Char('@')))
            text.prepend(QLatin1Char('@'));
        return true;
    default:
        return false;
    }
}

bool writeValue(const SettingsValue& value, QByteArray& out)
{
    if (value.isKept())
    {
        out += value.kept;
        return true;
    }
    const QVariant& variant = value.value;
    const bool isList = variant.userType() == QMetaType::QStringList ||
                        (variant.userType() == QMetaType::QVariantList && variant.toList().size() != 1);
    const QVariantList items = isList ? variant.toList() : QVariantList{variant};
    if (isList && items.isEmpty())
    {
        out += "@Invalid()";
        return true;
    }
    for (int i = 0; i < items.size(); ++i)
    {
        QString text;
        if (!textOf(items.at(i), text))
            return false;
        if (i > 0)
            out += ", ";
        escapeValue(text, out);
    }
    return true;
}

QByteArray groupHeader(const QString& group)
{
    QByteArray name;
    escapeName(group, name);
    if (name.isEmpty())
        return "[General]";
    if (qstricmp(name.constData(), "general") == 0)
        return "[%General]";
    return '[' + name + ']';
}

} // namespace

bool SettingsText::parse(const QByteArray& text, SettingsValues& values)
{
    values.clear();
    QString group;
    for (int begin = 0; begin < text.size();)
    {
        int end = text.indexOf('\n', begin);
        if (end < 0)
            end = text.size();
        const int next = end + 1;
        if (end > begin && text.at(end - 1) == '\r')
            --end;
        if (!readLine({text, begin, end}, group, values))
        {
            values.clear();
            return false;
        }
        begin = next;
    }
    return true;
}

bool SettingsText::layOut(const SettingsValues& values, QByteArray& text)
{
    // Each group's keys by their names; the groups too.
    QMap<QString, QList<QPair<QString, const SettingsValue*>>> groups;
    for (auto entry = values.cbegin(); entry != values.cend(); ++entry)
    {
        const int slash = entry.key().indexOf(QLatin1Char('/'));
        groups[slash < 0 ? QString() : entry.key().left(slash)].append(
            {slash < 0 ? entry.key() : entry.key().mid(slash + 1), &entry.value()});
    }
    QByteArray out;
    for (auto group = groups.cbegin(); group != groups.cend(); ++group)
    {
        if (group != groups.cbegin())
            out += '\n';
        out += groupHeader(group.key()) + '\n';
        for (const auto& setting : group.value())
        {
            escapeName(setting.first, out);
            out += '=';
            if (!writeValue(*setting.second, out))
                return false;
            out += '\n';
        }
    }
    text = out;
    return true;
}

} // namespace QtUI
