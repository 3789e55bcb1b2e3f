/*
 * Draws the compare page's pictures along two paths that share the card drawing. Fixed pictures go
 * through addComparePictures, which appends rows of a name, a size and a draw function for a later
 * caller to run. Device pictures go through writeDevicePictures, which reads the seed's JSON,
 * checks each image text with deviceFileName and saves what renderDevice returns. A device's
 * colours and fan count come from a hash of its name and its shape from words in that name, so no
 * look has to be stored anywhere.
 */
#include "qtuimodule/pictures/DevicePictures.h"
#include "qtuimodule/pictures/Drawing.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainterPath>
#include <QRegularExpression>
#include <algorithm>
#include <cstdint>

namespace uipictures
{
namespace
{

const QColor kBlue(0x3f, 0x8f, 0xd2);
const QColor kRed(0xd2, 0x4b, 0x3f);
const QColor kBlank(0xe6, 0xe6, 0xe6);

// An indicator plate of the duel: a block with a point on the side it names, room for a short
// white text such as "x2.50".
void drawDuelPlate(QPainter& p, const QSizeF& s, QColor colour, bool pointLeft)
{
    const double w = s.width();
    const double h = s.height();
    // On the table's 58 x 64 plates the point is 11.6 wide and the body runs from y 16 to y 48,
    // the middle half of the height.
    const double tip = w * 0.2;
    const double top = h * 0.25;
    const double bottom = h * 0.75;
    QPainterPath plate;
    if (pointLeft)
    {
        plate.moveTo(0, h / 2);
        plate.lineTo(tip, top);
        // The flat side stops one unit short of the edge because the 1.0 wide pen reaches half a
        // unit to either side of the path.
        plate.lineTo(w - 1, top);
        plate.lineTo(w - 1, bottom);
        plate.lineTo(tip, bottom);
    }
    else
    {
        plate.moveTo(w, h / 2);
        plate.lineTo(w - tip, top);
        plate.lineTo(1, top);
        plate.lineTo(1, bottom);
        plate.lineTo(w - tip, bottom);
    }
    plate.closeSubpath();
    p.setPen(QPen(colour.darker(115), 1.0));
    p.setBrush(colour);
    p.drawPath(plate);
}

// Picture::draw takes only a painter and a size, so colour and direction have to be fixed in a
// small function for each plate.
void drawBlueLeft(QPainter& p, const QSizeF& s)
{
    drawDuelPlate(p, s, kBlue, true);
}
void drawBlueRight(QPainter& p, const QSizeF& s)
{
    drawDuelPlate(p, s, kBlue, false);
}
void drawGreen(QPainter& p, const QSizeF& s)
{
    drawDuelPlate(p, s, kMid, true);
}
void drawRed(QPainter& p, const QSizeF& s)
{
    drawDuelPlate(p, s, kRed, false);
}
void drawBlank(QPainter& p, const QSizeF& s)
{
    drawDuelPlate(p, s, kBlank, true);
}

// The search field's loupe: a ring and its handle.
void drawLoupe(QPainter& p, const QSizeF& s)
{
    // All measures come from the width, so the picture has to be square. At 32 pixels the ring is
    // centred on 13.44 with radius 7.04.
    const double w = s.width();
    p.setPen(QPen(QColor(0x88, 0x88, 0x88), w * 0.1, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(w * 0.42, w * 0.42), w * 0.22, w * 0.22);
    p.setPen(QPen(QColor(0x66, 0x66, 0x66), w * 0.14, Qt::SolidLine, Qt::RoundCap));
    // The handle begins within the ring's stroke, whose middle crosses the diagonal at about
    // 0.576, so the two join without a gap.
    p.drawLine(QPointF(w * 0.59, w * 0.59), QPointF(w * 0.8, w * 0.8));
}

// --- Devices ----------------------------------------------------------------------------------

// FNV-1a over the name's UTF-8 bytes: the same on every machine, unlike Qt's seeded hashes.
std::uint32_t nameHash(const QString& name)
{
    std::uint32_t hash = 2166136261u;
    for (char byte : name.toUtf8())
    {
        // Without the cast a byte above 0x7f would be sign-extended where char is signed, which
        // changes the hash's upper bits and so the picture from one platform to another.
        hash ^= static_cast<unsigned char>(byte);
        hash *= 16777619u;
    }
    return hash;
}

struct DeviceLook
{
    QColor body;
    QColor accent;
    int fans;
};

// Takes each property from a different shift of one hash. A hash of 1000000 gives body hue 280,
// saturation 93 and value 90, accent hue 80 and one fan. Changing a shift or a range here redraws
// the devices already published under the same names.
DeviceLook lookOf(const QString& name)
{
    const std::uint32_t hash = nameHash(name);
    DeviceLook look;
    // The remainder is taken while the hash is still unsigned; casting first could give a negative
    // hue. The body stays dull and dark (saturation 60 to 119, value 60 to 109) so that the accent
    // stands out.
    look.body = QColor::fromHsv(static_cast<int>(hash % 360), 60 + static_cast<int>((hash >> 9) % 60),
                                60 + static_cast<int>((hash >> 15) % 50));
    look.accent = QColor::fromHsv(static_cast<int>((hash >> 3) % 360), 150, 220);
    look.fans = 1 + static_cast<int>((hash >> 20) % 3);
    return look;
}

void drawFan(QPainter& p, QPointF centre, double radius, const DeviceLook& look)
{
    p.setPen(QPen(look.body.darker(150), radius * 0.12));
    p.setBrush(QColor(0x30, 0x30, 0x30));
    p.drawEllipse(centre, radius, radius);
    p.setPen(Qt::NoPen);
    p.setBrush(look.accent);
    for (int blade = 0; blade < 5; ++blade)
    {
        // Each blade turns from the unrotated state; without save and restore the translation and
        // the angles would add up from blade to blade.
        p.save();
        p.translate(centre);
        p.rotate(blade * 72.0);
        // A blade spans 0.03 to 0.87 of the radius, so it stays inside the rim, and the hub drawn
        // last covers the inner ends.
        p.drawEllipse(QPointF(radius * 0.45, 0), radius * 0.42, radius * 0.16);
        p.restore();
    }
    p.setBrush(look.body.lighter(130));
    p.drawEllipse(centre, radius * 0.22, radius * 0.22);
}

// A graphics card seen from the side of its fans, the bracket on the left.
void drawCard(QPainter& p, QRectF card, const DeviceLook& look)
{
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xb0, 0xb0, 0xb0));
    p.drawRect(QRectF(card.left(), card.top(), card.width() * 0.06, card.height() * 1.05));
    p.setBrush(QColor(0xc9, 0xa2, 0x2c));
    p.drawRect(
        QRectF(card.left() + card.width() * 0.25, card.bottom(), card.width() * 0.5, card.height() * 0.08));
    p.setPen(QPen(look.body.darker(160), card.height() * 0.03));
    p.setBrush(look.body);
    const QRectF shroud(card.left() + card.width() * 0.06, card.top(), card.width() * 0.94, card.height());
    p.drawRoundedRect(shroud, card.height() * 0.1, card.height() * 0.1);
    // The height limits the radius for few fans and the width for many. On renderDevice's single
    // card at side 124, two fans get 16.96 from the height, while three get about 13.6 from the
    // width, which leaves a gap between neighbours.
    const double radius = std::min(shroud.height() * 0.38, shroud.width() / (2.4 * look.fans));
    for (int fan = 0; fan < look.fans; ++fan)
    {
        const double x = shroud.left() + shroud.width() * (fan + 0.5) / look.fans;
        drawFan(p, QPointF(x, shroud.center().y()), radius, look);
    }
}

void drawLaptop(QPainter& p, double w, const DeviceLook& look)
{
    p.setPen(QPen(QColor(0x40, 0x40, 0x40), w * 0.02));
    p.setBrush(look.body.darker(140));
    p.drawRoundedRect(QRectF(w * 0.18, w * 0.2, w * 0.64, w * 0.44), w * 0.03, w * 0.03);
    QLinearGradient screen(0, w * 0.24, 0, w * 0.6);
    screen.setColorAt(0, look.accent.lighter(130));
    screen.setColorAt(1, look.accent.darker(130));
    p.setPen(Qt::NoPen);
    p.setBrush(screen);
    p.drawRect(QRectF(w * 0.22, w * 0.24, w * 0.56, w * 0.36));
    QPainterPath base;
    base.moveTo(w * 0.12, w * 0.7);
    base.lineTo(w * 0.88, w * 0.7);
    base.lineTo(w * 0.94, w * 0.78);
    base.lineTo(w * 0.06, w * 0.78);
    base.closeSubpath();
    p.setBrush(look.body);
    p.drawPath(base);
    p.setBrush(look.body.darker(130));
    // This strip fills the space from the lid's lower edge at 0.64 to the base's upper edge at
    // 0.7.
    p.drawRect(QRectF(w * 0.16, w * 0.64, w * 0.68, w * 0.06));
}

void drawChipDevice(QPainter& p, double w, const DeviceLook& look)
{
    p.setPen(QPen(QColor(0xa0, 0xa0, 0xa0), w * 0.03));
    for (int pin = 0; pin < 6; ++pin)
    {
        const double at = w * (0.27 + pin * 0.092);
        // The lines run right across the picture and the body painted afterwards hides their
        // middle, leaving pins from 0.1 to 0.2 and from 0.8 to 0.9. Drawing the body first would
        // put a grid over it.
        p.drawLine(QPointF(at, w * 0.1), QPointF(at, w * 0.9));
        p.drawLine(QPointF(w * 0.1, at), QPointF(w * 0.9, at));
    }
    p.setPen(QPen(look.body.darker(170), w * 0.02));
    p.setBrush(look.body);
    p.drawRoundedRect(QRectF(w * 0.2, w * 0.2, w * 0.6, w * 0.6), w * 0.05, w * 0.05);
    p.setPen(Qt::NoPen);
    p.setBrush(look.accent);
    p.drawRect(QRectF(w * 0.34, w * 0.34, w * 0.32, w * 0.32));
}

void drawAccelerator(QPainter& p, double w, const DeviceLook& look)
{
    const QRectF board(w * 0.08, w * 0.3, w * 0.84, w * 0.36);
    p.setPen(QPen(look.body.darker(160), w * 0.02));
    p.setBrush(look.body);
    p.drawRoundedRect(board, w * 0.03, w * 0.03);
    p.setPen(Qt::NoPen);
    p.setBrush(look.accent);
    for (int fin = 0; fin < 9; ++fin)
        p.drawRect(QRectF(board.left() + w * (0.05 + fin * 0.085), board.top() + w * 0.05, w * 0.04,
                          board.height() - w * 0.1));
    p.setBrush(QColor(0xc9, 0xa2, 0x2c));
    p.drawRect(QRectF(w * 0.3, board.bottom(), w * 0.4, w * 0.04));
}

// The device list's stand-in for a device without a picture of its own, and the computer's row.
void drawGenericDevice(QPainter& p, const QSizeF& s)
{
    // The look is fixed rather than hashed, as no name is at hand: body, accent and fan count in
    // DeviceLook's field order.
    drawCard(p, QRectF(s.width() * 0.08, s.height() * 0.3, s.width() * 0.84, s.height() * 0.36),
             {kDark, kLight, 2});
}

// Pictures are drawn at twice the list's 62 pixels, for screens of pixel ratio 2.
constexpr int kDeviceSide = 124;

// The file a seed image text names: only "/devices/" and a plain PNG name, so no text writes
// outside the folder.
bool deviceFileName(const QString& image, QString& file)
{
    // The name part allows neither a slash nor a dot before ".png", and needs at least one
    // character. "/devices/card_1.png" gives "card_1.png"; on a mismatch the file argument is left
    // as it was.
    static const QRegularExpression form(QStringLiteral("^/devices/([a-z0-9_]+\\.png)$"));
    const QRegularExpressionMatch match = form.match(image);
    if (!match.hasMatch())
        return false;
    file = match.captured(1);
    return true;
}

} // namespace

