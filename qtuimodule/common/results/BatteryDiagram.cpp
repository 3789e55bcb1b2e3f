/*
 * Draws two series, performance and battery level, as curves over a shared time axis into a pixmap
 * shown by a label. setData() keeps the series as strings, and both it and resizeEvent() call
 * render(), which paints the whole picture anew from them. The drawing helpers work in picture
 * pixels on one Frame and hold no state. Performance is scaled to its own largest value, while
 * battery levels are taken as fractions from 0 to 1.
 */
#include "qtuimodule/common/results/BatteryDiagram.h"

#include "qtuimodule/common/services/Dictionary.h"
#include "ui_BatteryDiagram.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>

namespace
{

const QColor kPerformanceColour(0x54, 0xab, 0xe7);
const QColor kBatteryColour(0x52, 0x71, 0x34);

// The picture's frame: margins and the plot area, in pixels of the picture.
struct Frame
{
    // right and bottom lie inside the plot, hence the + 1 in both sizes: left 60 and right 739
    // make a width of 680.
    int o, m, left, right, top, bottom;
    int width() const { return right - left + 1; }
    int height() const { return bottom - top + 1; }
};

// Both margins derive from the width, the vertical one too. An 800 x 400 picture gives o = 40, m =
// 20, left = 60, right = 739, top = 20 and bottom = 379.
Frame frameOf(int w, int h)
{
    Frame f;
    f.o = qRound(0.05 * w);
    f.m = qRound(0.025 * w);
    f.left = f.m + f.o;
    f.right = w - 1 - f.m - f.o;
    f.top = f.m;
    f.bottom = h - 1 - f.m;
    return f;
}

QPen solidPen(const QColor& colour, int width)
{
    return QPen(colour, width, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
}

void drawScales(QPainter& p, const Frame& f, double maximum)
{
    const QRect leftColumn(f.m, f.top, f.left - f.m, f.height());
    const QRect rightColumn(f.right, f.top, f.o, f.height());
    p.drawText(leftColumn, Qt::AlignHCenter | Qt::AlignTop, "100%");
    p.drawText(leftColumn, Qt::AlignHCenter | Qt::AlignVCenter, "50%");
    p.drawText(leftColumn, Qt::AlignHCenter | Qt::AlignBottom, "0 min");
    p.drawText(rightColumn, Qt::AlignHCenter | Qt::AlignTop, QString::number(maximum, 'f', 1));
    p.drawText(rightColumn, Qt::AlignHCenter | Qt::AlignVCenter, QString::number(maximum * 0.5, 'f', 1));
    p.drawText(rightColumn, Qt::AlignHCenter | Qt::AlignBottom, "28 min");
}

void drawAxes(QPainter& p, const Frame& f, int r)
{
    p.setPen(solidPen(Qt::black, qRound(double(r))));
    p.drawLine(f.left, f.top, f.left, f.bottom);
    p.drawLine(f.left, f.bottom, f.right, f.bottom);
    p.drawLine(f.right, f.bottom, f.right, f.top);
    // Nine inner lines make ten equal parts. With a width of 680 a part is 68, so the lines stand
    // at 128, 196 and so on up to 672.
    const float tenth = float(f.width()) / 10.0f;
    for (int j = 1; j <= 9; ++j)
    {
        const int x = f.left + qRound(j * tenth);
        p.drawLine(x, f.top, x, f.bottom);
    }
    const int tick = qRound(tenth * 0.05f);
    for (int k = 0; k <= 4; ++k)
    {
        // The height counts both edge rows, so the last tick would fall one row below the plot: 20
        // + 360 = 380, which the clamp brings back to 379.
        const int y = std::clamp(f.top + qRound(k * f.height() * 0.25f), f.top, f.bottom);
        p.drawLine(f.left - tick, y, f.left + tick, y);
        p.drawLine(f.right - tick, y, f.right + tick, y);
    }
}

// One polyline of count points; y maps a value to its row.
template <typename Row>
void drawCurve(QPainter& p, const Frame& f, const std::vector<double>& values, const QColor& colour, int r,
               Row y)
{
    // Needs at least two values, which render() ensures; one value would divide by zero. Five
    // values over a width of 680 are 170 apart, so the third lies at 60 + 340 = 400.
    const float step = float(f.width()) / float(values.size() - 1);
    QPolygon line;
    for (size_t i = 0; i < values.size(); ++i)
        line << QPoint(f.left + qRound(i * step), y(values[i]));
    p.setPen(solidPen(colour, qRound(2.0 * r)));
    p.drawPolyline(line);
}

void drawLegend(QPainter& p, const Frame& f, int h, int fontSize)
{
    // For a height of 400, c is 20 and b is 4, so the boxes are 20 high and the swatch in them is
    // 24 x 12.
    const int c = qRound(0.05 * h);
    const int b = qRound(0.01 * h);
    const int top = f.bottom - b - c;
    const int swatchHeight = c - 2 * b;
    const int swatchWidth = 2 * swatchHeight;
    const QString battery = QtUI::Dictionary::lookup("Battery");
    const QString performance = QtUI::Dictionary::lookup("Performance");
    // The swatch grows with the chart's height, the text does not: on a tall chart a box of a
    // font size per letter leaves a short word too little room, so it widens to hold the text
    // with a margin of b on either side.
    const QFontMetrics metrics(p.font());
    auto boxWidth = [&](const QString& text) {
        return std::max(b + fontSize * int(text.size()),
                        metrics.horizontalAdvance(text) + swatchWidth + 5 * b);
    };

    const QRect batteryBox(f.left + b, top, boxWidth(battery), c);
    p.fillRect(batteryBox, Qt::white);
    const QRect batterySwatch(batteryBox.left() + b, top + b, swatchWidth, swatchHeight);
    p.fillRect(batterySwatch, kBatteryColour);
    p.setPen(Qt::black);
    p.drawText(QRect(QPoint(batterySwatch.right() + 1 + b, top), QPoint(batteryBox.right() - b, top + c - 1)),
               Qt::AlignCenter, battery);

    // Mirrors the battery box: it is anchored to the right edge, with the swatch at its right end
    // and the text before it.
    const int performanceWidth = boxWidth(performance);
    const QRect performanceBox(f.right - b - performanceWidth, top, performanceWidth, c);
    p.fillRect(performanceBox, Qt::white);
    const QRect performanceSwatch(performanceBox.right() + 1 - b - swatchWidth, top + b, swatchWidth,
                                  swatchHeight);
    p.fillRect(performanceSwatch, kPerformanceColour);
    p.drawText(
        QRect(QPoint(performanceBox.left() + b, top), QPoint(performanceSwatch.left() - b - 1, top + c - 1)),
        Qt::AlignCenter, performance);
}

std::vector<double> numbers(const std::vector<std::string>& series, size_t count)
{
    std::vector<double> values;
    for (size_t i = 0; i < count; ++i)
        values.push_back(QString::fromStdString(series[i]).toDouble());
    return values;
}

} // namespace

BatteryDiagram::BatteryDiagram(QWidget* parent) : QWidget(parent), ui(new Ui::BatteryDiagram)
{
    ui->setupUi(this);
    // The chart follows the panel's size, never the other way round.
    ui->diagramLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    connect(ui->diagramCloseButton, &QPushButton::clicked, this, &BatteryDiagram::diagramCloseClicked);
    localize();
}

BatteryDiagram::~BatteryDiagram() = default;

void BatteryDiagram::localize()
{
    ui->diagramTitleLabel->setText(QtUI::Dictionary::lookup("BatteryPageTitle"));
    ui->diagramCloseButton->setText(QtUI::Dictionary::lookup("Close"));
}

void BatteryDiagram::setData(const std::vector<std::string>& performance,
                             const std::vector<std::string>& battery)
{
    // Copies are kept because each resize draws from them again.
    performanceSeries = performance;
    batterySeries = battery;
    render();
}

void BatteryDiagram::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    render();
}

