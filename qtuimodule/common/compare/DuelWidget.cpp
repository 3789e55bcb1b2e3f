/*
 * Shows two results for one test and works out which side leads and by how much. Both sides go
 * through showSide(), which stores the values and fills that side's labels; the setters then
 * refresh the metric labels and the indicator. Since updateIndicator() needs both scores, it hides
 * the arrows until the second side has a value, so the sides may be set in either order.
 * localize() feeds the stored keys and values through the same setters.
 */
#include "qtuimodule/common/compare/DuelWidget.h"

#include "qtuimodule/common/compare/ScoreFormat.h"
#include "qtuimodule/common/services/Dictionary.h"
#include "ui_DuelWidget.h"

#include <algorithm>

using QtUI::Dictionary;
using QtUI::ScoreFormat;

namespace
{

// Below this lead, in percent, the two scores count as equal.
constexpr double kNearEqualPercent = 5.0;

// Shared by all duel rows and applied when a score is formatted, so rows already shown change only
// at their next setter call or localize().
int duelScorePrecision = 3;

} // namespace

DuelWidget::DuelWidget(QWidget* parent) : QWidget(parent), ui(new Ui::DuelWidget)
{
    ui->setupUi(this);
}

DuelWidget::~DuelWidget() = default;

DuelWidget* DuelWidget::create(const QString& titleKey, const QString& testId, double ownScore, double ownFps,
                               double otherScore, double otherFps, const QString& metric, QWidget* parent)
{
    auto* row = new DuelWidget(parent);
    row->setTestId(testId);
    row->setTitle(titleKey);
    row->setOwnResult(ownScore, ownFps);
    row->setOtherResult(otherScore, otherFps);
    row->setMetric(metric);
    row->localize();
    return row;
}

void DuelWidget::setScorePrecision(int decimals)
{
    duelScorePrecision = decimals;
}

// The id doubles as the name of the icon resource: "cl_vesk" shows ":/cl_vesk.png".
void DuelWidget::setTestId(const QString& id)
{
    test = id;
    ui->testIconLabel->setStyleSheet(
        QString("QLabel#testIconLabel { border-image: url(:/%1.png) stretch stretch 0 0 0 0; }").arg(id));
}

void DuelWidget::setTitle(const QString& titleKey)
{
    title = titleKey;
    ui->testNameLabel->setText(Dictionary::lookup(title));
}

// Stores the untranslated score text and translates only what the label shows, so a later call can
// look the key up again.
void DuelWidget::showSide(Side& side, double score, double fps, QLabel* scoreLabel, QLabel* fpsLabel)
{
    side.score = score;
    side.fps = fps;
    side.scoreText = ScoreFormat::scoreText(score, duelScorePrecision);
    scoreLabel->setText(ScoreFormat::isNotAvailable(side.scoreText) ? Dictionary::lookup(side.scoreText)
                                                                    : side.scoreText);
    const QString rate = ScoreFormat::fpsText(fps);
    fpsLabel->setText(rate);
    fpsLabel->setVisible(!rate.isEmpty());
}

void DuelWidget::setOwnResult(double score, double fps)
{
    showSide(own, score, fps, ui->yourScoreLabel, ui->yourFpsLabel);
    showMetricLabels();
    updateIndicator();
}

void DuelWidget::setOtherResult(double score, double fps)
{
    showSide(other, score, fps, ui->otherScoreLabel, ui->otherFpsLabel);
    showMetricLabels();
    updateIndicator();
}

void DuelWidget::setMetric(const QString& text)
{
    metricText = text;
    ui->yourMetricLabel->setText(metricText);
    ui->otherMetricLabel->setText(metricText);
    showMetricLabels();
    updateIndicator();
}

void DuelWidget::showMetricLabels()
{
    // Comparing exactly is sound here, as -1.0 is the default and is stored without arithmetic. A
    // score of 0 therefore keeps its metric label, although its score reads as not available.
    ui->yourMetricLabel->setVisible(own.score != -1.0);
    ui->otherMetricLabel->setVisible(other.score != -1.0);
}

// The side is appended to the selector and must complete the label's object name, or the style
// would not match. The picture's path comes from the widget property named by pictureProperty.
void DuelWidget::setArrow(QLabel* label, const QString& side, const char* pictureProperty,
                          const QString& text)
{
    label->setStyleSheet(QString("QLabel#indicatorLabel%1{ border-image: url(%2) stretch stretch 0 0 0 0; }")
                             .arg(side, property(pictureProperty).toString()));
    label->setText(text);
    label->show();
}

void DuelWidget::updateIndicator()
{
    // A side at 0 or below is a missing or failed run: there is no lead to show, and no
    // division by zero.
    if (own.score <= 0.0 || other.score <= 0.0)
    {
        ui->indicatorLabelLeft->hide();
        ui->indicatorLabelRight->hide();
        return;
    }
    // Larger over smaller, so the lead is never negative: 1200 against 1000 gives 0.2 whichever
    // side holds it.
    const double lead = std::max(own.score, other.score) / std::min(own.score, other.score) - 1.0;
    // 1040 against 1000 is a lead of 0.04, below 0.05, so both sides get a blue arrow and no text.
    if (lead < kNearEqualPercent * 0.01)
    {
        setArrow(ui->indicatorLabelLeft, "Left", "blueArrowLeft", QString());
        setArrow(ui->indicatorLabelRight, "Right", "blueArrowRight", QString());
        return;
    }
    // Below double the lead is a percentage, from there on a factor: 0.2 reads "20.00%", while
    // 3000 against 1000 has a lead of 2.0 and reads "x3.00". Exactly double reads "x2.00".
    const QString text =
        lead < 1.0 ? QString::number(lead * 100.0, 'f', 2) + "%" : "x" + QString::number(lead + 1.0, 'f', 2);
    if (own.score >= other.score)
    {
        setArrow(ui->indicatorLabelLeft, "Left", "greenArrow", text);
        setArrow(ui->indicatorLabelRight, "Right", "blankArrow", QString());
    }
    else
    {
        setArrow(ui->indicatorLabelRight, "Right", "redArrow", text);
        setArrow(ui->indicatorLabelLeft, "Left", "blankArrow", QString());
    }
}

void DuelWidget::localize()
{
    setTitle(title);
    setOwnResult(own.score, own.fps);
    setOtherResult(other.score, other.fps);
    setMetric(metricText);
}
