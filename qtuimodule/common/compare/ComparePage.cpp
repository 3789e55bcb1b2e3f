#include "qtuimodule/common/compare/ComparePage.h"

#include "qtuimodule/common/compare/CompareWidget.h"
#include "qtuimodule/common/compare/DatabaseManager.h"
#include "qtuimodule/common/compare/DuelWidget.h"
#include "qtuimodule/common/home/GroupWidget.h"
#include "qtuimodule/common/home/TestWidget.h"
#include "qtuimodule/common/services/Dictionary.h"
#include "qtuimodule/common/services/ResourceHandler.h"
#include "ui_ComparePage.h"

#include <QDir>
#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QSet>
#include <algorithm>

namespace QtUI
{
namespace
{

// The diagnostics test has nothing to compare.
const char* const kDiagnosticsTestId = "cl_vesk";
constexpr int kScoreDecimals = 3;
// The scroll bar's width with its margins, which the pinned row leaves free.
constexpr int kScrollBarWidth = 26;
// Rows are added when the list is scrolled past this part of its range.
constexpr double kAppendPosition = 0.9;

// The row label of a battery subresult; other names keep the label before them.
QString batteryLabel(const std::string& subresult, const QString& previous)
{
    if (subresult == "Lifetime")
        return "Results_BatteryEstimatedTime";
    if (subresult == "Performance")
        return "Results_BatteryPerformance";
    return previous;
}

QString elidedAtTheEnd(QLabel* label, const QString& text, int width)
{
    // The style sheet's font counts once the label is polished.
    label->ensurePolished();
    return QFontMetrics(label->font()).elidedText(text, Qt::ElideRight, width);
}

} // namespace

ComparePage::ComparePage(QWidget* parent) : QWidget(parent), ui(new Ui::ComparePage)
{
    ui->setupUi(this);
    if (devicePixelRatioF() > 1.0)
        ui->loupeLabel->setStyleSheet("QLabel#loupeLabel         {             border-image: "
                                      "url(:/retina_loupe.png) 0 0 0 0 stretch stretch;         }");

    database = DatabaseManager::instance();
    resourceHandler = ResourceHandler::instance();
    connect(this, &ComparePage::compareDataLoaded, database, &DatabaseManager::compareDataLoaded);

    connect(ui->testListWidget, &SelectableScrollWidget::currentItemChanged, this,
            &ComparePage::onCurrentItemChanged);
    connect(ui->searchLineEdit, &QLineEdit::textEdited, this, &ComparePage::onSearchFilter);
    connect(ui->compareScrollWidget, &ScrollWidget::scrolled, this, &ComparePage::onScrolled);
    connect(ui->compareScrollWidget, &ScrollWidget::resized, this,
            &ComparePage::onCompareScrollWidgetResized);
    connect(ui->duelSectionCloseButton, &QPushButton::clicked, this, &ComparePage::onDuelCloseClicked);
    connect(ui->duelScrollWidget, &ScrollWidget::resized, this, &ComparePage::onDuelScrollWidgetResized);

    ui->duelPanel->hide();
    ui->deviceHeaderWidget->installEventFilter(this);
    // Pinned over the list's first place, outside its layout, so it never scrolls away.
    yourDeviceRow = CompareWidget::create("YourDevice", QString(), -1.0, 0.0, -1.0, QString(),
                                          ":/retina_device.png", ui->compareScrollWidget);
    yourDeviceRow->setObjectName("yourDeviceRow");
    yourDeviceRow->show();

    DuelWidget::setScorePrecision(kScoreDecimals);
    CompareWidget::setScorePrecision(kScoreDecimals);
    localize();
}

// The rows go before the form that holds their lists.
ComparePage::~ComparePage()
{
    ui->compareScrollWidget->clear();
    ui->duelScrollWidget->clear();
    ui->testListWidget->clear();
}

void ComparePage::onWarning()
{
    warning = true;
}

void ComparePage::localize()
{
    ui->sectionTitleLabel->setText(Dictionary::lookup("TabCompare"));
    ui->yourDeviceLabel->setText(Dictionary::lookup(ui->yourDeviceLabel->text()));
    ui->searchLineEdit->setPlaceholderText(Dictionary::lookup("Search"));
    yourDeviceRow->localize();
    for (DuelWidget* row : duelRows)
        row->localize();
    fitDuelPanel();
}

// --- The test list and the duel rows -------------------------------------------------------------

void ComparePage::onTestListReceived(const tfw::TestList& list)
{
    testList = list;
    // Rows come from the first list only; a later one changes no row.
    if (rowsBuilt)
        return;
    rowsBuilt = true;
    buildRows(testList);
    applyOwnResults();
    ui->testListWidget->selectRow(0);
    emit compareDataLoaded();
}

void ComparePage::buildRows(const tfw::TestList& list)
{
    QSet<QString> groupsWithHeader;
    for (std::size_t i = 0; i < list.size(); ++i)
    {
        const tfw::TestInfo& entry = list[i];
        if (entry.test_id == kDiagnosticsTestId)
            continue;
        const QStringList args = TestWidget::openGLArguments(entry);
        const QString group = QString::fromStdString(entry.group);
        if (!groupsWithHeader.contains(group))
        {
            ui->testListWidget->addPlainWidget(GroupWidget::createPlain(group, ui->testListWidget));
            groupsWithHeader.insert(group);
        }
        const QString title = QString::fromStdString(entry.title);
        if (!title.toLower().contains("battery"))
        {
            addTestRow(entry, title, 0, args);
        }
        else
        {
            QString label;
            for (std::size_t k = 0; k < entry.subresults.size(); ++k)
            {
                label = batteryLabel(entry.subresults[k], label);
                addTestRow(entry, label, static_cast<int>(k), args);
            }
        }
        // The next entry decides, even one the list leaves out.
        if (i + 1 == list.size() || list[i + 1].group != entry.group)
        {
            auto* separator = new QLabel(ui->testListWidget);
            separator->setStyleSheet("QLabel { background-color: #eee; }");
            separator->setFixedHeight(19);
            ui->testListWidget->addPlainWidget(separator);
        }
    }
}

void ComparePage::addTestRow(const tfw::TestInfo& entry, const QString& titleKey, int subresult,
                             const QStringList& args)
{
    TestWidget* row = TestWidget::createSelectable(titleKey, QString::fromStdString(entry.description), args,
                                                   ui->testListWidget);
    row->setTestId(entry.test_id);
    row->setSubresultIndex(subresult);
    ui->testListWidget->addSelectableWidget(row);

    const QString testId = QString::fromStdString(entry.test_id);
    DuelWidget* duel =
        DuelWidget::create(titleKey, testId, -1.0, -1.0, -1.0, -1.0, QString(""), ui->duelScrollWidget);
    ui->duelScrollWidget->addWidget(duel);
    duelRows.insert(DuelKey(testId, subresult), duel);
}

// --- The computer's own results ------------------------------------------------------------------

void ComparePage::onResultsReceived(const tfw::TestResultList& testResults)
{
    ownResults = testResults;
    applyOwnResults();
    ui->testListWidget->selectRow(0);
}

void ComparePage::onConfigsReceived(const std::map<std::string, std::string>& configs)
{
    bestConfigs = configs;
}

void ComparePage::applyOwnResults()
{
    for (DuelWidget* row : duelRows)
        row->setOwnResult(-1.0, -1.0);
    for (const std::vector<tfw::TestResult>& results : ownResults)
    {
        for (std::size_t k = 0; k < results.size(); ++k)
        {
            const tfw::TestResult& result = results[k];
            DuelWidget* row =
                duelRows.value(DuelKey(QString::fromStdString(result.test_id), static_cast<int>(k)));
            if (!row)
                continue;
            row->setOwnResult(result.score, result.gfx_result.fps);
            if (row->metricName().isEmpty())
                row->setMetric(QString::fromStdString(result.unit));
        }
    }
    fitDuelPanel();
}

// The last record at the subresult's place in its test's list wins; none gives (0, 0).
ComparePage::OwnResult ComparePage::ownResult(const std::string& testId, int subresult) const
{
    OwnResult own;
    for (const std::vector<tfw::TestResult>& results : ownResults)
    {
        if (subresult < 0 || static_cast<std::size_t>(subresult) >= results.size())
            continue;
        const tfw::TestResult& result = results[static_cast<std::size_t>(subresult)];
        if (result.test_id == testId)
            own = {result.score, result.gfx_result.fps};
    }
    return own;
}

// --- The device list -----------------------------------------------------------------------------

void ComparePage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    refresh(currentTestRow);
}

