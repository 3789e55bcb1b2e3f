#pragma once

#include <QString>
#include <QWidget>
#include <memory>

namespace Ui
{
class CompareWidget;
}

// One device of the compare list: picture, name, manufacturer and score over a bar as long as
// the score against the list's best. A null manufacturer makes it the computer's own row.
class CompareWidget : public QWidget
{
    Q_OBJECT

public:
    explicit CompareWidget(QWidget* parent = nullptr);
    ~CompareWidget() override;

    static CompareWidget* create(const QString& name, const QString& manufacturer, double score,
                                 double referenceScore, double fps, const QString& metric,
                                 const QString& picturePath, QWidget* parent);

    void setName(const QString& name, const QString& manufacturer);
    void setResult(double score, double fps);
    void setMetric(const QString& text);
    void setReferenceScore(double reference);
    // A compiled-in picture (":/..."), or a picture file: read through the host's checked read
    // below its folder (below folder for the second form), so a link leading out of it, a FIFO
    // or a file larger than FileBounds::picture shows none.
    void setImage(const QString& path);
    void setImage(const QString& folder, const QString& name);
    // The device as the compare data names it: manufacturer, a blank and the device name.
    QString fullName() const;

    double score() const { return scoreValue; }
    double barRatio() const { return ratio; }
    QString picturePath() const { return picture; }

    static void setScorePrecision(int decimals);

signals:
    void clicked();

public slots:
    void localize();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void computeBarRatio();
    void showMetric();
    void showPicture(QPixmap pixmap);

    std::unique_ptr<Ui::CompareWidget> ui;
    QString name;
    QString manufacturer;
    double scoreValue = -1.0;
    double reference = 0.0;
    double fps = -1.0;
    QString metric;
    QString picture;
    double ratio = 0.0;
    QString barColour;
    QString scoreText;
    bool pressed = false;
};
