#pragma once

#include <QDateTime>
#include <QString>

namespace QtUI
{

// Where the host reads and writes. Everything follows from where the program file
// lies: beside a "bin" folder, inside a macOS bundle, or anywhere else.
class HostFolders
{
public:
    // Creates the synchronised folder and the output folder; the others are made
    // by whoever first writes into them.
    explicit HostFolders(const QString& applicationFilePath);

    QString applicationFile;
    QString plugins;
    QString output;
    QString synchronized;
    QString config;
    QString data;
    QString localization;
    QString results;
    QString logs;

    QDateTime applicationTimestamp() const;
    // A synchronised copy wins over a compiled-in resource only when it was
    // written after the program was built.
    bool isNewerThanProgram(const QString& path) const;

    // The user's home folder shown as "~", so that logs name no user.
    static QString maskHomePath(const QString& text);
};

} // namespace QtUI