void BatteryDiagram::render()
{
    // Sizes are in physical pixels: a label of 800 x 400 at ratio 2 gets a picture of 1600 x 800,
    // and the font and pens grow by the same factor.
    const int r = devicePixelRatio();
    const int w = ui->diagramLabel->width() * r;
    const int h = ui->diagramLabel->height() * r;
    if (w <= 0 || h <= 0)
        return;
    QPixmap picture(w, h);
    picture.fill(Qt::white);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    const Frame f = frameOf(w, h);

    // Series of unequal length are drawn over the shorter one.
    const size_t count = std::min(performanceSeries.size(), batterySeries.size());
    const std::vector<double> performance = numbers(performanceSeries, count);
    const std::vector<double> battery = numbers(batterySeries, count);
    // Starting at 0 gives a defined scale for an empty series as well; the performance curve is
    // then left out, which avoids dividing by zero.
    double maximum = 0.0;
    for (double value : performance)
        maximum = std::max(maximum, value);

    QFont font;
    font.setPixelSize(qRound(14.0 * r));
    p.setFont(font);
    p.setPen(Qt::black);
    drawScales(p, f, maximum);
    drawAxes(p, f, r);
    // A curve needs two points, and the performance scale a positive largest value.
    if (count >= 2)
    {
        if (maximum > 0.0)
            drawCurve(p, f, performance, kPerformanceColour, r,
                      [&](double a) { return f.top + qRound((1.0 - a / maximum) * f.height()); });
        // A level of 0.25 lands at 20 + 0.75 * 360 = row 290 of the example frame. Drawn second,
        // this curve covers the other where they cross.
        drawCurve(p, f, battery, kBatteryColour, r,
                  [&](double level) { return f.top + qRound((1.0 - level) * f.height()); });
    }
    // Drawn last, so its white boxes cover the grid and curves beneath them.
    drawLegend(p, f, h, font.pixelSize());
    p.end();
    // Set only after painting: a ratio set earlier would make the painter scale coordinates that
    // are already in physical pixels.
    picture.setDevicePixelRatio(r);
    ui->diagramLabel->setPixmap(picture);
}
