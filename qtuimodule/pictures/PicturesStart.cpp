/*
 * Draws the main menu's buttons, each in an unchecked and a checked form. menuButton scales the
 * painter, paints the background and calls an icon function with the colour that suits the state.
 * Small wrappers bind icon and state together, since a table row can hold only a plain function of
 * painter and size. addStartPictures turns each button into two rows, "_base" and "_active".
 */
#include "qtuimodule/pictures/Drawing.h"

#include <QPainterPath>
#include <cmath>

namespace uipictures
{
namespace
{

// The menu's bar colour; a checked button shows the page's white instead.
const QColor kMenu(0x34, 0x2f, 0x27);
// Light icon colour for the dark unchecked button; a checked one uses kDark on white.
const QColor kMenuIcon(0xd8, 0xd4, 0xcc);

// Every menu icon is drawn in a 80 x 80 square: the icon above, room for the text below.
void menuButton(QPainter& p, const QSizeF& s, bool active, void (*icon)(QPainter&, const QColor&))
{
    // At 80 pixels the factor is 1 and at the retina size 2. The scale is not undone, so whatever
    // a caller draws afterwards is still in the 80 x 80 square.
    p.scale(s.width() / 80.0, s.height() / 80.0);
    p.fillRect(QRectF(0, 0, 80, 80), active ? QColor(Qt::white) : kMenu);
    if (active)
        p.fillRect(QRectF(0, 0, 80, 4), kMid);
    p.setRenderHint(QPainter::Antialiasing);
    icon(p, active ? kDark : kMenuIcon);
}

void homeIcon(QPainter& p, const QColor& c)
{
    QPainterPath roof;
    roof.moveTo(24, 38);
    roof.lineTo(40, 22);
    roof.lineTo(56, 38);
    p.setPen(QPen(c, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(roof);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRect(QRectF(29, 38, 22, 16));
}

void resultsIcon(QPainter& p, const QColor& c)
{
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    const double heights[] = {12, 22, 30};
    // The bars stand on the common line y 54, so their tops are at 42, 32 and 24; a width of 7 in
    // steps of 10 leaves gaps of 3.
    for (int i = 0; i < 3; ++i)
        p.drawRect(QRectF(26 + i * 10, 54 - heights[i], 7, heights[i]));
}

void compareIcon(QPainter& p, const QColor& c)
{
    p.setPen(QPen(c, 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(40, 22), QPointF(40, 54));
    p.drawLine(QPointF(24, 28), QPointF(56, 28));
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    // Qt counts pie angles in sixteenths of a degree, anticlockwise from three o'clock. Starting
    // at 180 and spanning 180 gives the lower half, a hanging pan.
    p.drawPie(QRectF(18, 32, 14, 14), 180 * 16, 180 * 16);
    p.drawPie(QRectF(48, 32, 14, 14), 180 * 16, 180 * 16);
    p.drawRect(QRectF(32, 52, 16, 3));
}

void infoIcon(QPainter& p, const QColor& c)
{
    p.setPen(QPen(c, 3));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(40, 38), 15, 15);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(QPointF(40, 30), 2.5, 2.5);
    p.drawRect(QRectF(38, 35, 4, 12));
}

void settingsIcon(QPainter& p, const QColor& c)
{
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    const QPointF centre(40, 38);
    for (int tooth = 0; tooth < 8; ++tooth)
    {
        p.save();
        p.translate(centre);
        p.rotate(tooth * 45.0);
        // A tooth reaches from 17 to 9 units off the centre. The disc of radius 11 drawn last
        // covers the inner 2, so teeth and disc join without a seam.
        p.drawRect(QRectF(-3, -17, 6, 8));
        p.restore();
    }
    p.drawEllipse(centre, 11, 11);
}

// The gear's hole shows the button's own colour.
void settingsBase(QPainter& p, const QSizeF& s)
{
    menuButton(p, s, false, settingsIcon);
    // Works only straight after menuButton, whose scale and the icon's Qt::NoPen are still in
    // force. The fill must match the background painted there, or the hole shows as a spot.
    p.setBrush(kMenu);
    p.drawEllipse(QPointF(40, 38), 5, 5);
}
void settingsActive(QPainter& p, const QSizeF& s)
{
    menuButton(p, s, true, settingsIcon);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(40, 38), 5, 5);
}

void homeBase(QPainter& p, const QSizeF& s)
{
    menuButton(p, s, false, homeIcon);
}
void homeActive(QPainter& p, const QSizeF& s)
{
    menuButton(p, s, true, homeIcon);
}
void resultsBase(QPainter& p, const QSizeF& s)
{
    menuButton(p, s, false, resultsIcon);
}
void resultsActive(QPainter& p, const QSizeF& s)
{
    menuButton(p, s, true, resultsIcon);
}
void compareBase(QPainter& p, const QSizeF& s)
{
    menuButton(p, s, false, compareIcon);
}
void compareActive(QPainter& p, const QSizeF& s)
{
    menuButton(p, s, true, compareIcon);
}
void infoBase(QPainter& p, const QSizeF& s)
{
    menuButton(p, s, false, infoIcon);
}
void infoActive(QPainter& p, const QSizeF& s)
{
    menuButton(p, s, true, infoIcon);
}

} // namespace

// Pictures of the splash screen, main window and consent dialog.
void addStartPictures(std::vector<Picture>& table)
{
    const struct
    {
        const char* name;
        void (*base)(QPainter&, const QSizeF&);
        void (*active)(QPainter&, const QSizeF&);
    } buttons[] = {{"home", homeBase, homeActive},
                   {"results", resultsBase, resultsActive},
                   {"compare", compareBase, compareActive},
                   {"info", infoBase, infoActive},
                   {"settings", settingsBase, settingsActive}};
    // Five buttons give ten rows, such as "home_base" followed by "home_active".
    for (const auto& button : buttons)
    {
        const QString name = QString::fromLatin1(button.name);
        table.push_back({name + QStringLiteral("_base"), QSize(80, 80), true, button.base});
        table.push_back({name + QStringLiteral("_active"), QSize(80, 80), true, button.active});
    }
}

} // namespace uipictures