void addComparePictures(std::vector<Picture>& table)
{
    table.push_back({"device", QSize(62, 62), true, drawGenericDevice});
    table.push_back({"loupe", QSize(32, 32), true, drawLoupe});
    table.push_back({"duel_blue_arrow_left", QSize(58, 64), false, drawBlueLeft});
    table.push_back({"duel_blue_arrow_right", QSize(58, 64), false, drawBlueRight});
    table.push_back({"duel_red_arrow", QSize(58, 64), false, drawRed});
    table.push_back({"duel_green_arrow", QSize(58, 64), false, drawGreen});
    table.push_back({"duel_arrow_blank", QSize(58, 64), false, drawBlank});
}

// The first matching word decides the shape, and case counts. "Core 2 Duo" is drawn as a chip
// because "Core" is tested before "Duo", and a name with "Mobile" is a laptop whatever else it
// holds. A name that matches nothing becomes a single card.
QImage renderDevice(const QString& deviceName, int side)
{
    QImage image(side, side, QImage::Format_ARGB32);
    // A new QImage holds uninitialised pixels, so the fill must come before any drawing.
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const DeviceLook look = lookOf(deviceName);
    const double w = side;
    if (deviceName.contains("Mobile") || deviceName.endsWith('M'))
        drawLaptop(p, w, look);
    else if (deviceName.contains("Integrated") || deviceName.contains("Core"))
        drawChipDevice(p, w, look);
    else if (deviceName.contains("Accelerator"))
        drawAccelerator(p, w, look);
    else if (deviceName.contains("Duo"))
    {
        drawCard(p, QRectF(w * 0.1, w * 0.16, w * 0.8, w * 0.3), look);
        drawCard(p, QRectF(w * 0.1, w * 0.54, w * 0.8, w * 0.3), look);
    }
    else
        drawCard(p, QRectF(w * 0.08, w * 0.3, w * 0.84, w * 0.36), look);
    p.end();
    return image;
}

