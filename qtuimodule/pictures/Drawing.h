#pragma once

// Shared palette and drawing helpers of the picture tables, so each page's table can live in a
// file of its own.
#include "qtuimodule/pictures/Pictures.h"

#include <QColor>
#include <QPainter>
#include <QRadialGradient>
#include <vector>

namespace uipictures
{

// The host's greens, darkest first.
extern const QColor kDeep;
extern const QColor kDark;
extern const QColor kMid;
extern const QColor kLight;
extern const QColor kPale;
extern const QColor kGrey;

// A circle round on the picture even where the scene's unit square is stretched to it: the
// radius is in units of the height.
void fillCircle(QPainter& p, QPointF centre, double radius, const QBrush& brush);
QRadialGradient sphereShade(QPointF centre, double radius, QColor base);
// Draws in a unit square stretched to the picture.
void unitSpace(QPainter& p, const QSizeF& s);
void sky(QPainter& p, QColor top, QColor bottom);

// Each page's own pictures, appended to the table in this order.
void addStartPictures(std::vector<Picture>& table);
void addResultsPictures(std::vector<Picture>& table);
void addComparePictures(std::vector<Picture>& table);
void addInfoPictures(std::vector<Picture>& table);
void addOptionsPictures(std::vector<Picture>& table);

} // namespace uipictures
