/*
 * Shows a test as a row with title, description and, depending on the factory, check columns,
 * result columns or neither. Two flags hold the check states, drawn with colours and pictures from
 * the row's properties. A press and release in the same area, computed from child sizes, becomes a
 * signal to the page. Title and subtitle are kept as keys and cut to their labels, so they are
 * redone on resize, show and language change. changeEvent swaps the checks for a status label when
 * the row is disabled.
 */
#include "qtuimodule/common/home/TestWidget.h"

#include "qtuimodule/common/services/Dictionary.h"
#include "ui_TestWidget.h"

#include <QEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QWidget>

TestWidget::TestWidget(const QString& titleKey, const QString& subtitleKey, const QStringList& arguments,
                       QWidget* parent)
    : SelectableWidget(parent), ui(new Ui::TestWidget), title(titleKey), subtitle(subtitleKey),
      args(arguments)
{
    ui->setupUi(this);
    // Needed before the check setters below, because showCheck picks the retina pictures by it.
    pixelRatio = devicePixelRatioF();
    if (pixelRatio > 1.0)
    {
        const QString arrow = "QLabel { border-image: url(:/retina_arrow.png) 0 0 0 0 stretch stretch; }";
        ui->openArrowLabel->setStyleSheet(arrow);
        ui->onscreenArrowLabel->setStyleSheet(arrow);
        ui->offscreenArrowLabel->setStyleSheet(arrow);
    }
    ui->incompatibleLabel->hide();
    setOnscreenChecked(true);
    setOffscreenChecked(true);
    setTitleKey(title);
    setSubtitleKey(subtitle);
    ui->incompatibleLabel->setText(status);
}

TestWidget::~TestWidget() = default;

// Builds the full row and hides what the variant lacks. With neither checks nor results, both
// panels are hidden and only the description remains.
TestWidget* TestWidget::create(const QString& titleKey, const QString& subtitleKey,
                               const QStringList& arguments, QWidget* parent, bool checks, bool results,
                               bool offscreen)
{
    auto* row = new TestWidget(titleKey, subtitleKey, arguments, parent);
    row->ui->checkPanel->setVisible(checks);
    row->ui->resultPanel->setVisible(results);
    if (checks)
    {
        // Remembered because changeEvent hides the offscreen column of a disabled row and must
        // know whether to bring it back.
        row->offscreenColumn = offscreen;
        row->ui->offscreenCheckWidget->setVisible(offscreen);
        row->ui->verticalLine1->setVisible(offscreen);
    }
    if (results)
        row->setOffscreenResultVisible(offscreen);
    return row;
}

TestWidget* TestWidget::createSelection(const QString& titleKey, const QString& subtitleKey,
                                        const QStringList& arguments, QWidget* parent)
{
    return create(titleKey, subtitleKey, arguments, parent, true, false, false);
}

TestWidget* TestWidget::createSelectionWithOffscreen(const QString& titleKey, const QString& subtitleKey,
                                                     const QStringList& arguments, QWidget* parent)
{
    return create(titleKey, subtitleKey, arguments, parent, true, false, true);
}

TestWidget* TestWidget::createResult(const QString& titleKey, const QString& subtitleKey,
                                     const QStringList& arguments, QWidget* parent)
{
    return create(titleKey, subtitleKey, arguments, parent, false, true, false);
}

TestWidget* TestWidget::createResultWithOffscreen(const QString& titleKey, const QString& subtitleKey,
                                                  const QStringList& arguments, QWidget* parent)
{
    return create(titleKey, subtitleKey, arguments, parent, false, true, true);
}

TestWidget* TestWidget::createSelectable(const QString& titleKey, const QString& subtitleKey,
                                         const QStringList& arguments, QWidget* parent)
{
    TestWidget* row = create(titleKey, subtitleKey, arguments, parent, false, false, false);
    row->ui->verticalLine0->hide();
    // Makes clickDescription call select(); the two connections below then recolour the row.
    row->selectable = true;
    connect(row, &SelectableWidget::selected, row, &TestWidget::onSelected);
    connect(row, &SelectableWidget::deselected, row, &TestWidget::onDeselected);
    return row;
}

// Gives the OpenGL version twice, for example "OpenGL 4.3" and "OpenGL 4.3", or an empty list if
// the test names no OpenGL minimum. With several OpenGL entries the last one counts.
QStringList TestWidget::openGLArguments(const tfw::TestInfo& entry)
{
    QString text;
    for (const tfw::Version& version : entry.minimum_api)
        if (version.type == tfw::GraphicsApi::GL)
            text = QString("OpenGL %1.%2").arg(version.major).arg(version.minor);
    return text.isEmpty() ? QStringList() : QStringList{text, text};
}

