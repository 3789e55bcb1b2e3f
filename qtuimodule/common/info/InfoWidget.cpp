/*
 * Shows one row of an information page: an icon, a title, and either two lines of text or a grid
 * of features. The constructor fixes the icon and which parts are visible, and localize() fills in
 * the translated texts from the untranslated ones the widget keeps. setFeatures() stores the
 * features and builds the grid; an event filter on the grid's panel rebuilds it when a new width
 * changes the number of columns. The row emits clicked() only while its arrow is switched on,
 * whether through click() or the mouse.
 */
#include "qtuimodule/common/info/InfoWidget.h"

#include "qtuimodule/common/services/Dictionary.h"
#include "ui_InfoWidget.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <algorithm>

namespace
{
// A feature's value is a small picture or number; entries stand this far apart.
constexpr int kFeatureValueSize = 14;
constexpr int kFeatureSpacing = 5;

QMap<QString, QString>& sharedIcons()
{
    // One table for all rows, created on first use and filled by the first widget that finds it
    // empty.
    static QMap<QString, QString> icons;
    return icons;
}

void fillIcons(bool retina)
{
    const QString prefix = retina ? "retina_" : "";
    // The keys match the row titles set in InfoSummary.cpp, so a renamed title needs the same
    // change here or its row loses the icon.
    const std::pair<const char*, const char*> pictures[] = {{"Device", "device.png"},
                                                            {"Display", "display.png"},
                                                            {"Chipset", "chipset.png"},
                                                            {"CPU", "cpu.png"},
                                                            {"GPU", "gpu.png"},
                                                            {"3D API", "3d_api.png"},
                                                            {"CL API", "3d_api.png"},
                                                            {"Memory", "ram.png"},
                                                            {"Storage", "storage.png"},
                                                            {"Features", "features.png"},
                                                            {"Battery", "battery.png"},
                                                            {"FrontCamera", "front_camera.png"},
                                                            {"BackCamera", "back_camera.png"},
                                                            {"OS", "windows.png"}};
    for (const auto& picture : pictures)
        sharedIcons().insert(picture.first, prefix + picture.second);
}

QString borderImage(const QString& selector, const QString& picture)
{
    return QString("%1 { border-image: url(:/%2) 0 0 0 0 stretch stretch; }").arg(selector, picture);
}

} // namespace

InfoWidget::InfoWidget(const QString& iconKey, const QString& titleKey, const QString& major,
                       const QString& minor, QWidget* parent)
    : QWidget(parent), ui(new Ui::InfoWidget), iconKey(iconKey), titleKey(titleKey), major(major),
      minor(minor)
{
    ui->setupUi(this);
    pixelRatio = devicePixelRatioF();
    // The first row built picks the plain or the high-resolution pictures for the shared table;
    // later rows reuse that choice.
    if (sharedIcons().isEmpty())
        fillIcons(pixelRatio > 1.0);
    if (pixelRatio > 1.0)
        ui->openArrowLabel->setStyleSheet(borderImage("QLabel", "retina_arrow.png"));
    // An unknown key gains an empty entry, so the row shows no icon.
    ui->titleIcon->setStyleSheet(borderImage("QLabel#titleIcon", sharedIcons()[iconKey]));
    ui->minorLabel->setVisible(!minor.isEmpty());
    ui->majorLabel->setVisible(!major.isEmpty());
    // The grid's panel starts visible only for a row without texts. setFeatures() shows it in any
    // case once there are features.
    ui->gadgetWidget->setVisible(major.isEmpty() && minor.isEmpty());
    // Hidden until setArrowVisible(true), which also means that a new row does not react to
    // clicks.
    ui->openArrowLabel->hide();
    localize();
}

InfoWidget::~InfoWidget() = default;

const QMap<QString, QString>& InfoWidget::iconTable()
{
    // Empty until the first InfoWidget has been constructed, because the constructor fills it.
    return sharedIcons();
}

QString InfoWidget::translateWords(const QString& text)
{
    // Each word is looked up on its own. Splitting keeps empty parts, so repeated spaces survive
    // the join.
    QStringList words = text.split(' ');
    for (QString& word : words)
        word = QtUI::Dictionary::lookup(word);
    return words.join(' ');
}

void InfoWidget::localize()
{
    ui->titleLabel->setText(QtUI::Dictionary::lookup(titleKey));
    ui->majorLabel->setText(translateWords(major));
    ui->minorLabel->setText(translateWords(minor));
    // featureLabels and featureKeys run in parallel: buildFeatureGrid() appends to both together,
    // and this index relies on it. In the constructor both are still empty.
    for (int i = 0; i < featureLabels.size(); ++i)
        featureLabels[i]->setText(QtUI::Dictionary::lookup(featureKeys[i]) + ":");
}

void InfoWidget::click()
{
    // isVisibleTo() asks whether the arrow would show if this row were shown, so the test also
    // works while the page itself is hidden.
    if (ui->openArrowLabel->isVisibleTo(this))
        emit clicked();
}

void InfoWidget::setMajor(const QString& text)
{
    // The untranslated text is kept so that localize() can translate it afresh.
    major = text;
    ui->majorLabel->setText(translateWords(major));
}

void InfoWidget::setArrowVisible(bool visible)
{
    ui->openArrowLabel->setVisible(visible);
}

