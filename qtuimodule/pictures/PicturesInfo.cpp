/*
 * Draws the icons of the information page and the two feature marks. Each draw function first
 * calls unitSpace and then works in coordinates from 0 to 1, so one drawing serves both the normal
 * and the retina size. Pen and brush are state on the painter that carries over from shape to
 * shape, which is why the calls to outline and the switches to Qt::NoPen sit exactly where they
 * do. addInfoPictures at the end ties the functions to their names and sizes.
 */
#include "qtuimodule/pictures/Drawing.h"

#include <QPainterPath>
#include <QPolygonF>

namespace uipictures
{
namespace
{

// Category icons are drawn in a unit square: dark outlines with light fills, like the chip.
void outline(QPainter& p, QColor fill)
{
    // The pen width is in unit coordinates: 0.06 is 2.4 pixels on a 40 pixel icon and 4.8 on its
    // retina twin.
    p.setPen(QPen(kDark, 0.06, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(fill);
}

void drawDisplay(QPainter& p, const QSizeF& s)
{
    unitSpace(p, s);
    outline(p, kLight);
    p.drawRect(QRectF(0.08, 0.16, 0.84, 0.56));
    p.setPen(Qt::NoPen);
    p.setBrush(kDark);
    // The stand's upper edge lies on the screen's lower edge, 0.16 + 0.56 = 0.72.
    p.drawPolygon(
        QPolygonF({QPointF(0.4, 0.72), QPointF(0.6, 0.72), QPointF(0.66, 0.86), QPointF(0.34, 0.86)}));
}

void drawChipset(QPainter& p, const QSizeF& s)
{
    unitSpace(p, s);
    outline(p, kPale);
    p.drawRect(QRectF(0.22, 0.22, 0.56, 0.56));
    for (int pin = 0; pin < 4; ++pin)
    {
        // Pins sit at 0.3, 0.43, 0.56 and 0.69, inside the body's 0.22 to 0.78, and end on its
        // edges. They use the pen that outline left set.
        const double at = 0.3 + pin * 0.13;
        p.drawLine(QPointF(at, 0.08), QPointF(at, 0.22));
        p.drawLine(QPointF(at, 0.78), QPointF(at, 0.92));
    }
}

void drawGpu(QPainter& p, const QSizeF& s)
{
    unitSpace(p, s);
    outline(p, kPale);
    p.drawRect(QRectF(0.06, 0.26, 0.88, 0.44));
    p.drawLine(QPointF(0.2, 0.7), QPointF(0.2, 0.84));
    p.drawEllipse(QPointF(0.36, 0.48), 0.13, 0.13);
    p.drawEllipse(QPointF(0.68, 0.48), 0.13, 0.13);
}

// A cube seen from a corner.
void drawApi(QPainter& p, const QSizeF& s)
{
    unitSpace(p, s);
    // Seven corners make the cube's three visible faces. All three share the centre point, so
    // moving it reshapes each of them; a different fill per face gives the depth.
    const QPointF top(0.5, 0.1), left(0.14, 0.3), right(0.86, 0.3), centre(0.5, 0.5);
    const QPointF bottom(0.5, 0.9), lowLeft(0.14, 0.7), lowRight(0.86, 0.7);
    outline(p, kPale);
    p.drawPolygon(QPolygonF({top, right, centre, left}));
    outline(p, kLight);
    p.drawPolygon(QPolygonF({left, centre, bottom, lowLeft}));
    outline(p, kMid);
    p.drawPolygon(QPolygonF({centre, right, lowRight, bottom}));
}

void drawRam(QPainter& p, const QSizeF& s)
{
    unitSpace(p, s);
    outline(p, kLight);
    p.drawRect(QRectF(0.06, 0.3, 0.88, 0.32));
    p.setPen(Qt::NoPen);
    p.setBrush(kDark);
    // Both rows have to stay inside the board, which ends at 0.94: the last chip ends at 0.86 and
    // the last pin at 0.85.
    for (int chip = 0; chip < 4; ++chip)
        p.drawRect(QRectF(0.12 + chip * 0.2, 0.36, 0.14, 0.2));
    for (int pin = 0; pin < 8; ++pin)
        p.drawRect(QRectF(0.1 + pin * 0.1, 0.64, 0.05, 0.08));
}

void drawStorage(QPainter& p, const QSizeF& s)
{
    unitSpace(p, s);
    outline(p, kPale);
    p.drawRoundedRect(QRectF(0.1, 0.14, 0.8, 0.72), 0.06, 0.06);
    outline(p, kLight);
    // The disc, its hub and the corner screw go on top of the case, so the order runs from back to
    // front.
    p.drawEllipse(QPointF(0.5, 0.44), 0.24, 0.24);
    fillCircle(p, QPointF(0.5, 0.44), 0.05, kDark);
    fillCircle(p, QPointF(0.78, 0.76), 0.04, kDark);
}

// A four-square grid: the machine's extras.
void drawFeatures(QPainter& p, const QSizeF& s)
{
    unitSpace(p, s);
    for (int cell = 0; cell < 4; ++cell)
    {
        // Cells 0 and 3, one diagonal, get the light fill and the other two the pale one.
        outline(p, cell % 3 == 0 ? kLight : kPale);
        // The remainder gives the column and the integer division the row: cell 2 lands at x 0.12,
        // y 0.54.
        p.drawRoundedRect(QRectF(0.12 + (cell % 2) * 0.42, 0.12 + (cell / 2) * 0.42, 0.34, 0.34), 0.05, 0.05);
    }
}

void drawBattery(QPainter& p, const QSizeF& s)
{
    unitSpace(p, s);
    outline(p, Qt::white);
    p.drawRoundedRect(QRectF(0.08, 0.28, 0.76, 0.44), 0.05, 0.05);
    p.setPen(Qt::NoPen);
    p.setBrush(kDark);
    p.drawRect(QRectF(0.84, 0.4, 0.08, 0.2));
    p.setBrush(kMid);
    // The charge starts 0.06 inside the case and keeps that margin above and below. Its 0.46 of
    // the 0.64 available shows the battery about 72 percent full.
    p.drawRect(QRectF(0.14, 0.34, 0.46, 0.32));
}

// Shared by both cameras, which differ only in the lens fill. The small block on top ends at 0.28,
// where the housing begins.
void drawCamera(QPainter& p, const QSizeF& s, QColor lens)
{
    unitSpace(p, s);
    outline(p, kPale);
    p.drawRoundedRect(QRectF(0.08, 0.28, 0.84, 0.56), 0.06, 0.06);
    p.drawRect(QRectF(0.32, 0.18, 0.2, 0.1));
    outline(p, lens);
    p.drawEllipse(QPointF(0.5, 0.56), 0.17, 0.17);
}

void drawFrontCamera(QPainter& p, const QSizeF& s)
{
    drawCamera(p, s, kLight);
}

void drawBackCamera(QPainter& p, const QSizeF& s)
{
    drawCamera(p, s, kMid);
}

// The operating system: a window with its title bar.
void drawWindows(QPainter& p, const QSizeF& s)
{
    unitSpace(p, s);
    outline(p, Qt::white);
    p.drawRect(QRectF(0.1, 0.14, 0.8, 0.72));
    p.setPen(Qt::NoPen);
    p.setBrush(kDark);
    // The bar repeats the window's left, top and width, so it covers the inner half of the outline
    // there; it must follow the window's own rectangle.
    p.drawRect(QRectF(0.1, 0.14, 0.8, 0.16));
    p.setBrush(kLight);
    p.drawRect(QRectF(0.2, 0.42, 0.26, 0.16));
    p.drawRect(QRectF(0.54, 0.42, 0.26, 0.16));
    p.drawRect(QRectF(0.2, 0.64, 0.6, 0.1));
}

// Feature flags: a green tick on a light disc, a grey cross on a pale one.
void drawSupport(QPainter& p, const QSizeF& s)
{
    unitSpace(p, s);
    // The disc comes first and the tick is stroked in white over it. At 14 pixels the 0.14 pen is
    // just under two pixels wide.
    fillCircle(p, QPointF(0.5, 0.5), 0.48, kMid);
    p.setPen(QPen(Qt::white, 0.14, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(QPolygonF({QPointF(0.26, 0.52), QPointF(0.44, 0.7), QPointF(0.76, 0.32)}));
}

void drawNotSupport(QPainter& p, const QSizeF& s)
{
    unitSpace(p, s);
    fillCircle(p, QPointF(0.5, 0.5), 0.48, QColor(0xcc, 0xcc, 0xcc));
    p.setPen(QPen(Qt::white, 0.14, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(0.32, 0.32), QPointF(0.68, 0.68));
    p.drawLine(QPointF(0.68, 0.32), QPointF(0.32, 0.68));
}

} // namespace

// Pictures of the information page and its rows; the device row shares the compare page's
// device picture.
void addInfoPictures(std::vector<Picture>& table)
{
    // The array lives only during the call. Each row's QString takes its own copy of the name, and
    // the function pointers stay valid for the whole run.
    const struct
    {
        const char* name;
        void (*draw)(QPainter&, const QSizeF&);
    } icons[] = {{"display", drawDisplay},
                 {"chipset", drawChipset},
                 {"gpu", drawGpu},
                 {"3d_api", drawApi},
                 {"ram", drawRam},
                 {"storage", drawStorage},
                 {"features", drawFeatures},
                 {"battery", drawBattery},
                 {"front_camera", drawFrontCamera},
                 {"back_camera", drawBackCamera},
                 {"windows", drawWindows}};
    // Every icon here has a retina twin, so "gpu" stands for gpu.png at 40 pixels and
    // retina_gpu.png at 80.
    for (const auto& icon : icons)
        table.push_back({QString::fromLatin1(icon.name), QSize(40, 40), true, icon.draw});
    table.push_back({"support", QSize(14, 14), true, drawSupport});
    table.push_back({"notsupport", QSize(14, 14), true, drawNotSupport});
}

} // namespace uipictures
