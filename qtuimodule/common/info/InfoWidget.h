#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QWidget>
#include <memory>

class QLabel;

namespace Ui
{
class InfoWidget;
}

// One category of the machine description on the information page: icon, translated title, a
// major and a minor text, an optional grid of feature flags, and an arrow that makes the
// information half clickable.
class InfoWidget : public QWidget
{
    Q_OBJECT

public:
    InfoWidget(const QString& iconKey, const QString& titleKey, const QString& major, const QString& minor,
               QWidget* parent = nullptr);
    ~InfoWidget() override;

    void setMajor(const QString& text);
    void setArrowVisible(bool visible);
    void setFeatures(const QMap<QString, QVariant>& features, int perRow);
    QString getTitle() const { return iconKey; }
    QString getMajor() const { return major; }
    QString getMinor() const { return minor; }

    // Every space-separated word through the dictionary; words it does not know stay as they are.
    static QString translateWords(const QString& text);
    // The picture of every icon key, filled by the first row.
    static const QMap<QString, QString>& iconTable();

signals:
    void clicked();

public slots:
    void localize();
    void click();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QRect clickArea() const;
    int featuresFitting(int width) const;
    void buildFeatureGrid(int perRow);

    std::unique_ptr<Ui::InfoWidget> ui;
    double pixelRatio = 1.0;
    QWidget* pressedPart = nullptr;
    QString iconKey;
    QString titleKey;
    QString major;
    QString minor;
    QMap<QString, QVariant> features;
    int mostPerRow = 1;
    int featuresPerRow = 0;
    // Every widget of the grid, names and values.
    QList<QWidget*> featureParts;
    QList<QLabel*> featureLabels;
    QStringList featureKeys;
};