void InfoWidget::setFeatures(const QMap<QString, QVariant>& shown, int perRow)
{
    // An empty map changes nothing: a grid built earlier stays.
    if (shown.isEmpty())
        return;
    features = shown;
    // At least 1, because std::clamp() in featuresFitting() needs an upper bound no smaller than
    // its lower one.
    mostPerRow = std::max(1, perRow);
    ui->gadgetWidget->show();
    // The grid takes the width it is given and lays its entries out in as many columns as fit,
    // so it never widens the row beyond its list.
    ui->gadgetWidget->setSizePolicy(QSizePolicy::Ignored, ui->gadgetWidget->sizePolicy().verticalPolicy());
    ui->gadgetWidget->installEventFilter(this);
    buildFeatureGrid(featuresFitting(ui->gadgetWidget->width()));
}

bool InfoWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ui->gadgetWidget && event->type() == QEvent::Resize && !features.isEmpty())
    {
        const int fitting = featuresFitting(ui->gadgetWidget->width());
        // Rebuilding destroys and recreates the labels, so it is done only when the column count
        // really changes, not at every resize step.
        if (fitting != featuresPerRow)
            buildFeatureGrid(fitting);
    }
    return QWidget::eventFilter(watched, event);
}

// As many entries as the width holds, at least one and at most the grid's own count.
int InfoWidget::featuresFitting(int width) const
{
    const QFontMetrics metrics(ui->gadgetWidget->font());
    int widest = 0;
    for (auto it = features.begin(); it != features.end(); ++it)
        widest = std::max(widest, metrics.horizontalAdvance(QtUI::Dictionary::lookup(it.key()) + ":"));
    // An entry is the widest name, the value and two gaps, one inside the entry and one after it.
    // The last entry in a line needs no gap after it, hence the spacing added to the width. With
    // names up to 80 wide an entry takes 80 + 14 + 10 = 104, and a width of 420 holds 425 / 104 =
    // 4.
    const int entry = widest + kFeatureValueSize + 2 * kFeatureSpacing;
    return std::clamp((width + kFeatureSpacing) / std::max(1, entry), 1, mostPerRow);
}

// New grid rows go above the earlier ones, each closed by a spacer once full or at the end.
void InfoWidget::buildFeatureGrid(int perRow)
{
    QVBoxLayout* grid = ui->verticalLayout_6;
    // Deleting a line's layout frees its layout items but not the labels, which belong to the
    // panel; featureParts keeps track of those so that they can be deleted next.
    while (QLayoutItem* line = grid->takeAt(0))
        delete line;
    qDeleteAll(featureParts);
    featureParts.clear();
    featureLabels.clear();
    featureKeys.clear();
    featuresPerRow = perRow;

    QHBoxLayout* gridRow = nullptr;
    int inRow = 0;
    for (auto it = features.begin(); it != features.end(); ++it)
    {
        if (!gridRow)
        {
            gridRow = new QHBoxLayout;
            gridRow->setSpacing(kFeatureSpacing);
            // Five features at two per row end up, from the top, as the fifth, then the third and
            // fourth, then the first and second, in the map's key order.
            grid->insertLayout(0, gridRow);
            inRow = 0;
        }
        auto* name = new QLabel(QtUI::Dictionary::lookup(it.key()) + ":", ui->gadgetWidget);
        name->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
        featureLabels.append(name);
        featureKeys.append(it.key());
        featureParts.append(name);
        gridRow->addWidget(name);

        auto* value = new QLabel(ui->gadgetWidget);
        value->setFixedSize(kFeatureValueSize, kFeatureValueSize);
        value->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
        value->setAlignment(Qt::AlignCenter);
        // The stored type picks the display: a bool becomes a picture and an int a number. Any
        // other type leaves the value blank.
        if (it.value().type() == QVariant::Bool)
            value->setStyleSheet(
                borderImage("QLabel", it.value().toBool() ? "support.png" : "notsupport.png"));
        else if (it.value().type() == QVariant::Int)
            value->setText(QString("%1").arg(it.value().toInt()));
        featureParts.append(value);
        gridRow->addWidget(value);

        ++inRow;
        // The expanding spacer pushes the entries to the left, and clearing gridRow makes the next
        // entry start a new line.
        if (std::next(it) == features.end() || inRow == perRow)
        {
            gridRow->addSpacerItem(new QSpacerItem(20, 20, QSizePolicy::Expanding, QSizePolicy::Preferred));
            gridRow = nullptr;
        }
    }
}

// The information half of the row, right of the icon half and its line.
QRect InfoWidget::clickArea() const
{
    return QRect(QPoint(ui->iconPanel->width() + ui->verticalLine->width(), 0), ui->infoPanel->size());
}

void InfoWidget::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // Remembers that the press began in the information half; the release handler requires this
    // for a click.
    if (clickArea().contains(event->pos()))
        pressedPart = ui->infoPanel;
}

void InfoWidget::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // A click needs the press and the release inside the area, so dragging in or out of it does
    // nothing.
    if (clickArea().contains(event->pos()) && pressedPart == ui->infoPanel &&
        ui->openArrowLabel->isVisibleTo(this))
        emit clicked();
    // Cleared after each left release, so an old press cannot complete a later click.
    pressedPart = nullptr;
}
