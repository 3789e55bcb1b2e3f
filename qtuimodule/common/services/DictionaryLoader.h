#pragma once

#include <QString>
#include <QStringList>

namespace QtUI
{

class Dictionary;
class HostFolders;

// Feeds the dictionary from the synchronised language files, with the
// compiled-in ones standing in for files that are missing or older than the
// program, and selects the language of the locale.
class DictionaryLoader
{
public:
    DictionaryLoader(const HostFolders& folders, Dictionary& dictionary, const QString& locale);

    void load();

private:
    void addFile(const QString& name);
    void addResource();
    void overlayOlderFiles(const QStringList& files);

    const HostFolders& folders;
    Dictionary& dictionary;
    const QString locale;
};

} // namespace QtUI
