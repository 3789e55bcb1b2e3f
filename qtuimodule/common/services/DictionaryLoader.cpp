/*
 * Fills the dictionary in a fixed order: the language files from the localization folder, then
 * compiled-in resources, then the choice of language. If the files yield no language, one resource
 * chosen by locale stands in. Otherwise the resource of the same language is laid over each file
 * older than the program.
 */
#include "qtuimodule/common/services/DictionaryLoader.h"

#include "qtuimodule/common/services/Dictionary.h"
#include "qtuimodule/common/services/HostFolders.h"
#include "qtuimodule/common/services/Logger.h"
#include "qtuimodule/common/services/TextFiles.h"
#include "qtuimodule/common/services/UserFiles.h"

#include <QFileInfo>

namespace QtUI
{

namespace
{
// "strings_de-AT.xml" holds the language "de-AT".
QString languageOfFile(const QString& name)
{
    QString language = name;
    return language.remove(QStringLiteral("strings_")).remove(QStringLiteral(".xml"));
}

QString resourceOf(const QString& language)
{
    return QStringLiteral(":/strings_") + language + QStringLiteral(".xml");
}
} // namespace

// Folders and dictionary are held by reference, so both must outlive the loader.
DictionaryLoader::DictionaryLoader(const HostFolders& folders, Dictionary& dictionary, const QString& locale)
    : folders(folders), dictionary(dictionary), locale(locale)
{
}

void DictionaryLoader::load()
{
    const HostFolder localization(folders.localization);
    if (!localization)
        printError(QStringLiteral("[Resourcehandler]: Cannot open directory directory: ") +
                   folders.localization + QStringLiteral("\nUsing resource versions."));

    // In the order the file system gives, the pattern matched regardless of case.
    QStringList files;
    for (const QString& name : localization.files(QStringLiteral(".xml")))
        if (name.startsWith(QLatin1String("strings"), Qt::CaseInsensitive))
            files << name;
    for (const QString& name : files)
        addFile(name);
    // Asked before selectLanguage(), which adds an English entry to a filled dictionary. The test
    // is on parsed content, so files that are present but add no language still lead to the
    // resource.
    if (dictionary.isEmpty())
        addResource();
    else
        overlayOlderFiles(files);
    dictionary.selectLanguage(locale);
}

void DictionaryLoader::addFile(const QString& name)
{
    QString text;
    if (!readTextFile(folders.localization + QLatin1Char('/') + name, text))
        printError(QStringLiteral("[Resourcehandler]: Cannot open dictionary file for read."));
    // Called even after a failed read; text that does not parse adds nothing.
    dictionary.addLanguage(languageOfFile(name), text);
}

// The locale's language with territory, then without, then English.
void DictionaryLoader::addResource()
{
    QString name = locale;
    name.replace(QLatin1Char('_'), QLatin1Char('-'));
    // For "pt_BR" this tries "pt-BR", "pt" and "en" and stops at the first that can be read. It is
    // stored under the candidate's name, which selectLanguage() can then match against the same
    // locale.
    for (const QString& candidate : {name, name.section(QLatin1Char('-'), 0, 0), QStringLiteral("en")})
    {
        QString text;
        if (readTextFile(resourceOf(candidate), text))
        {
            dictionary.addLanguage(candidate, text);
            return;
        }
    }
    printError(QStringLiteral("[Resourcehandler]: Cannot open any resource dictionary file for read."));
    dictionary.addLanguage(QStringLiteral("en"), QString());
}

void DictionaryLoader::overlayOlderFiles(const QStringList& files)
{
    for (const QString& name : files)
    {
        const QString language = languageOfFile(name);
        const QFileInfo local(folders.localization + QLatin1Char('/') + name);
        QString text;
        // The resource is added second, so its texts replace those of the older file while keys
        // found only in the file remain. A file as old as the program or newer is left alone, and
        // so is one without a readable resource.
        if (local.lastModified() < folders.applicationTimestamp() && readTextFile(resourceOf(language), text))
            dictionary.addLanguage(language, text);
    }
}

} // namespace QtUI
