#include "qtuimodule/common/info/InfoDetailWidget.h"

#include "ui_InfoDetailWidget.h"

#include <QEvent>
#include <QFontMetricsF>
#include <algorithm>
#include <cmath>

namespace
{
const QChar kBreak(0x200B); // zero width space: a line may break here, nothing is drawn

// Rounded up, as a label lays its text out.
int textWidth(const QFont& font, const QString& text)
{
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
    QStringList pieces = name.split(QLatin1Char('_'));
    for (QString& piece : pieces)
        if (textWidth(font, piece + QLatin1Char('_')) > room)
            piece = breakAnywhere(piece);
    return pieces.join(QStringLiteral("_") + kBreak);
}
} // namespace

InfoDetailWidget::InfoDetailWidget(QWidget* parent) : QWidget(parent), ui(new Ui::InfoDetailWidget)
{
    ui->setupUi(this);
    ui->valueLabel->installEventFilter(this);
}

InfoDetailWidget::~InfoDetailWidget() = default;

InfoDetailWidget* InfoDetailWidget::create(const QString& key, const QString& value, QWidget* parent)
{
    auto* row = new InfoDetailWidget(parent);
    row->ui->keyLabel->setText(key);
    row->value = value;
    row->ui->valueLabel->setText(value);
    row->fitValueToColumn();
    return row;
}

bool InfoDetailWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ui->valueLabel && event->type() == QEvent::Resize)
        fitValueToColumn();
    return QWidget::eventFilter(watched, event);
}

// A name wider than the value column (an OpenGL extension in a narrow window) may break after
// its underscores, or anywhere when a piece is still too wide; the others wrap whole.
void InfoDetailWidget::fitValueToColumn()
{
    QLabel* label = ui->valueLabel;
    const int room = label->contentsRect().width() - 2 * label->margin();
    QStringList names = value.split(QLatin1Char(' '));
    for (QString& name : names)
        if (textWidth(label->font(), name) > room)
            name = breakableName(name, label->font(), room);
    const QString shown = names.join(QLatin1Char(' '));
    if (label->text() != shown)
        label->setText(shown);
}

void InfoDetailWidget::setColumnStretch(int keyStretch, int valueStretch)
{
    ui->horizontalLayout_3->setStretchFactor(ui->keyLabel, keyStretch);
    ui->horizontalLayout_3->setStretchFactor(ui->valueLabel, valueStretch);
}

QSize InfoDetailWidget::columnMinimums() const
{
    // The value's own widest name, not that of the text shown, which may already be broken.
    int widestName = 0;
    for (const QString& name : value.split(QLatin1Char(' ')))
        widestName = std::max(widestName, textWidth(ui->valueLabel->font(), name));
    const QMargins margins = ui->valueLabel->contentsMargins();
    const int valueWidth = widestName + 2 * ui->valueLabel->margin() + margins.left() + margins.right();
    return {ui->keyLabel->minimumSizeHint().width(), valueWidth};
}

void InfoDetailWidget::setColumnMinimums(const QSize& minimums)
{
    ui->keyLabel->setMinimumWidth(minimums.width());
    ui->valueLabel->setMinimumWidth(minimums.height());
}

int InfoDetailWidget::frameWidth() const
{
    const QMargins margins = ui->horizontalLayout_3->contentsMargins();
    return margins.left() + margins.right() + ui->verticalLine->maximumWidth();
}
