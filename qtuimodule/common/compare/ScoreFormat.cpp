/*
 * Turns scores and frame rates into display text, with one shared key marking a missing score.
 */
#include "qtuimodule/common/compare/ScoreFormat.h"

namespace QtUI
{
namespace
{

const QString kNotAvailable = QStringLiteral("Results_NA");

} // namespace

QString ScoreFormat::scoreText(double score, int decimals)
{
    // NaN fails this comparison too and so gives the key.
    return score > 0.0 ? QString::number(score, 'f', decimals) : kNotAvailable;
}

QString ScoreFormat::fpsText(double fps)
{
    return fps > 0.0 ? QStringLiteral("(") + QString::number(fps, 'f', 1) + QStringLiteral(" FPS)")
                     : QString();
}

bool ScoreFormat::isNotAvailable(const QString& scoreText)
{
    return scoreText == kNotAvailable;
}

} // namespace QtUI