void TestWidget::setIcon(const QString& id)
{
    ui->testIconLabel->setStyleSheet(
        QString("QLabel#testIconLabel { border-image: url(:/%1) 0 0 0 0 stretch stretch; }")
            .arg(id + ".png"));
}

void TestWidget::setTestId(const std::string& id)
{
    testId = id;
    setIcon(QString::fromStdString(id));
}

// A two-check row shows its onscreen test's icon.
void TestWidget::setOffscreenTestId(const std::string& id)
{
    offscreenId = id;
    // An id such as "scene_off" shows scene.png, so it does not matter which of the two ids is set
    // last.
    setIcon(QString::fromStdString(id).remove("_off"));
}

// Rewrites the style of one check: "onscreen" as name addresses onscreenCheckWidget and
// onscreenCheckLabel. The three values go in with a single arg call, so a percent sign inside one
// of them is not taken for a placeholder.
void TestWidget::showCheck(QWidget* checkWidget, const QString& name, bool on)
{
    const QString colour = property(on ? "selectColor" : "unselectColor").toString();
    const QString picture =
        QString(pixelRatio > 1.0 ? "retina_" : "") + property(on ? "checkedPic" : "uncheckedPic").toString();
    checkWidget->setStyleSheet(
        QString("QWidget#%1CheckWidget { background-color: %2 } "
                "QLabel#%1CheckLabel { border-image: url(:/%3) 0 0 0 0 stretch stretch; }")
            .arg(name, colour, picture));
}

void TestWidget::setOnscreenChecked(bool on)
{
    // A disabled row keeps the flags it had; the queries below look at the enabled state as well.
    if (!isEnabled())
        return;
    onscreenChecked = on;
    showCheck(ui->onscreenCheckWidget, "onscreen", on);
}

void TestWidget::setOffscreenChecked(bool on)
{
    if (!isEnabled())
        return;
    offscreenChecked = on;
    showCheck(ui->offscreenCheckWidget, "offscreen", on);
}

void TestWidget::setChecked(bool on)
{
    if (!isEnabled())
        return;
    setOnscreenChecked(on);
    // isVisible is also false while a parent is hidden, so the offscreen check then keeps its
    // state. Callers that must reach it anyway use setOffscreenChecked.
    if (ui->offscreenCheckWidget->isVisible())
        setOffscreenChecked(on);
}

// The check labels are disabled along with the row, so a disabled row answers false whatever its
// flags say. If only the offscreen check is ticked, this is true and isFullyChecked is false.
bool TestWidget::isAnyChecked() const
{
    const bool onscreen = ui->onscreenCheckLabel->isEnabled() && onscreenChecked;
    if (!ui->offscreenCheckWidget->isVisible())
        return onscreen;
    return onscreen || (ui->offscreenCheckLabel->isEnabled() && offscreenChecked);
}

// A row without a visible offscreen check needs only its onscreen tick.
bool TestWidget::isFullyChecked() const
{
    const bool onscreen = ui->onscreenCheckLabel->isEnabled() && onscreenChecked;
    if (!ui->offscreenCheckWidget->isVisible())
        return onscreen;
    return onscreen && ui->offscreenCheckLabel->isEnabled() && offscreenChecked;
}

// Goes by flags and ids, not by visibility, so the answer also holds while the panel is closed. A
// single-test row has an empty offscreenId, so its offscreen flag, set at construction, adds
// nothing. The onscreen id comes first.
std::vector<std::string> TestWidget::selectedTestIds() const
{
    std::vector<std::string> ids;
    if (!isEnabled())
        return ids;
    if (onscreenChecked && !testId.empty())
        ids.push_back(testId);
    if (offscreenChecked && !offscreenId.empty())
        ids.push_back(offscreenId);
    return ids;
}

