/*
 * Shows a key beside its value and keeps long names inside their columns by inserting invisible
 * break points. The unbroken strings stay in the row, and the labels get a version derived from
 * them, so each refit starts clean at the new width. Values are refitted when their label is
 * resized, keys when the list hands every row a common key width.
 */
#include "qtuimodule/common/info/InfoDetailWidget.h"

#include "ui_InfoDetailWidget.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QLabel>
#include <algorithm>
#include <cmath>

namespace
{
const QChar kBreak(0x200B); // zero width space: a line may break here, nothing is drawn

// Rounded up, as a label lays its text out.
int textWidth(const QFont& font, const QString& text)
{
    // A width of 80.2 counts as 81; cutting it to 80 would let a text pass as fitting in 80
    // pixels.
    return static_cast<int>(std::ceil(QFontMetricsF(font).horizontalAdvance(text)));
}

QString breakAnywhere(const QString& piece)
{
    QString broken;
    for (const QChar c : piece)
    {
        broken += c;
        broken += kBreak;
    }
    return broken;
}

QString breakableName(const QString& name, const QFont& font, int room)
{
    // "GL_ARB_sync" becomes "GL", "ARB" and "sync", each measured with an underscore because that
    // stays at the end of its line.
    QStringList pieces = name.split(QLatin1Char('_'));
    for (QString& piece : pieces)
        if (textWidth(font, piece + QLatin1Char('_')) > room)
            piece = breakAnywhere(piece);
    return pieces.join(QStringLiteral("_") + kBreak);
}

// A name wider than its column (an OpenGL extension in a narrow window) may break after its
// underscores, or anywhere when a piece is still too wide; the others wrap whole.
void fitToColumn(QLabel* label, const QString& text)
{
    // contentsRect() already leaves out the contents margins but not the label's own margin, which
    // lies on both sides.
    const int room = label->contentsRect().width() - 2 * label->margin();
    QStringList names = text.split(QLatin1Char(' '));
    for (QString& name : names)
        if (textWidth(label->font(), name) > room)
            name = breakableName(name, label->font(), room);
    const QString shown = names.join(QLatin1Char(' '));
    // Setting a text can trigger a new layout and another resize event, so an unchanged text is
    // left alone.
    if (label->text() != shown)
        label->setText(shown);
}
} // namespace

InfoDetailWidget::InfoDetailWidget(QWidget* parent) : QWidget(parent), ui(new Ui::InfoDetailWidget)
{
    ui->setupUi(this);
    // Lets the row see its label's resizes in eventFilter().
    ui->valueLabel->installEventFilter(this);
}

InfoDetailWidget::~InfoDetailWidget() = default;

InfoDetailWidget* InfoDetailWidget::create(const QString& key, const QString& value, QWidget* parent)
{
    auto* row = new InfoDetailWidget(parent);
    row->key = key;
    row->value = value;
    row->ui->keyLabel->setText(key);
    row->ui->valueLabel->setText(value);
    // May run before the layout has given the label its real width; the later resize event
    // corrects it.
    fitToColumn(row->ui->valueLabel, value);
    return row;
}

bool InfoDetailWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ui->valueLabel && event->type() == QEvent::Resize)
        fitToColumn(ui->valueLabel, value);
    // The event is passed on, so the label still handles its own resize.
    return QWidget::eventFilter(watched, event);
}

int InfoDetailWidget::keyWidthNeeded() const
{
    const QLabel* label = ui->keyLabel;
    const QMargins margins = label->contentsMargins();
    // Measures the stored key, as the label's text may already hold break points, and adds back
    // the margins that fitToColumn() takes off.
    return textWidth(label->font(), key) + 2 * label->margin() + margins.left() + margins.right();
}

void InfoDetailWidget::setKeyColumnWidth(int width)
{
    // The width comes first, since fitToColumn() reads it from the label.
    ui->keyLabel->setFixedWidth(width);
    fitToColumn(ui->keyLabel, key);
}

int InfoDetailWidget::frameWidth() const
{
    const QMargins margins = ui->horizontalLayout_3->contentsMargins();
    return margins.left() + margins.right() + ui->verticalLine->maximumWidth();
}
