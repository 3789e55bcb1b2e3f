/*
 * Paints pictures by code and lists them in one table. makeTable pairs a name and a logical size
 * with a draw function, pictureTable builds that list once, and render runs an entry's function on
 * a fresh transparent image at the scale asked for. Buttons, chips and boxes size their parts from
 * the logical size they are given, while the scenes switch to a unit square first, so one function
 * serves an icon, a screenshot and a loading picture. fileNames derives its names from the same
 * table, in table order.
 */
#include "qtuimodule/pictures/Pictures.h"

#include "qtuimodule/pictures/Drawing.h"

#include <QLinearGradient>
#include <QPainterPath>
#include <QRadialGradient>
#include <cmath>

namespace uipictures
{
namespace
{

// The mark: a ring of four arcs (four compute units) around a filled core, then three bars
// that stand in for the product name.
void drawLogo(QPainter& p, const QSizeF& s)
{
    const double h = s.height();
    const QPointF centre(h * 0.5 + 2, h * 0.5);
    p.setPen(QPen(kDark, h * 0.12, Qt::SolidLine, Qt::FlatCap));
    p.setBrush(Qt::NoBrush);
    const QRectF ring(centre.x() - h * 0.38, centre.y() - h * 0.38, h * 0.76, h * 0.76);
    // Qt counts arc angles in sixteenths of a degree. Each arc starts 10 degrees into its quarter
    // and spans 70, which leaves gaps of 20 degrees; flat caps keep the thick pen from running
    // into them.
    for (int quarter = 0; quarter < 4; ++quarter)
        p.drawArc(ring, (quarter * 90 + 10) * 16, 70 * 16);
    fillCircle(p, centre, h * 0.16, kMid);
    p.setPen(Qt::NoPen);
    // At 244 x 44 the bars start at 52 and share 244 - 52 - 4 = 188 pixels of room, so the longest
    // is about 117 wide.
    const double x0 = h + 8;
    const double widths[] = {0.62, 0.44, 0.30};
    for (int i = 0; i < 3; ++i)
    {
        p.setBrush(i == 0 ? kDark : kMid);
        p.drawRoundedRect(QRectF(x0, h * (0.18 + i * 0.24), (s.width() - x0 - 4) * widths[i], h * 0.14), 2,
                          2);
    }
}

// Paints a full disc in the rim colour and a smaller one over it, so the rim is what stays
// uncovered. At 166 pixels r is 83: the rim reaches 82.5 and the face 74.7, which leaves a ring of
// about 8 pixels.
void drawRoundButton(QPainter& p, const QSizeF& s, QColor top, QColor bottom, QColor rim)
{
    const double r = std::min(s.width(), s.height()) / 2;
    const QPointF c(s.width() / 2, s.height() / 2);
    fillCircle(p, c, r - 0.5, rim);
    QLinearGradient face(0, c.y() - r, 0, c.y() + r);
    face.setColorAt(0, top);
    face.setColorAt(1, bottom);
    fillCircle(p, c, r * 0.9, face);
}

// The states of a button share one shape and differ in colours alone: hover moves to lighter
// tones, pressed to darker ones.
void drawStart(QPainter& p, const QSizeF& s)
{
    drawRoundButton(p, s, kPale, kLight, kMid);
}
void drawStartHover(QPainter& p, const QSizeF& s)
{
    drawRoundButton(p, s, Qt::white, kPale, kLight);
}
void drawStartPressed(QPainter& p, const QSizeF& s)
{
    drawRoundButton(p, s, kLight, kMid, kDark);
}
void drawSelect(QPainter& p, const QSizeF& s)
{
    drawRoundButton(p, s, kMid, kDark, kDeep);
}
void drawSelectHover(QPainter& p, const QSizeF& s)
{
    drawRoundButton(p, s, kLight, kMid, kDark);
}
void drawSelectPressed(QPainter& p, const QSizeF& s)
{
    drawRoundButton(p, s, kDark, kDeep, kDeep);
}

// The soft ring behind the two round buttons.
void drawStartBackground(QPainter& p, const QSizeF& s)
{
    // Centre and radius are both 0.42 of the side, so the ring touches the left and top edges and
    // leaves the spare room at the right and bottom.
    const QPointF c(s.width() * 0.42, s.height() * 0.42);
    QRadialGradient halo(c, s.width() * 0.42);
    halo.setColorAt(0.0, QColor(0xf4, 0xfb, 0xee));
    halo.setColorAt(0.85, QColor(0xe6, 0xf2, 0xda));
    // The same colour with alpha 0, so the rim fades out without changing its tint.
    halo.setColorAt(1.0, QColor(0xe6, 0xf2, 0xda, 0));
    fillCircle(p, c, s.width() * 0.42, halo);
}

// A chip with pins; the configuration types add what sits on it.
void drawChip(QPainter& p, const QSizeF& s, QColor body)
{
    const double w = s.width();
    p.setPen(Qt::NoPen);
    p.setBrush(kGrey);
    // Each pin is one end of a strip that crosses the whole chip; the body painted afterwards
    // hides the middle. Drawing the body first would leave the strips lying across it.
    for (int i = 0; i < 4; ++i)
    {
        const double at = w * (0.27 + i * 0.15);
        p.drawRect(QRectF(at, w * 0.06, w * 0.06, w * 0.9));
        p.drawRect(QRectF(w * 0.06, at, w * 0.9, w * 0.06));
    }
    p.setBrush(body);
    p.drawRoundedRect(QRectF(w * 0.18, w * 0.18, w * 0.64, w * 0.64), w * 0.06, w * 0.06);
}

void drawCpu(QPainter& p, const QSizeF& s)
{
    drawChip(p, s, kDark);
    // drawChip leaves the painter without a pen, so the core gets no outline; drawUnits counts on
    // the same.
    p.setBrush(kLight);
    p.drawRect(QRectF(s.width() * 0.36, s.width() * 0.36, s.width() * 0.28, s.width() * 0.28));
}

// Small squares on the chip: one per unit, in the unit's colour.
void drawUnits(QPainter& p, const QSizeF& s, QColor body, std::initializer_list<QColor> units)
{
    drawChip(p, s, body);
    const double w = s.width();
    const int n = int(units.size());
    // The units share a row 0.44 of the width, whatever their number. On a 40 pixel chip two units
    // get cells of 8.8 pixels, each drawn 8 wide after the margin of 0.4 on both sides.
    const double cell = w * 0.44 / n;
    int i = 0;
    for (const QColor& unit : units)
    {
        p.setBrush(unit);
        p.drawRect(QRectF(w * 0.28 + i * cell + w * 0.01, w * 0.34, cell - w * 0.02, w * 0.32));
        ++i;
    }
}

// Unit colours for the configuration chips below, beside kLight from the shared palette.
const QColor kGpu(0xe0, 0x8a, 0x1e);
const QColor kAcc(0x2f, 0x7f, 0xc1);

void drawConfigAcc(QPainter& p, const QSizeF& s)
{
    drawUnits(p, s, kDeep, {kAcc});
}
void drawConfigCpu(QPainter& p, const QSizeF& s)
{
    drawUnits(p, s, kDeep, {kLight});
}
void drawConfigDgpu(QPainter& p, const QSizeF& s)
{
    // The brown body sets this chip apart from drawConfigIgpu, which carries the same single unit
    // on green.
    drawUnits(p, s, QColor(0x5a, 0x3a, 0x10), {kGpu});
}
void drawConfigIgpu(QPainter& p, const QSizeF& s)
{
    drawUnits(p, s, kDeep, {kGpu});
}
void drawConfigMgpu(QPainter& p, const QSizeF& s)
{
    drawUnits(p, s, QColor(0x5a, 0x3a, 0x10), {kGpu, kGpu});
}
void drawConfigSoc(QPainter& p, const QSizeF& s)
{
    drawUnits(p, s, kDeep, {kLight, kGpu});
}

void drawBox(QPainter& p, const QSizeF& s, QColor frame, QColor fill, bool ticked)
{
    const double w = s.width();
    // The pen straddles the outline, so half its width falls outside the rectangle: the frame's
    // outer edge lies at 0.04 of the width, still within the picture.
    p.setPen(QPen(frame, w * 0.08));
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(w * 0.08, w * 0.08, w * 0.84, w * 0.84), w * 0.12, w * 0.12);
    if (!ticked)
        return;
    // The tick is always white, so a ticked box needs a fill dark enough to show it.
    QPainterPath tick;
    tick.moveTo(w * 0.24, w * 0.52);
    tick.lineTo(w * 0.43, w * 0.70);
    tick.lineTo(w * 0.77, w * 0.30);
    p.setPen(QPen(Qt::white, w * 0.13, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(tick);
}

void drawCheck(QPainter& p, const QSizeF& s)
{
    drawBox(p, s, kDark, kMid, true);
}
void drawUncheck(QPainter& p, const QSizeF& s)
{
    drawBox(p, s, QColor(0xbb, 0xbb, 0xbb), Qt::white, false);
}
void drawGroupCheck(QPainter& p, const QSizeF& s)
{
    drawBox(p, s, kDeep, kDark, true);
}
void drawGroupUncheck(QPainter& p, const QSizeF& s)
{
    drawBox(p, s, kDeep, kPale, false);
}

void drawArrow(QPainter& p, const QSizeF& s)
{
    const double w = s.width();
    QPainterPath chevron;
    chevron.moveTo(w * 0.36, w * 0.2);
    chevron.lineTo(w * 0.66, w * 0.5);
    chevron.lineTo(w * 0.36, w * 0.8);
    // No brush is set here: render hands over a new painter, whose brush is empty. With a brush
    // left from other drawing the open chevron would be filled as a triangle.
    p.setPen(QPen(QColor(0xaa, 0xaa, 0xaa), w * 0.12, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(chevron);
}

// The run's two buttons: a dark pill with a sign; the hover state lights the pill.
void drawPill(QPainter& p, const QSizeF& s, bool hover, bool stop)
{
    const double h = s.height();
    p.setPen(QPen(hover ? kLight : kMid, 1.5));
    p.setBrush(hover ? kDark : kDeep);
    // Inset by 1 so that the 1.5 wide outline is not cut off at the picture's edge. The radius is
    // half the inset height, 15.5 of 31 for a 33 pixel button, which makes the ends half circles.
    p.drawRoundedRect(QRectF(1, 1, s.width() - 2, h - 2), h / 2 - 1, h / 2 - 1);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    const QPointF c(s.width() / 2, h / 2);
    if (stop)
    {
        p.drawRect(QRectF(c.x() - h * 0.2, c.y() - h * 0.2, h * 0.4, h * 0.4));
        return;
    }
    for (int i = 0; i < 2; ++i)
    {
        // Two triangles side by side, each 0.28 of the height long and set 0.3 apart, so a thin
        // gap stays between them and the pair lies about the middle.
        const double x = c.x() - h * 0.3 + i * h * 0.3;
        p.drawPolygon(QPolygonF(
            {QPointF(x, c.y() - h * 0.22), QPointF(x + h * 0.28, c.y()), QPointF(x, c.y() + h * 0.22)}));
    }
}

void drawSkip(QPainter& p, const QSizeF& s)
{
    drawPill(p, s, false, false);
}
void drawSkipHover(QPainter& p, const QSizeF& s)
{
    drawPill(p, s, true, false);
}
void drawStop(QPainter& p, const QSizeF& s)
{
    drawPill(p, s, false, true);
}
void drawStopHover(QPainter& p, const QSizeF& s)
{
    drawPill(p, s, true, true);
}

// Path tracer: three shaded spheres on a chequered floor.
void sceneSpheres(QPainter& p, const QSizeF& s)
{
    // Comes first in each scene, as everything after it is given in fractions of the picture.
    unitSpace(p, s);
    sky(p, QColor(0x1d, 0x2b, 0x44), QColor(0x8c, 0xa6, 0xc8));
    p.setPen(Qt::NoPen);
    for (int row = 0; row < 6; ++row)
        for (int col = 0; col < 10; ++col)
        {
            p.setBrush((row + col) % 2 ? QColor(0xd8, 0xd8, 0xd0) : QColor(0x70, 0x70, 0x68));
            // Six rows of 0.065 from 0.62 reach 1.01, just past the lower edge, so no strip of sky
            // shows under the floor.
            const double y0 = 0.62 + row * 0.065, x0 = col * 0.1;
            p.drawRect(QRectF(x0, y0, 0.1, 0.065));
        }
    // Painted in this order, so a later ball lies in front where they overlap, as they do on the
    // square icon.
    const struct
    {
        double x, y, r;
        QColor c;
    } balls[] = {{0.28, 0.58, 0.16, QColor(0xc0, 0x39, 0x2b)},
                 {0.55, 0.52, 0.2, QColor(0xd4, 0xaf, 0x37)},
                 {0.8, 0.64, 0.1, kMid}};
    for (const auto& b : balls)
    {
        // The shadow goes down before its ball, slightly right of it and low, so only the part
        // beyond the ball stays visible.
        fillCircle(p, QPointF(b.x + 0.03, b.y + b.r * 0.9), b.r * 0.7, QColor(0, 0, 0, 70));
        fillCircle(p, QPointF(b.x, b.y), b.r, sphereShade(QPointF(b.x, b.y), b.r, b.c));
    }
}

// Video compositions: a film strip with three frames of a setting sun.
void sceneFilm(QPainter& p, const QSizeF& s)
{
    unitSpace(p, s);
    p.fillRect(QRectF(0, 0, 1, 1), QColor(0x18, 0x18, 0x1c));
    p.setPen(Qt::NoPen);
    for (int hole = 0; hole < 16; ++hole)
    {
        p.setBrush(QColor(0xee, 0xee, 0xee));
        // Sixteen holes at a pitch of 0.0625 fill the width exactly; the lower row mirrors the
        // upper one.
        p.drawRect(QRectF(0.02 + hole * 0.0625, 0.05, 0.03, 0.06));
        p.drawRect(QRectF(0.02 + hole * 0.0625, 0.89, 0.03, 0.06));
    }
    for (int frame = 0; frame < 3; ++frame)
    {
        const QRectF r(0.03 + frame * 0.325, 0.17, 0.29, 0.66);
        // Each frame gets a unit square of its own, nested in the picture's, so sky and the sun
        // use 0 to 1 again. The clip and the scale must be undone by restore, or the next frame
        // would be placed inside this one.
        p.save();
        p.setClipRect(r);
        p.translate(r.topLeft());
        p.scale(r.width(), r.height());
        sky(p, QColor(0xf3, 0x9c, 0x12).darker(100 + frame * 25),
            QColor(0x8e, 0x44, 0xad).darker(100 + frame * 25));
        // The sun's centre sinks from 0.45 to 0.60 to 0.75. The ground is painted after it from
        // 0.72 down, so in the last frame only the sun's upper part shows.
        fillCircle(p, QPointF(0.5, 0.45 + frame * 0.15), 0.2, QColor(0xff, 0xe0, 0x80));
        p.setBrush(QColor(0x20, 0x30, 0x20));
        p.drawRect(QRectF(0, 0.72, 1, 0.28));
        p.restore();
    }
}

// Face detection: a face with the detector's boxes around it and its features.
void sceneFace(QPainter& p, const QSizeF& s)
{
    unitSpace(p, s);
    sky(p, QColor(0x5d, 0x6d, 0x7e), QColor(0x2c, 0x3e, 0x50));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x34, 0x49, 0x5e));
    // The shoulders reach down to 1.22, past the picture, so only their upper part shows; the head
    // is painted over them.
    p.drawEllipse(QRectF(0.3, 0.62, 0.4, 0.6));
    p.setBrush(QColor(0xf0, 0xc2, 0x9a));
    p.drawEllipse(QRectF(0.37, 0.18, 0.26, 0.5));
    p.setBrush(QColor(0x3b, 0x2a, 0x1e));
    p.drawEllipse(QRectF(0.43, 0.34, 0.035, 0.05));
    p.drawEllipse(QRectF(0.525, 0.34, 0.035, 0.05));
    p.drawRect(QRectF(0.46, 0.53, 0.08, 0.02));
    // Pen widths are in unit square fractions too and stretch with it: at 360 x 211 the upright
    // sides come out about 4.3 pixels thick and the level ones 2.5.
    QPen box(kLight, 0.012);
    box.setJoinStyle(Qt::MiterJoin);
    p.setPen(box);
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(0.34, 0.2, 0.32, 0.46));
    p.setPen(QPen(QColor(0xff, 0xd0, 0x40), 0.008));
    p.drawRect(QRectF(0.41, 0.31, 0.07, 0.1));
    p.drawRect(QRectF(0.51, 0.31, 0.07, 0.1));
}

// Optical flow: a field of arrows turning around a centre, coloured by direction.
void sceneFlow(QPainter& p, const QSizeF& s)
{
    unitSpace(p, s);
    p.fillRect(QRectF(0, 0, 1, 1), QColor(0x10, 0x14, 0x1a));
    const int cols = 12, rows = 8;
    for (int row = 0; row < rows; ++row)
        for (int col = 0; col < cols; ++col)
        {
            // Arrows start at cell centres. With even numbers of columns and rows none falls on
            // the middle, where there would be no direction to turn from.
            const QPointF at((col + 0.5) / cols, (row + 0.5) / rows);
            const QPointF d = at - QPointF(0.5, 0.5);
            // A quarter turn from the line out of the centre. As y grows downwards, an arrow right
            // of the centre points down, so the field turns clockwise.
            const double angle = std::atan2(d.y(), d.x()) + M_PI / 2;
            // Arrows grow outwards, from 0.025 near the centre to about 0.076 in the corners.
            const double length = 0.025 + std::hypot(d.x(), d.y()) * 0.08;
            const QPointF tip = at + QPointF(std::cos(angle), std::sin(angle)) * length;
            // The angle runs from -90 to 270 degrees, a fraction of -0.25 to 0.75 of a turn, but a
            // hue must lie between 0 and 1. Adding 1 and taking the remainder wraps it: -0.25
            // becomes 0.75.
            QColor c = QColor::fromHsvF(std::fmod(angle / (2 * M_PI) + 1.0, 1.0), 0.7, 0.95);
            p.setPen(QPen(c, 0.008, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(at, tip);
            fillCircle(p, tip, 0.007, c);
        }
}

// Mining: a chain of blocks, the last one being found.
void sceneBlocks(QPainter& p, const QSizeF& s)
{
    unitSpace(p, s);
    sky(p, QColor(0x12, 0x16, 0x22), QColor(0x22, 0x2a, 0x40));
    p.setPen(QPen(QColor(0x88, 0x88, 0x88), 0.01));
    // One line through all the blocks, painted first: the opaque blocks cover it and leave links
    // 0.05 long between them.
    p.drawLine(QPointF(0.05, 0.5), QPointF(0.95, 0.5));
    for (int block = 0; block < 4; ++block)
    {
        const QRectF r(0.06 + block * 0.23, 0.34, 0.18, 0.32);
        const bool found = block == 3;
        p.setPen(QPen(found ? QColor(0xf0, 0xb6, 0x30) : kMid, 0.01));
        p.setBrush(found ? QColor(0x6a, 0x4c, 0x10) : kDeep);
        p.drawRoundedRect(r, 0.02, 0.02);
        p.setPen(Qt::NoPen);
        for (int line = 0; line < 4; ++line)
        {
            p.setBrush(found ? QColor(0xf0, 0xb6, 0x30) : kLight);
            // The remainder gives each block the same four line lengths, starting at another one.
            // The longest is 0.76 of the block's width, which still ends inside its right edge.
            p.drawRect(QRectF(r.x() + 0.025, r.y() + 0.05 + line * 0.06,
                              r.width() * (0.4 + 0.12 * ((line + block) % 4)), 0.025));
        }
    }
}

// Diagnostic: memory banks being copied, bars filling left to right.
void sceneBanks(QPainter& p, const QSizeF& s)
{
    unitSpace(p, s);
    p.fillRect(QRectF(0, 0, 1, 1), QColor(0xf4, 0xf6, 0xf2));
    p.setPen(Qt::NoPen);
    for (int bank = 0; bank < 5; ++bank)
    {
        const double y = 0.12 + bank * 0.16;
        p.setBrush(QColor(0xdd, 0xdd, 0xdd));
        p.drawRect(QRectF(0.08, y, 0.84, 0.1));
        p.setBrush(bank % 2 ? kMid : kDark);
        // The filled share grows by 0.15 a bank, from 0.35 to 0.95, so even the last bar stays
        // short of its track's end.
        p.drawRect(QRectF(0.08, y, 0.84 * (0.35 + 0.15 * bank), 0.1));
    }
}

// Adds an entry for a picture as wide as it is high. Several draw functions, such as drawChip and
// drawBox, measure by the width alone and count on that.
void square(const char* name, std::vector<Picture>& out, int side, bool retina,
            void (*draw)(QPainter&, const QSizeF&))
{
    out.push_back({QString::fromLatin1(name), QSize(side, side), retina, draw});
}

// The order of entries here is the order fileNames reports. Entries hold only a pointer to their
// draw function, so building the table paints nothing.
std::vector<Picture> makeTable()
{
    std::vector<Picture> t;
    t.push_back({"logo", QSize(244, 44), true, drawLogo});
    square("start", t, 166, true, drawStart);
    square("start_hover", t, 166, true, drawStartHover);
    square("start_pressed", t, 166, true, drawStartPressed);
    square("select", t, 92, true, drawSelect);
    square("select_hover", t, 92, true, drawSelectHover);
    square("select_pressed", t, 92, true, drawSelectPressed);
    square("start_bg", t, 245, false, drawStartBackground);
    square("cpu", t, 40, true, drawCpu);
    square("config_acc", t, 40, true, drawConfigAcc);
    square("config_cpu", t, 40, true, drawConfigCpu);
    square("config_dgpu", t, 40, true, drawConfigDgpu);
    square("config_igpu", t, 40, true, drawConfigIgpu);
    square("config_mgpu", t, 40, true, drawConfigMgpu);
    square("config_soc", t, 40, true, drawConfigSoc);
    square("checkbox_check", t, 22, true, drawCheck);
    square("checkbox_uncheck", t, 22, true, drawUncheck);
    square("group_checkbox_check", t, 22, true, drawGroupCheck);
    square("group_checkbox_uncheck", t, 22, true, drawGroupUncheck);
    square("arrow", t, 22, true, drawArrow);
    t.push_back({"skip", QSize(90, 33), true, drawSkip});
    t.push_back({"skip_hover", QSize(90, 33), true, drawSkipHover});
    t.push_back({"stop", QSize(90, 33), true, drawStop});
    t.push_back({"stop_hover", QSize(90, 33), true, drawStopHover});
    // Each scene gives an icon and a screenshot, and a loading picture too where the last field is
    // true: cl_zarvex yields three entries, cl_vesk two.
    const struct
    {
        const char* id;
        void (*draw)(QPainter&, const QSizeF&);
        bool loading;
    } scenes[] = {{"cl_zarvex", sceneSpheres, true}, {"cl_morlund", sceneFilm, true},
                  {"cl_peskar", sceneFace, true},    {"cl_driftel", sceneFlow, true},
                  {"cl_tollek", sceneBlocks, true},  {"cl_vesk", sceneBanks, false}};
    for (const auto& scene : scenes)
    {
        const QString id = QString::fromLatin1(scene.id);
        t.push_back({id, QSize(62, 62), false, scene.draw});
        t.push_back({id + "_shot", QSize(360, 211), false, scene.draw});
        if (scene.loading)
            t.push_back({id + "_loading", QSize(960, 540), false, scene.draw});
    }
    // These append to the same table, so their names must differ from those above: a name used
    // twice would give the same file name twice.
    addStartPictures(t);
    addResultsPictures(t);
    addComparePictures(t);
    addInfoPictures(t);
    addOptionsPictures(t);
    return t;
}

} // namespace

const std::vector<Picture>& pictureTable()
{
    // Built on the first call and kept until the program ends, so callers may hold on to the
    // reference and to entries in it.
    static const std::vector<Picture> table = makeTable();
    return table;
}

QImage render(const Picture& picture, int scale)
{
    // The scale multiplies the pixels, not the drawing: the 244 x 44 logo at scale 2 is 488 x 88
    // pixels but is still drawn as 244 x 44. It must be at least 1, as 0 gives a null image that
    // cannot be painted on.
    QImage image(picture.size * scale, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels, and most pictures leave parts of theirs unpainted.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(scale, scale);
    picture.draw(painter, QSizeF(picture.size));
    // Ends the painting before the image is handed on.
    painter.end();
    return image;
}

std::vector<QString> fileNames()
{
    std::vector<QString> names;
    for (const Picture& picture : pictureTable())
    {
        // A retina entry gives two names in a row, logo.png and retina_logo.png; start_bg, which
        // is not one, gives start_bg.png alone.
        names.push_back(picture.name + ".png");
        if (picture.retina)
            names.push_back("retina_" + picture.name + ".png");
    }
    return names;
}

} // namespace uipictures