namespace
{

// As much of the text as the label's lines hold, wrapped at its words, cut with an ellipsis where it
// is longer: a text cut to a width wraps onto more lines than that width fills, so the cut is the
// longest whose wrapped lines fit the label's height.
QString fittedToItsLines(const QLabel* label, const QString& text)
{
    // Applies the style sheet's font first; otherwise the metrics could belong to another font.
    label->ensurePolished();
    const QFontMetrics metrics = label->fontMetrics();
    const int margin = label->margin();
    // contentsRect does not take off the label's own margin, so that is done here.
    const QRect room = label->contentsRect().adjusted(margin, margin, -margin, -margin);
    const auto fits = [&](const QString& shown)
    {
        // The height is left practically unlimited, so the measured height is that of all wrapped
        // lines.
        const QRect lines(0, 0, room.width(), QWIDGETSIZE_MAX);
        return metrics.boundingRect(lines, int(label->alignment()) | Qt::TextWordWrap, shown).height() <=
               room.height();
    };
    if (fits(text))
        return text;
    // A longer cut never wraps onto fewer lines.
    int shortest = 0;
    // The width of the whole text on one line is the upper bound of the search.
    int longest = metrics.horizontalAdvance(text);
    // Halves the range of cut widths: from 0 to 400 it tries 200, then 300 if that fits or the
    // range 0 to 199 if not.
    while (shortest < longest)
    {
        // Rounded up, so that the range 0 to 1 tries 1. Rounded down it would try 0 again and
        // never end.
        const int width = (shortest + longest + 1) / 2;
        if (fits(metrics.elidedText(text, Qt::ElideRight, width)))
            shortest = width;
        else
            longest = width - 1;
    }
    return metrics.elidedText(text, Qt::ElideRight, shortest);
}

} // namespace

void TestWidget::setTitleKey(const QString& key)
{
    // The key is stored rather than the text, because the cut depends on the present label width
    // and the text on the language; refreshTexts repeats both.
    title = key;
    const QString text = QtUI::Dictionary::lookup(key);
    ui->titleLabel->setText(
        ui->titleLabel->fontMetrics().elidedText(text, Qt::ElideRight, ui->titleLabel->width()));
}

void TestWidget::setSubtitleKey(const QString& key)
{
    subtitle = key;
    ui->descriptionLabel->setText(fittedToItsLines(ui->descriptionLabel, translatedSubtitle()));
}

// The arguments are filled in before the text is measured, so they count towards the cut.
QString TestWidget::translatedSubtitle() const
{
    return QtUI::Dictionary::lookup(subtitle, args);
}

void TestWidget::refreshTexts()
{
    setTitleKey(title);
    setSubtitleKey(subtitle);
}

// Takes finished text, not a dictionary key, unlike setTitleKey; localize shows the same text
// again.
void TestWidget::setStatusText(const QString& text)
{
    status = text;
    ui->incompatibleLabel->setText(text);
}

void TestWidget::localize()
{
    refreshTexts();
    ui->incompatibleLabel->setText(status);
}

namespace
{

void showResult(QLabel* major, QLabel* minor, const QString& majorText, const QString& minorText)
{
    major->setText(majorText);
    minor->setText(minorText);
    // A result alone is centred; with a second line below it, it moves to the bottom of its label
    // so the two stand together.
    major->setAlignment(minorText.isEmpty() ? Qt::AlignCenter : (Qt::AlignBottom | Qt::AlignHCenter));
    minor->setVisible(!minorText.isEmpty());
}

} // namespace

void TestWidget::setOnscreenResult(const QString& major, const QString& minor)
{
    showResult(ui->onscreenMajorLabel, ui->onscreenMinorLabel, major, minor);
}

void TestWidget::setOffscreenResult(const QString& major, const QString& minor)
{
    showResult(ui->offscreenMajorLabel, ui->offscreenMinorLabel, major, minor);
}

QString TestWidget::onscreenResultText() const
{
    return ui->onscreenMajorLabel->text();
}

QString TestWidget::offscreenResultText() const
{
    return ui->offscreenMajorLabel->text();
}

bool TestWidget::isOnscreenArrowVisible() const
{
    // Asks relative to the row, so the answer does not depend on the window being shown.
    return ui->onscreenArrowLabel->isVisibleTo(this);
}

void TestWidget::setOnscreenArrowVisible(bool visible)
{
    ui->onscreenArrowLabel->setVisible(visible);
}

void TestWidget::setOffscreenArrowVisible(bool visible)
{
    ui->offscreenArrowLabel->setVisible(visible);
}

void TestWidget::setOffscreenResultVisible(bool visible)
{
    // The column and its dividing line are shown or hidden together.
    ui->offscreenResultWidget->setVisible(visible);
    ui->verticalLine3->setVisible(visible);
}

void TestWidget::clickCheckOnscreen()
{
    setOnscreenChecked(!onscreenChecked);
    // toggled goes out before clicked, and HomePage depends on it: its battery handler may take
    // the tick back on toggled, and clicked then updates the buttons from the final state.
    emit toggled(onscreenChecked);
    emit clicked();
}

void TestWidget::clickCheckOffscreen()
{
    setOffscreenChecked(!offscreenChecked);
    emit toggled(offscreenChecked);
    emit clicked();
}