// Stops at the first device that fails and sets the error only then; pictures saved before it stay
// in the folder. Devices that name the same file overwrite each other, the last one winning.
bool writeDevicePictures(const QString& seedPath, const QString& folder, QString& error)
{
    QFile seed(seedPath);
    if (!seed.open(QIODevice::ReadOnly))
    {
        error = QStringLiteral("cannot read ") + seedPath;
        return false;
    }
    QJsonParseError parse;
    const QJsonDocument document = QJsonDocument::fromJson(seed.readAll(), &parse);
    if (document.isNull())
    {
        error = seedPath + QStringLiteral(": ") + parse.errorString();
        return false;
    }
    QDir dir(folder);
    // Creates missing parent folders too, and succeeds when the folder is already there.
    if (!dir.mkpath(QStringLiteral(".")))
    {
        error = QStringLiteral("cannot create ") + folder;
        return false;
    }
    for (const QJsonValue& device : document.object().value(QStringLiteral("devices")).toArray())
    {
        const QString name = device.toObject().value(QStringLiteral("name")).toString();
        const QString image = device.toObject().value(QStringLiteral("image")).toString();
        QString file;
        if (!deviceFileName(image, file))
        {
            // Both texts go into one arg call so that a "%2" inside a device name is not taken for
            // a placeholder.
            error = QStringLiteral("device \"%1\": image \"%2\" is not /devices/<name>.png").arg(name, image);
            return false;
        }
        if (!renderDevice(name, kDeviceSide).save(dir.filePath(file), "PNG"))
        {
            error = QStringLiteral("cannot write ") + dir.filePath(file);
            return false;
        }
    }
    return true;
}

} // namespace uipictures
