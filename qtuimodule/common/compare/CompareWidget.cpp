/*
 * Fills a row of the compare list through its labels, while paintEvent() draws the bar behind
 * them. create() sets the score first, because the bar ratio, the score text and the visibility of
 * the metric derive from it. The raw values and keys stay in the fields, so localize() can run the
 * same setters again with the current dictionary. The score decimals and the pixel ratio are
 * shared by all rows.
 */
#include "qtuimodule/common/compare/CompareWidget.h"

#include "qtuimodule/common/compare/ScoreFormat.h"
#include "qtuimodule/common/services/Dictionary.h"
#include "qtuimodule/common/services/UserFiles.h"
#include "ui_CompareWidget.h"

#include <QFileInfo>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <cmath>

using QtUI::Dictionary;
using QtUI::ScoreFormat;

namespace
{

// Read when a score is formatted: a row already shown keeps its old decimals until setResult() or
// localize() runs again.
int compareScorePrecision = 3;
double pixelRatio = 1.0;

} // namespace

CompareWidget::CompareWidget(QWidget* parent) : QWidget(parent), ui(new Ui::CompareWidget)
{
    ui->setupUi(this);
    pixelRatio = devicePixelRatioF();
    // The default colour; setName() replaces it when there is no manufacturer.
    barColour = property("barColor").toString();
}

// Defined here because the header only forward-declares Ui::CompareWidget, and unique_ptr needs
// the complete type to delete it.
CompareWidget::~CompareWidget() = default;

CompareWidget* CompareWidget::create(const QString& name, const QString& manufacturer, double score,
                                     double referenceScore, double fps, const QString& metric,
                                     const QString& picturePath, QWidget* parent)
{
    auto* row = new CompareWidget(parent);
    row->setResult(score, fps);
    row->reference = referenceScore;
    row->computeBarRatio();
    row->setName(name, manufacturer);
    row->metric = metric;
    row->showMetric();
    row->setImage(picturePath);
    row->localize();
    return row;
}

void CompareWidget::setScorePrecision(int decimals)
{
    compareScorePrecision = decimals;
}

void CompareWidget::setName(const QString& deviceName, const QString& maker)
{
    name = deviceName;
    manufacturer = maker;
    ui->deviceNameLabel->setText(Dictionary::lookup(name));
    if (manufacturer.isNull())
    {
        ui->manufacturerLabel->hide();
        ui->openArrowLabel->hide();
        ui->deviceNameLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        ui->horizontalLayout_4->setContentsMargins(6, 6, 32, 6);
        ui->deviceIconLabel->setStyleSheet("QLabel#deviceIconLabel{ background-color: transparent; }");
        barColour = property("yourBarColor").toString();
    }
    else
    {
        ui->manufacturerLabel->setText(manufacturer);
    }
}

// Leaves the bar ratio as it was, so computeBarRatio() has to follow, as in create() and
// localize(). scoreText keeps the untranslated key when there is no score, which lets showMetric()
// recognise that case in any language.
void CompareWidget::setResult(double score, double rate)
{
    scoreValue = score;
    fps = rate;
    scoreText = ScoreFormat::scoreText(score, compareScorePrecision);
    ui->scoreLabel->setText(ScoreFormat::isNotAvailable(scoreText) ? Dictionary::lookup(scoreText)
                                                                   : scoreText);
    const QString rateText = ScoreFormat::fpsText(fps);
    ui->fpsLabel->setText(rateText);
    ui->fpsLabel->setVisible(!rateText.isEmpty());
}

void CompareWidget::setMetric(const QString& text)
{
    metric = text;
    showMetric();
}

void CompareWidget::showMetric()
{
    ui->metricLabel->setText(metric);
    ui->metricLabel->setVisible(!ScoreFormat::isNotAvailable(scoreText));
}

void CompareWidget::setReferenceScore(double score)
{
    reference = score;
    computeBarRatio();
}

// No reference above 0 leaves nothing to measure against: no bar rather than an endless one.
void CompareWidget::computeBarRatio()
{
    // A score of 1500 against a reference of 2000 gives 0.75.
    ratio = scoreValue > 0.0 && reference > 0.0 ? scoreValue / reference : 0.0;
}

void CompareWidget::setImage(const QString& path)
{
    if (path.startsWith(QLatin1String(":/")) || path.isEmpty())
    {
        picture = path;
        QPixmap pixmap;
        // A picture that does not load leaves the pixmap null.
        if (!path.isEmpty())
            pixmap.load(path);
        showPicture(pixmap);
        return;
    }
    // Splits the path for the other overload: "/data/pics/a.png" becomes folder "/data/pics" and
    // name "a.png".
    const QFileInfo file(path);
    setImage(file.absolutePath(), file.fileName());
}

void CompareWidget::setImage(const QString& folder, const QString& name)
{
    const QtUI::HostFolder pictures(folder);
    picture = pictures.pathOf(name);
    const QtUI::FileRead read =
        QtUI::readFile(pictures, name, QtUI::FileBounds::picture, QtUI::FileOwner::BUNDLE);
    QtUI::skipUnreadFile(pictures, name, read);
    QPixmap pixmap;
    // The condition fills pixmap as a side effect before it is passed on. Bytes are decoded only
    // after a successful read; a failure of either step passes a null pixmap, which clears the
    // label.
    showPicture(read.outcome == QtUI::FileRead::READ && pixmap.loadFromData(read.bytes) ? pixmap : QPixmap());
}

void CompareWidget::showPicture(QPixmap pixmap)
{
    if (!pixmap.isNull())
    {
        const QSize label = ui->deviceIconLabel->minimumSize();
        // The label's size is in logical pixels, the pixmap's in physical ones. At a ratio of 2, a
        // 48x48 label gives a 96x96 target; a 200x100 picture is scaled to 96x48 and, with the
        // ratio set on it, is drawn as 48x24.
        const QSize target(qRound(label.width() * pixelRatio), qRound(label.height() * pixelRatio));
        pixmap = pixmap.scaled(target, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        pixmap.setDevicePixelRatio(pixelRatio);
    }
    ui->deviceIconLabel->setPixmap(pixmap);
}

QString CompareWidget::fullName() const
{
    // A one-word record name is all manufacturer: no trailing blank, so the duel finds it again.
    return name.isNull() ? manufacturer : manufacturer + " " + name;
}

void CompareWidget::localize()
{
    // Must run before showMetric(), which tests the scoreText set here.
    setResult(scoreValue, fps);
    computeBarRatio();
    setName(name, manufacturer);
    showMetric();
}

void CompareWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(property("barBackgroundColor").toString()));
    if (scoreValue <= 0.0)
        return;
    // With a ratio of 0.75, a row 401 wide gets a bar of 301 pixels, rounded from 300.75.
    const int barWidth = static_cast<int>(std::lround(width() * ratio));
    painter.fillRect(QRect(0, 0, barWidth, height()), QColor(barColour));
}

void CompareWidget::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        pressed = true;
}

// A release away from the row is no click, whether or not a leave came first.
void CompareWidget::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const bool click = pressed && rect().contains(event->pos());
    pressed = false;
    if (click)
        emit clicked();
}

void CompareWidget::leaveEvent(QEvent* event)
{
    pressed = false;
    QWidget::leaveEvent(event);
}
