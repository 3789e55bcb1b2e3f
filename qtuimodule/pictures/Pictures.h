#pragma once

#include <QImage>
#include <QPainter>
#include <QSize>
#include <QString>
#include <vector>

namespace uipictures
{

// One picture of the host's compiled-in resources: drawn in the size its form shows it; a
// retina row also gives "retina_<name>" at twice the size from the same drawing.
struct Picture
{
    QString name;
    QSize size;
    bool retina;
    void (*draw)(QPainter& painter, const QSizeF& size);
};

const std::vector<Picture>& pictureTable();

// The picture at scale 1 or 2, drawn with shapes only so every machine gives the same pixels.
QImage render(const Picture& picture, int scale);

// Every file name the table gives (retina variants included), in table order.
std::vector<QString> fileNames();

} // namespace uipictures
