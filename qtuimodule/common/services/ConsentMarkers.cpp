/*
 * Records a consent as the MD5 hex digest of program name, version and a fixed word per key;
 * give() stores that marker and isGiven() computes it again to compare, so a change in any of the
 * three voids it.
 */
#include "qtuimodule/common/services/ConsentMarkers.h"

#include "qtuimodule/common/services/SettingsStore.h"

#include <QCoreApplication>
#include <QCryptographicHash>

namespace QtUI
{

QByteArray ConsentMarkers::markerFor(const QString& key)
{
    QString word;
    if (key == QLatin1String("eula"))
        word = QStringLiteral("eula_accepted");
    else if (key == QLatin1String("privacy"))
        word = QStringLiteral("terms_of_use_accepted");
    else
        return QByteArray();
    // The application name and version must be set before the first call, or markers stored
    // earlier no longer match.
    const QString text = QCoreApplication::applicationName() + QStringLiteral("#@#") +
                         QCoreApplication::applicationVersion() + QStringLiteral("#@#") + word;
    return QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex();
}

bool ConsentMarkers::isGiven(const QString& key) const
{
    const QByteArray marker = markerFor(key);
    const QByteArray stored = SettingsStore::value(key).toByteArray();
    return stored.size() == marker.size() && stored == marker;
}

bool ConsentMarkers::give(const QString& key)
{
    return SettingsStore::setValue(key, markerFor(key));
}

} // namespace QtUI
