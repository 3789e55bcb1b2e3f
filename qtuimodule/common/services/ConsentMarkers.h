#pragma once

#include <QByteArray>
#include <QString>

namespace QtUI
{

// The user's consent to the licence ("eula") and the privacy terms ("privacy"),
// kept in the settings store as a marker that holds for one program version only:
// a new version asks again.
class ConsentMarkers
{
public:
    // Empty for keys other than the two above.
    static QByteArray markerFor(const QString& key);

    bool isGiven(const QString& key) const;
    // False when the settings store could not be written.
    bool give(const QString& key);
};

} // namespace QtUI
