#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QVariant>

namespace QtUI
{

// One value of the settings file.
struct SettingsValue
{
    // What QSettings gives for it: a string, bytes, a list of them, or nothing ("@Invalid()").
    QVariant value;
    // A value of a kind this program never stores (a rectangle, a date, a serialised variant): its
    // text as the file holds it, kept as it is and never read.
    QByteArray kept;

    bool isKept() const { return !kept.isEmpty(); }
    bool operator==(const SettingsValue& other) const { return value == other.value && kept == other.kept; }
    bool operator!=(const SettingsValue& other) const { return !(*this == other); }
};

// Every key of the file, its group and name joined by "/", with its value.
using SettingsValues = QMap<QString, SettingsValue>;

// The settings file's text in the INI format QSettings writes (QSettings::IniFormat, no codec),
// read and laid out in memory.
namespace SettingsText
{

// The values of text, as QSettings reads them. False for text that QSettings did not write and
// would read with silent damage, or at all only by guessing: a byte other than printable ASCII, a
// tab or a line end; a line it would join to the next (an open quote, a backslash at its end); a
// line it reads no key from; a key twice, or with an empty part; a group named "general" in
// another spelling; an escape it never writes.
bool parse(const QByteArray& text, SettingsValues& values);

// The text QSettings writes for values into a new file: the general keys, then each group, in the
// order of their names, every name and value escaped as it escapes them. False when a value is of
// a kind this program does not store.
bool layOut(const SettingsValues& values, QByteArray& text);

} // namespace SettingsText

} // namespace QtUI
