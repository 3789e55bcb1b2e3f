#pragma once

#include <QString>
#include <QWidget>
#include <memory>

class QLabel;

namespace Ui
{
class DuelWidget;
}

// One row of the duel panel: the computer's result for a test on the left, the compared
// device's on the right, and between them the test's icon and an arrow on the better side.
class DuelWidget : public QWidget
{
    Q_OBJECT

public:
    explicit DuelWidget(QWidget* parent = nullptr);
    ~DuelWidget() override;

    static DuelWidget* create(const QString& titleKey, const QString& testId, double ownScore, double ownFps,
                              double otherScore, double otherFps, const QString& metric, QWidget* parent);

    void setTestId(const QString& id);
    void setTitle(const QString& titleKey);
    void setOwnResult(double score, double fps);
    void setOtherResult(double score, double fps);
    void setMetric(const QString& text);
    QString metricName() const { return metricText; }
    QString testId() const { return test; }
    double ownScore() const { return own.score; }
    double otherScore() const { return other.score; }

    static void setScorePrecision(int decimals);

public slots:
    void localize();

private:
    // One side of the duel; -1 stands for no value.
    struct Side
    {
        double score = -1.0;
        double fps = -1.0;
        QString scoreText;
    };

    void showSide(Side& side, double score, double fps, QLabel* scoreLabel, QLabel* fpsLabel);
    void showMetricLabels();
    void updateIndicator();
    void setArrow(QLabel* label, const QString& side, const char* pictureProperty, const QString& text);

    std::unique_ptr<Ui::DuelWidget> ui;
    QString title;
    QString test;
    Side own;
    Side other;
    QString metricText;
};