void ComparePage::onCurrentItemChanged(SelectableWidget* current, SelectableWidget*)
{
    refresh(current);
}

void ComparePage::onSearchFilter(const QString& text)
{
    filter = text;
    refresh(currentTestRow);
}

void ComparePage::refresh(SelectableWidget* row)
{
    auto* testRow = qobject_cast<TestWidget*>(row);
    if (!database->isLoaded() || !testRow)
        return;
    currentTestRow = row;
    const QString testId = QString::fromStdString(testRow->getTestId());
    const int subresult = testRow->getSubresultIndex();

    deviceRecords = database->getResultsByTest(testId, subresult, filter);
    const OwnResult own = ownResult(testRow->getTestId(), subresult);
    const QString metric = database->getMetric(testId, subresult);
    referenceScore = own.score;
    for (const QSqlRecord& record : deviceRecords)
        referenceScore = std::max(referenceScore, record.value("score").toDouble());
    showYourDevice(testId, own, metric);

    ui->compareScrollWidget->clear();
    firstIndex = 0;
    lastIndex = -1;
    // A new query is read from its best record on: the view goes back to the top with it.
    ui->compareScrollWidget->scrollToTop();
    // Keeps the list's first place free under the pinned row.
    ui->compareScrollWidget->addWidget(CompareWidget::create(
        "YourDevice", QString(), -1.0, 0.0, -1.0, QString(), ":/device.png", ui->compareScrollWidget));
    appendDeviceRows();
    onCompareScrollWidgetResized(ui->compareScrollWidget->size());
}

