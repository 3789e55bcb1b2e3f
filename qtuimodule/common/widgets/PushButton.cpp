/*
 * Draws a button by searching its style sheet as plain text instead of letting the style render
 * it. The mouse handlers keep two flags, which currentPicture() turns into an image path on each
 * paint; paintEvent() then stretches that picture over the button and writes the caption on top.
 */
#include "qtuimodule/common/widgets/PushButton.h"

#include <QPainter>
#include <QPixmap>

namespace
{
const QString kImageStart = QStringLiteral("border-image: url(");

// The URL of the first border image at or after from; empty when there is none.
QString borderImageAfter(const QString& style, int from)
{
    // A state name missing from the sheet arrives as -1, which indexOf would count back from the
    // end.
    if (from < 0)
        return QString();
    const int start = style.indexOf(kImageStart, from);
    if (start < 0)
        return QString();
    const int begin = start + kImageStart.size();
    const int end = style.indexOf(QLatin1Char(')'), begin);
    // For "border-image: url(:/a.png)" begin is 18 and end 25, giving ":/a.png".
    return end < 0 ? QString() : style.mid(begin, end - begin);
}
} // namespace

PushButton::PushButton(QWidget* parent) : QPushButton(parent) {}

QString PushButton::currentPicture() const
{
    const QString style = styleSheet();
    QString picture;
    // A sheet without the state's part falls back to the normal picture.
    if (pressed && hovered)
        picture = borderImageAfter(style, style.indexOf(QLatin1String("pressed")));
    else if (hovered)
        picture = borderImageAfter(style, style.indexOf(QLatin1String("hover")));
    // Takes the sheet's first border image, so the normal one must precede the others.
    if (picture.isEmpty())
        picture = borderImageAfter(style, 0);
    return picture;
}

void PushButton::enterEvent(QEvent* event)
{
    hovered = true;
    QPushButton::enterEvent(event);
}

void PushButton::leaveEvent(QEvent* event)
{
    hovered = false;
    pressed = false;
    QPushButton::leaveEvent(event);
}

void PushButton::mousePressEvent(QMouseEvent* event)
{
    pressed = true;
    QPushButton::mousePressEvent(event);
}

void PushButton::mouseReleaseEvent(QMouseEvent* event)
{
    // Cleared before the base handler emits clicked(), so slots already see the released picture.
    pressed = false;
    QPushButton::mouseReleaseEvent(event);
}

void PushButton::paintEvent(QPaintEvent*)
{
    const QString style = styleSheet();
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    painter.drawPixmap(rect(), QPixmap(currentPicture()));

    const QString colorStart = QStringLiteral("color: ");
    const int start = style.indexOf(colorStart);
    if (start >= 0)
    {
        const int begin = start + colorStart.size();
        // Without a closing semicolon, the length -1 takes the rest of the sheet.
        const int end = style.indexOf(QLatin1Char(';'), begin);
        painter.setPen(QColor(style.mid(begin, end < 0 ? -1 : end - begin).trimmed()));
    }
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap, text());
}
