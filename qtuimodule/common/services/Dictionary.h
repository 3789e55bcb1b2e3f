#pragma once

#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

namespace QtUI
{

// Every visible text of the host, by key, in each loaded language.
class Dictionary : public QObject
{
    Q_OBJECT

public:
    Dictionary();

    static Dictionary* instance();
    // The text of a key in the current language with its arguments filled in.
    static QString lookup(const QString& key, const QStringList& args = QStringList());

    QString translate(const QString& key, const QStringList& args) const;
    void addLanguage(const QString& language, const QString& xml);
    void selectLanguage(const QString& locale);
    QStringList languages() const;
    bool isEmpty() const;

signals:
    void dictionaryLoaded();

private:
    static QString rewrite(QString text);

    QMap<QString, QMap<QString, QString>> languageMap;
    QString currentLanguage;
};

} // namespace QtUI