void TestWidget::clickResultOnscreen()
{
    emit resultClicked(testId);
}

void TestWidget::clickResultOffscreen()
{
    emit resultClicked(offscreenId);
}

void TestWidget::clickDescription()
{
    // The signal goes out for selectable and other rows alike; only a selectable row also changes
    // its selection.
    emit descriptionClicked();
    if (selectable)
        select();
}

void TestWidget::onSelected()
{
    ui->descriptionPanel->setStyleSheet(
        QString("QWidget { background-color: %1; }").arg(property("selectColor").toString()));
}

void TestWidget::onDeselected()
{
    ui->descriptionPanel->setStyleSheet(
        QString("QWidget { background-color: %1; }").arg(property("unselectColor").toString()));
}

QRect TestWidget::descriptionArea() const
{
    return QRect(QPoint(0, 0), ui->descriptionPanel->size());
}

QRect TestWidget::firstColumnArea() const
{
    const QWidget* column = nullptr;
    if (ui->checkPanel->isVisibleTo(this))
        column = ui->onscreenCheckWidget;
    else if (ui->resultPanel->isVisibleTo(this))
        column = ui->onscreenResultWidget;
    if (!column)
        return QRect();
    return QRect(QPoint(ui->descriptionPanel->width() + ui->verticalLine0->width(), 0), column->size());
}

QRect TestWidget::secondColumnArea() const
{
    const QWidget* column = nullptr;
    if (ui->checkPanel->isVisibleTo(this))
        column = ui->offscreenCheckWidget;
    else if (ui->resultPanel->isVisibleTo(this))
        column = ui->offscreenResultWidget;
    if (!column)
        return QRect();
    const QRect first = firstColumnArea();
    // Follows the first column with one line's width between: a first column at 301 that is 100
    // wide puts this one at 402.
    return QRect(QPoint(first.x() + first.width() + ui->verticalLine0->width(), 0), column->size());
}

// The columns are tested before the description, so they win if areas overlap.
TestWidget::Area TestWidget::areaAt(const QPoint& pos) const
{
    if (firstColumnArea().contains(pos))
        return Area::FirstColumn;
    if (secondColumnArea().contains(pos))
        return Area::SecondColumn;
    if (descriptionArea().contains(pos))
        return Area::Description;
    return Area::None;
}

void TestWidget::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        pressedArea = areaAt(event->pos());
}

void TestWidget::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const Area pressed = pressedArea;
    // Reset before the checks, so a release without a new press does nothing.
    pressedArea = Area::None;
    // Releasing over another area than the one pressed cancels the click.
    if (pressed == Area::None || areaAt(event->pos()) != pressed)
        return;
    const bool checks = ui->checkPanel->isVisibleTo(this);
    switch (pressed)
    {
    case Area::Description:
        clickDescription();
        break;
    case Area::FirstColumn:
        // The same column area either flips a check or reports a result, depending on which panel
        // the row has.
        checks ? clickCheckOnscreen() : clickResultOnscreen();
        break;
    case Area::SecondColumn:
        checks ? clickCheckOffscreen() : clickResultOffscreen();
        break;
    case Area::None:
        break;
    }
}

void TestWidget::resizeEvent(QResizeEvent* event)
{
    SelectableWidget::resizeEvent(event);
    // Both texts were cut to the old label size and have to be cut again.
    refreshTexts();
}

void TestWidget::showEvent(QShowEvent* event)
{
    SelectableWidget::showEvent(event);
    // A row filled before it was shown may have been measured with a label size that has since
    // changed.
    refreshTexts();
}

void TestWidget::changeEvent(QEvent* event)
{
    SelectableWidget::changeEvent(event);
    // Also arrives when a parent is enabled or disabled, since that changes the row's effective
    // state.
    if (event->type() != QEvent::EnabledChange)
        return;
    const bool enabled = isEnabled();
    // The status takes the place of the checks, so the user sees why the row cannot be chosen.
    ui->incompatibleLabel->setVisible(!enabled);
    if (!enabled)
    {
        ui->offscreenCheckWidget->hide();
        ui->verticalLine1->hide();
    }
    else if (offscreenColumn)
    {
        ui->offscreenCheckWidget->show();
        ui->verticalLine1->show();
    }
    ui->onscreenCheckLabel->setVisible(enabled);
    // On enabling, both checks are ticked, which replaces earlier picks. On disabling, the setters
    // return at once and the flags stay, but isAnyChecked and selectedTestIds ignore them while
    // the row is disabled.
    setOnscreenChecked(enabled);
    setOffscreenChecked(enabled);
}
