#include "qtuimodule/pictures/Drawing.h"

#include <QPainterPath>
#include <QPolygonF>

namespace uipictures
{
namespace
{

// The maker's mark: three rising bars beside a row of blocks for the name.
void drawOrgLogo(QPainter& p, const QSizeF& s)
{
    const double h = s.height();
    p.setPen(Qt::NoPen);
    for (int bar = 0; bar < 3; ++bar)
    {
        p.setBrush(bar == 2 ? kLight : kDark);
        const double top = h * (0.55 - bar * 0.2);
        p.drawRect(QRectF(2 + bar * h * 0.3, top, h * 0.22, h * 0.9 - top));
    }
    const double x0 = h + 6;
    const double block = (s.width() - x0 - 4) / 5;
    for (int i = 0; i < 5; ++i)
    {
        p.setBrush(i % 2 ? kMid : kDeep);
        p.drawRoundedRect(QRectF(x0 + i * block, h * 0.3, block - 3, h * 0.4), 2, 2);
    }
}

// Every follow-us icon is a rounded tile with a plain white sign of our own on it.
void tile(QPainter& p, const QSizeF& s, QColor colour)
{
    unitSpace(p, s);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawRoundedRect(QRectF(0.04, 0.04, 0.92, 0.92), 0.18, 0.18);
    p.setBrush(Qt::white);
}

void whiteStroke(QPainter& p)
{
    p.setPen(QPen(Qt::white, 0.08, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
}

// Short messages: three lines of falling length.
void drawMessages(QPainter& p, const QSizeF& s)
{
    tile(p, s, kMid);
    whiteStroke(p);
    const double lengths[] = {0.56, 0.44, 0.3};
    for (int i = 0; i < 3; ++i)
        p.drawLine(QPointF(0.22, 0.32 + i * 0.18), QPointF(0.22 + lengths[i], 0.32 + i * 0.18));
}

// Friends: a head and shoulders.
void drawPeople(QPainter& p, const QSizeF& s)
{
    tile(p, s, kDark);
    p.drawEllipse(QPointF(0.5, 0.36), 0.14, 0.14);
    p.drawChord(QRectF(0.24, 0.56, 0.52, 0.44), 0, 180 * 16);
}

// Colleagues: two linked rings.
void drawLinkedRings(QPainter& p, const QSizeF& s)
{
    tile(p, s, kDeep);
    whiteStroke(p);
    p.drawEllipse(QPointF(0.4, 0.5), 0.16, 0.16);
    p.drawEllipse(QPointF(0.6, 0.5), 0.16, 0.16);
}

// Videos: a play triangle.
void drawPlay(QPainter& p, const QSizeF& s)
{
    tile(p, s, kMid);
    p.drawPolygon(QPolygonF({QPointF(0.38, 0.28), QPointF(0.74, 0.5), QPointF(0.38, 0.72)}));
}

// Films: a frame with sprocket holes.
void drawFilm(QPainter& p, const QSizeF& s)
{
    tile(p, s, kDark);
    p.drawRect(QRectF(0.24, 0.24, 0.52, 0.52));
    p.setBrush(kDark);
    for (int hole = 0; hole < 3; ++hole)
    {
        p.drawRect(QRectF(0.28, 0.3 + hole * 0.16, 0.06, 0.08));
        p.drawRect(QRectF(0.66, 0.3 + hole * 0.16, 0.06, 0.08));
    }
    p.drawRect(QRectF(0.4, 0.32, 0.2, 0.36));
}

// Circles of people: a plus.
void drawPlus(QPainter& p, const QSizeF& s)
{
    tile(p, s, kDeep);
    p.drawRect(QRectF(0.44, 0.24, 0.12, 0.52));
    p.drawRect(QRectF(0.24, 0.44, 0.52, 0.12));
}

} // namespace

// Pictures of the options page.
void addOptionsPictures(std::vector<Picture>& table)
{
    table.push_back({"org_logo", QSize(142, 29), true, drawOrgLogo});
    const struct
    {
        const char* network;
        void (*draw)(QPainter&, const QSizeF&);
    } socials[] = {{"twitter", drawMessages}, {"facebook", drawPeople}, {"linkedin", drawLinkedRings},
                   {"youtube", drawPlay},     {"vimeo", drawFilm},      {"gplus", drawPlus}};
    for (const auto& social : socials)
        table.push_back({QStringLiteral("social_") + QString::fromLatin1(social.network), QSize(64, 64), true,
                         social.draw});
}

} // namespace uipictures
