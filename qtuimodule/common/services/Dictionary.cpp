/*
 * Keeps the texts of each language in nested maps and turns a key into finished text.
 * addLanguage() fills the maps from XML, and selectLanguage() then picks the one translate() reads
 * and emits dictionaryLoaded(). Stored texts stay raw, as their escapes and markers are rewritten
 * at each translation.
 */
#include "qtuimodule/common/services/Dictionary.h"

#include "qtuimodule/common/services/HostManagers.h"
#include "zu/XmlText.h"

#include <QDomDocument>
#include <QDomElement>
#include <cstdio>

namespace QtUI
{

Dictionary::Dictionary() = default;

Dictionary* Dictionary::instance()
{
    return hostManagers().dictionary();
}

QString Dictionary::lookup(const QString& key, const QStringList& args)
{
    return instance()->translate(key, args);
}

QString Dictionary::translate(const QString& key, const QStringList& args) const
{
    // Before selectLanguage() has chosen a language the key itself is the text, the same answer as
    // for a missing or empty entry.
    if (currentLanguage.isEmpty())
        return key;
    // A missing key is remembered with an empty text, like a key stored empty.
    auto& texts = const_cast<Dictionary*>(this)->languageMap[currentLanguage];
    const QString stored = texts[key];
    if (stored.isEmpty())
        return key;

    QString text = rewrite(stored);
    // An argument whose marker is absent is skipped: with two arguments and only %2 in the text,
    // the first is passed over and the second fills %2.
    for (int i = 1; i <= args.size(); ++i)
    {
        // QString::arg takes the lowest marker left, so argument i meets marker i.
        if (text.contains(QLatin1Char('%') + QString::number(i)))
            text = text.arg(args.at(i - 1));
    }
    return text;
}

// Dictionary files carry escapes and printf-style markers from other platforms.
QString Dictionary::rewrite(QString text)
{
    text.replace(QStringLiteral("\\'"), QStringLiteral("'"));
    text.replace(QStringLiteral("\\\u2019"), QStringLiteral("\u2019"));
    text.replace(QStringLiteral("\\\""), QStringLiteral("\""));
    text.remove(QLatin1Char('\t'));
    // Both marker styles end as Qt's: "%s" becomes "%1", and "%1$s" becomes "%1" once "$s" is
    // removed.
    text.replace(QStringLiteral("%s"), QStringLiteral("%1"));
    text.remove(QStringLiteral("$s"));
    return text;
}

void Dictionary::addLanguage(const QString& language, const QString& xml)
{
    QDomDocument document;
    // Dictionary files come from the data folder: Qt's DOM recurses once per level of nesting.
    QString error = QString::fromStdString(
        zu::xmlTextFault(xml.toStdString(), zu::XmlTextLimits::of(zu::XmlParser::standard)));
    // The text is checked before the parser sees it, and a fault found there skips parsing and is
    // the error printed. On failure the method returns before touching languageMap, so texts
    // loaded earlier stay.
    if (!error.isEmpty() || !document.setContent(xml, false, &error))
    {
        std::fprintf(stderr, "[Dictionary] : Error on parsing XML: %s\n", error.toLocal8Bit().constData());
        return;
    }
    // Entries merge into the language: a name already present gets the new text, other names keep
    // theirs. DictionaryLoader relies on this to lay one file over another.
    for (QDomElement entry = document.documentElement().firstChildElement(); !entry.isNull();
         entry = entry.nextSiblingElement())
        languageMap[language][entry.attribute(QStringLiteral("name"))] = entry.text();
}

void Dictionary::selectLanguage(const QString& locale)
{
    if (languageMap.isEmpty())
    {
        std::fprintf(stderr, "[Dictionary] : Empty dictionary.\n");
        return;
    }
    const QString english = QStringLiteral("en");
    // Creates the English entry if it is absent, so the fallback is a language in the map even
    // when no English file was loaded; its keys then show as they are.
    languageMap[english];
    currentLanguage = english;

    QString name = locale;
    name.replace(QLatin1Char('_'), QLatin1Char('-'));
    const QString part = name.section(QLatin1Char('-'), 0, 0);
    // Keys come in ascending order and the first match wins. With "de-AT" and "en" loaded, locale
    // "de_CH" gives part "de" and selects "de-AT"; without a match English stays.
    for (auto it = languageMap.constBegin(); it != languageMap.constEnd(); ++it)
    {
        if (it.key() == name || it.key().contains(part))
        {
            currentLanguage = it.key();
            break;
        }
    }
    emit dictionaryLoaded();
}

QStringList Dictionary::languages() const
{
    return languageMap.keys();
}

bool Dictionary::isEmpty() const
{
    return languageMap.isEmpty();
}

} // namespace QtUI