void ComparePage::showYourDevice(const QString& testId, const OwnResult& own, const QString& metric)
{
    const auto config = bestConfigs.find(testId.toStdString());
    QString deviceName = config != bestConfigs.end() ? QString::fromStdString(config->second) : QString();
    if (deviceName.isEmpty())
        deviceName = Dictionary::lookup("YourDevice");
    ownDeviceName = deviceName;
    showDeviceNames();

    yourDeviceRow->setName(deviceName, QString());
    yourDeviceRow->setResult(own.score, own.fps);
    yourDeviceRow->setMetric(metric);
    yourDeviceRow->setReferenceScore(referenceScore);
    yourDeviceRow->update();
}

void ComparePage::onScrolled(double value)
{
    if (value > kAppendPosition)
        appendDeviceRows();
}

// Each step adds the next page of records, or the rest when fewer remain.
void ComparePage::appendDeviceRows()
{
    const int shown = lastIndex - firstIndex + 1;
    const int count = deviceRecords.size();
    if (count == shown)
        return;
    const int previousLast = lastIndex;
    lastIndex = count < shown + pageSize ? firstIndex - 1 + count : lastIndex + pageSize;
    for (int i = previousLast + 1; i <= lastIndex; ++i)
        addDeviceRow(deviceRecords.at(i));
}

void ComparePage::addDeviceRow(const QSqlRecord& record)
{
    const QString fullName = record.value("name").toString();
    const int blank = fullName.indexOf(' ');
    const QString manufacturer = blank < 0 ? fullName : fullName.left(blank);
    const QString name = blank < 0 ? QString() : fullName.mid(blank + 1);
    CompareWidget* row = CompareWidget::create(
        name, manufacturer, record.value("score").toDouble(), referenceScore, record.value("fps").toDouble(),
        record.value("metric").toString(), QString(), ui->compareScrollWidget);
    const QString picture = devicePictureName(record.value("image").toString());
    if (!picture.isEmpty())
        row->setImage(devicePictureFolder(), picture);
    connect(row, &CompareWidget::clicked, this, &ComparePage::onDeviceClicked);
    ui->compareScrollWidget->addWidget(row);
}

