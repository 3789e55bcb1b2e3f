#pragma once

#include <QString>

namespace QtUI
{

// How the compare page's rows write a score and a frame rate.
struct ScoreFormat
{
    // A score above 0 in fixed notation with the decimals given; otherwise the key "Results_NA",
    // which the rows show through the dictionary.
    static QString scoreText(double score, int decimals);
    // "(60.1 FPS)" for a rate above 0; empty when there is none to show.
    static QString fpsText(double fps);
    static bool isNotAvailable(const QString& scoreText);
};

} // namespace QtUI
