/*
 * Holds the shared colours and painting helpers; scenes call unitSpace first, then draw in
 * coordinates from 0 to 1.
 */
#include "qtuimodule/pictures/Drawing.h"

#include <QLinearGradient>
#include <QRadialGradient>

namespace uipictures
{

const QColor kDeep(0x3d, 0x56, 0x24);
const QColor kDark(0x52, 0x71, 0x34);
const QColor kMid(0x83, 0xb5, 0x53);
const QColor kLight(0xa4, 0xe2, 0x68);
const QColor kPale(0xdb, 0xf4, 0xc4);
const QColor kGrey(0x44, 0x44, 0x44);

// Undoes the stretch by narrowing the horizontal radius: at 360 x 211, radius 0.2 becomes about
// 0.117 across, and both come to 42 pixels.
void fillCircle(QPainter& p, QPointF centre, double radius, const QBrush& brush)
{
    const QTransform& t = p.transform();
    p.setPen(Qt::NoPen);
    p.setBrush(brush);
    p.drawEllipse(centre, radius * t.m22() / t.m11(), radius);
}

// The light spot sits up and left of the centre.
QRadialGradient sphereShade(QPointF centre, double radius, QColor base)
{
    QRadialGradient g(centre - QPointF(radius * 0.35, radius * 0.35), radius * 1.3);
    g.setColorAt(0.0, base.lighter(160));
    g.setColorAt(0.6, base);
    g.setColorAt(1.0, base.darker(180));
    return g;
}

// A test's icon, screenshot and loading picture show the same scene, whatever their sizes.
void unitSpace(QPainter& p, const QSizeF& s)
{
    p.scale(s.width(), s.height());
}

void sky(QPainter& p, QColor top, QColor bottom)
{
    // Spans the unit square, so unitSpace must have run.
    QLinearGradient g(0, 0, 0, 1);
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    p.fillRect(QRectF(0, 0, 1, 1), g);
}

} // namespace uipictures