QString ComparePage::devicePictureFolder() const
{
    return QDir::cleanPath(resourceHandler->getSynchronizedPath() + "/image");
}

// The image text comes with the downloaded compare data: a path it leads out of the
// synchronised image folder gives no picture, and the picture is opened below that folder, so no
// file outside is ever opened.
QString ComparePage::devicePictureName(const QString& image) const
{
    const QString imageFolder = devicePictureFolder();
    QString relative = image;
    relative.replace("/devices", "/device");
    const QString path = QDir::cleanPath(imageFolder + relative);
    return path.startsWith(imageFolder + '/') ? path.mid(imageFolder.size() + 1) : QString();
}

void ComparePage::onCompareScrollWidgetResized(QSize)
{
    ScrollWidget* list = ui->compareScrollWidget;
    const bool scrolls = list->contentHeight() > list->height();
    yourDeviceRow->resize(list->width() - (scrolls ? kScrollBarWidth : 0), list->height());
}

void ComparePage::onDuelScrollWidgetResized(QSize) {}

// The names are cut to the header's width whenever it changes.
bool ComparePage::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ui->deviceHeaderWidget && event->type() == QEvent::Resize)
        showDeviceNames();
    return QWidget::eventFilter(watched, event);
}

// --- The duel ------------------------------------------------------------------------------------

void ComparePage::onDeviceClicked()
{
    auto* row = qobject_cast<CompareWidget*>(sender());
    if (!row)
        return;
    const QString name = row->fullName();
    if (name != comparedDevice)
    {
        comparedDevice = name;
        loadOtherSide();
        openDuel();
    }
    else if (!ui->duelPanel->isHidden())
    {
        showTestList();
    }
    else
    {
        openDuel();
    }
}

void ComparePage::loadOtherSide()
{
    if (!database->isLoaded())
        return;
    for (DuelWidget* row : duelRows)
        row->setOtherResult(-1.0, -1.0);
    for (const QSqlRecord& record : database->getResultsByDevice(comparedDevice))
    {
        const QVariant subresult = record.value("subresult_id");
        const int index = DatabaseManager::intFromSql(subresult.isNull() ? "NULL" : subresult.toString());
        DuelWidget* row = duelRows.value(DuelKey(record.value("string_id").toString(), index));
        if (!row)
            continue;
        row->setOtherResult(record.value("score").toDouble(), record.value("fps").toDouble());
        row->setMetric(record.value("metric").toString());
    }
}

void ComparePage::openDuel()
{
    fitDuelPanel();
    ui->testListWidget->hide();
    ui->duelPanel->show();
    // The header's width counts once the panel has its place.
    if (layout())
        layout()->activate();
    showDeviceNames();
}

// In a small window the duel's third of the page is narrower than its rows, which would lose the
// other side's scores off their right end: the panel takes the width its rows need from the device
// list beside it, whose rows have room to spare.
void ComparePage::fitDuelPanel()
{
    ui->duelPanel->setMinimumWidth(ui->duelScrollWidget->widthForWholeRows());
}

// Each name has its half of the header beside the gap the form keeps between them, and a long
// name loses its end: the make and the start of the model stay readable. A hidden header has
// no width yet; its names are cut when the duel opens.
void ComparePage::showDeviceNames()
{
    const QMargins margins = ui->horizontalLayout_4->contentsMargins();
    const int gap = ui->horizontalSpacer_5->sizeHint().width();
    const bool laidOut = ui->deviceHeaderWidget->isVisible();
    const int width =
        std::max(0, (ui->deviceHeaderWidget->width() - margins.left() - margins.right() - gap) / 2);
    const auto show = [&](QLabel* label, const QString& name)
    {
        if (!name.isEmpty())
            label->setText(laidOut ? elidedAtTheEnd(label, name, width) : name);
    };
    show(ui->yourDeviceLabel, ownDeviceName);
    show(ui->otherDeviceLabel, comparedDevice);
}

void ComparePage::showTestList()
{
    ui->testListWidget->show();
    ui->duelPanel->hide();
}

void ComparePage::onDuelCloseClicked()
{
    showTestList();
}

} // namespace QtUI
