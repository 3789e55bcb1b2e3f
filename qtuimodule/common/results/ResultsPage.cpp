/*
 * Shows benchmark results in rows built from the test list and filled from the history entry that
 * is selected. The test list builds the rows once and indexes them by test id; history keys arrive
 * separately, update the best results and fill the history list. Selecting an entry resets the
 * rows, writes the chosen results into them by id, then hides rows and group headers left without
 * a result. The results on display are kept, so that a click can open the device list or the
 * battery chart from them. These panels and the description hide the history list while they are
 * open.
 */
#include "qtuimodule/common/results/ResultsPage.h"

#include "qtuimodule/common/compare/DatabaseManager.h"
#include "qtuimodule/common/home/DescriptionWidget.h"
#include "qtuimodule/common/home/GroupWidget.h"
#include "qtuimodule/common/home/TestWidget.h"
#include "qtuimodule/common/results/BatteryDiagram.h"
#include "qtuimodule/common/results/ResultsHistoryItemWidget.h"
#include "qtuimodule/common/services/Dictionary.h"
#include "qtuimodule/common/services/HostFolders.h"
#include "qtuimodule/common/services/ResourceHandler.h"
#include "ui_ResultsPage.h"

#include <QDateTime>
#include <algorithm>
#include <iostream>
#include <set>

namespace QtUI
{
namespace
{

// Joins the date and the configuration in a history key, as in "date@@@configuration". The history
// list splits keys on it and the selection handler puts them together again, so both must use the
// same string.
const char* const kKeySeparator = "@@@";

// Tests of these groups arrive as two consecutive entries, onscreen then offscreen, and share one
// row.
bool isTwoColumnGroup(const QString& group)
{
    return group.contains("Group_LowLevel") || group.contains("Group_HighLevel");
}

QString text(const char* key)
{
    return Dictionary::lookup(key);
}

QString lowerCase(const std::string& id)
{
    return QString::fromStdString(id).toLower();
}

// The comparison ignores case, unlike errorKey(), which matches its codes exactly.
bool isOk(const tfw::TestResult& result)
{
    return QString::fromStdString(result.statusString()).toLower() == "ok";
}

// The two lines of a failed, cancelled or incompatible result; a path in the test's text names the
// home "~", as every other message does.
std::pair<QString, QString> errorTexts(const tfw::TestResult& result)
{
    return {Dictionary::lookup(ResultsPage::errorKey(QString::fromStdString(result.statusString()))),
            HostFolders::maskHomePath(
                Dictionary::lookup(ResultsPage::errorKey(QString::fromStdString(result.error_string))))};
}

// Three decimals are kept even when they are zeros: 12.5 with the unit "X" gives "12.500 X".
// Graphics scores go through formatGraphicsValue() instead, which trims them.
QString scoreLine(double score, const std::string& unit)
{
    return QString("%1 %2").arg(QString::number(score, 'f', 3), QString::fromStdString(unit));
}

// The configuration name at a result's configuration index, when the session names it.
const std::string* configurationAt(const std::vector<std::string>& names, int index)
{
    // The pointer refers into the caller's vector and is valid only as long as that vector is
    // unchanged. A negative index or one past the end gives null, and the callers then leave the
    // stored name as it was.
    return index >= 0 && index < static_cast<int>(names.size()) ? &names[size_t(index)] : nullptr;
}

// A text shorter than the prefix compares as different, so short and empty ids need no length
// check first.
bool startsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

} // namespace

ResultsPage::ResultsPage(QWidget* parent) : QWidget(parent), ui(new Ui::ResultsPage)
{
    ui->setupUi(this);
    resourceHandler = ResourceHandler::instance();
    database = DatabaseManager::instance();
    // This connection drives the page: code that selects a history row relies on it to fill the
    // result rows.
    connect(ui->resultsHistoryScrollWidget, &SelectableScrollWidget::currentItemChanged, this,
            &ResultsPage::onResultListCurrentItemChanged);
    connect(ui->diagramPanel, &BatteryDiagram::diagramCloseClicked, this, &ResultsPage::onCloseDiagram);
    connect(ui->descriptionPanel, &DescriptionWidget::closeClicked, this, &ResultsPage::onCloseDescription);
    connect(ui->subresultsCloseButton, &QPushButton::clicked, this, &ResultsPage::onCloseSubresults);
    connect(resourceHandler, &ResourceHandler::sessionSaveFailed, this, &ResultsPage::onSessionSaveFailed);
    connect(resourceHandler, &ResourceHandler::sessionsSetAside, this, &ResultsPage::onSessionsSetAside);
    ui->saveFailureLabel->hide();
    ui->setAsideLabel->hide();
    ui->subresultsPanel->hide();
    ui->descriptionPanel->hide();
    ui->diagramPanel->hide();
    localize();
}

// The rows go before the form that holds their lists.
ResultsPage::~ResultsPage()
{
    ui->resultsScrollWidget->clear();
    ui->subresultsScrollWidget->clear();
    ui->resultsHistoryScrollWidget->clear();
}

void ResultsPage::localize()
{
    ui->sectionTitleLabel->setText(text("TabResults"));
    ui->subresultsCloseButton->setText(text("Close"));
    ui->descriptionPanel->localize();
    ui->diagramPanel->localize();
    // The line holds a translated sentence around the names, so it is built again in the new
    // language. Without names it is skipped, because showSetAsideLine() would also make the label
    // visible.
    if (!setAsideSessions.isEmpty())
        showSetAsideLine();
}

TestWidget* ResultsPage::rowFor(const std::string& key) const
{
    // Looks the key up with find() because operator[] would insert a null row for an unknown id,
    // and resetRows() would then dereference it.
    const auto found = rowsByTestId.find(key);
    return found == rowsByTestId.end() ? nullptr : found->second;
}

// --- Rows from the test list --------------------------------------------------------------------

void ResultsPage::onTestListReceived(const tfw::TestList& testList)
{
    // Rows are built from the first list received. A later one is ignored, as building again would
    // add a second set of widgets and redirect the id index to them.
    if (rowsBuilt)
        return;
    rowsBuilt = true;
    resetRows();
    GroupWidget* currentHeader = nullptr;
    std::set<QString> headerTitles;
    const tfw::TestInfo* pending = nullptr;
    for (const tfw::TestInfo& entry : testList)
    {
        const QStringList args = TestWidget::openGLArguments(entry);
        const QString group = QString::fromStdString(entry.group);
        const bool paired = isTwoColumnGroup(group);
        // A header is created when its group is first met, and rows go under the header created
        // last. The entries of a group must therefore stand together in the list.
        if (headerTitles.insert(group).second)
        {
            currentHeader = paired ? GroupWidget::createWithColumns(group, ui->resultsScrollWidget)
                                   : GroupWidget::createPlain(group, ui->resultsScrollWidget);
            ui->resultsScrollWidget->addWidget(currentHeader);
            // Registers the header with an empty row list, so that hideEmptyRows() also handles a
            // group that received no row.
            groupRows[currentHeader];
        }
        if (paired)
        {
            // The onscreen test comes first, its offscreen variant second.
            if (!pending)
            {
                // Holds the onscreen entry until its partner comes in the next round. The pointer
                // refers into testList, which stays unchanged during the loop. Paired groups need
                // an even number of entries, since a waiting one is joined with the next paired
                // entry, whatever its group.
                pending = &entry;
                continue;
            }
            addRow(currentHeader, addPairRow(*pending, entry, args));
            pending = nullptr;
        }
        else if (lowerCase(entry.test_id).contains("battery"))
        {
            for (TestWidget* row : addBatteryRows(entry, args))
                addRow(currentHeader, row);
        }
        else
        {
            addRow(currentHeader, addSingleRow(entry, args));
        }
    }
    // If the history came before the test list, its selection found no rows to fill. The selection
    // is made again here, now that the rows exist.
    if (ui->resultsHistoryScrollWidget->count() > 0)
        ui->resultsHistoryScrollWidget->selectRow(1);
}

TestWidget* ResultsPage::addPairRow(const tfw::TestInfo& onscreen, const tfw::TestInfo& offscreen,
                                    const QStringList& args)
{
    TestWidget* row = TestWidget::createResultWithOffscreen(
        QString::fromStdString(onscreen.title), QString::fromStdString(onscreen.description), args, this);
    row->setTestId(onscreen.test_id);
    row->setOffscreenTestId(offscreen.test_id);
    row->setOnscreenResult(text("Results_NA"), QString());
    row->setOffscreenResult(text("Results_NA"), QString());
    row->setOnscreenArrowVisible(false);
    row->setOffscreenArrowVisible(false);
    // Both ids lead to the same row. A result of either test finds it, and showGraphicsResult()
    // then picks the column by looking for "off" in the id.
    rowsByTestId[onscreen.test_id] = row;
    rowsByTestId[offscreen.test_id] = row;
    return row;
}

TestWidget* ResultsPage::addSingleRow(const tfw::TestInfo& entry, const QStringList& args)
{
    TestWidget* row = TestWidget::createResult(QString::fromStdString(entry.title),
                                               QString::fromStdString(entry.description), args, this);
    row->setOnscreenResult(text("Results_NA"), QString());
    row->setOffscreenResult(QString(), QString());
    row->setTestId(entry.test_id);
    // The arrow also decides whether a click does something: onResultClicked() ignores a row
    // without it. It stays off until showComputeResult() finds results from several devices.
    row->setOnscreenArrowVisible(false);
    row->setOffscreenArrowVisible(false);
    if (startsWith(entry.test_id, "cl_"))
        row->setOffscreenResultVisible(false);
    rowsByTestId[entry.test_id] = row;
    return row;
}

// The lifetime and performance rows, then the row that opens the chart.
std::vector<TestWidget*> ResultsPage::addBatteryRows(const tfw::TestInfo& entry, const QStringList& args)
{
    std::vector<TestWidget*> rows;
    const std::pair<const char*, const char*> subresults[] = {{"Lifetime", "Results_BatteryEstimatedTime"},
                                                              {"Performance", "Results_BatteryPerformance"}};
    for (const auto& [name, titleKey] : subresults)
    {
        TestWidget* row =
            TestWidget::createResult(titleKey, QString::fromStdString(entry.description), args, this);
        // The key is in lower case because showSubresults() builds its keys the same way. An id
        // "Ab" gives "ab_lifetime" and "ab_performance"; the two name lists must stay in step, or
        // the sub-results find no row.
        const std::string key = (lowerCase(entry.test_id) + "_" + QString(name).toLower()).toStdString();
        row->setOnscreenResult(text("Results_NA"), QString());
        row->setOffscreenResult(QString(), QString());
        row->setTestId(key);
        row->setOnscreenArrowVisible(false);
        row->setOffscreenArrowVisible(false);
        rowsByTestId[key] = row;
        // The plain id ends on the performance row.
        rowsByTestId[entry.test_id] = row;
        rows.push_back(row);
    }
    TestWidget* graph =
        TestWidget::createResult("BatteryPageTitle", QString::fromStdString(entry.description), args, this);
    graph->setOnscreenResult(QString(), QString());
    graph->setOffscreenResult(QString(), QString());
    // Unlike the sub-result keys, this one keeps the case of the test id. The click handler and
    // showSubresults() look for the battery test's id with "_graph" added, unchanged.
    graph->setTestId(entry.test_id + "_graph");
    graph->setOffscreenArrowVisible(false);
    // The chart row has its arrow from the start, since a click on it opens the chart and not a
    // device list.
    graph->setOnscreenArrowVisible(true);
    rowsByTestId[entry.test_id + "_graph"] = graph;
    rows.push_back(graph);
    return rows;
}

void ResultsPage::addRow(GroupWidget* header, TestWidget* row)
{
    // Every row built from the test list passes through here, which is what connects its clicks to
    // the page and puts it under its header for hideEmptyRows(). The order of the calls is the
    // order in which rows are added to the scroll widget.
    connect(row, &TestWidget::resultClicked, this, &ResultsPage::onResultClicked);
    connect(row, &TestWidget::descriptionClicked, this, &ResultsPage::onDescriptionClicked);
    if (header)
        groupRows[header].push_back(row);
    ui->resultsScrollWidget->addWidget(row);
}

// --- History ------------------------------------------------------------------------------------

void ResultsPage::onResultHistoryEntriesReceived(const std::vector<std::string>& resultHistoryEntries)
{
    // A failed save is told after the history that still shows its run.
    ui->saveFailureLabel->hide();
    SelectableScrollWidget* history = ui->resultsHistoryScrollWidget;
    history->clear();
    if (resultHistoryEntries.empty())
    {
        // Best results are kept between calls, so an empty history has to clear them explicitly
        // and tell the listeners.
        bestResults.clear();
        emit sendBestResults(bestResults);
        history->addSelectableWidget(
            new ResultsHistoryItemWidget(text("Results_NoResultsYet"), QString(), this));
        // The placeholder is a row like the others, so the list is disabled to keep the user from
        // selecting it. The branch for a filled history enables it again.
        history->setEnabled(false);
    }
    else
    {
        history->setEnabled(true);
        // The best results are brought up to date before they are sent and before a row is
        // selected, because the selection handler shows them from bestResults.
        updateBestResults(resultHistoryEntries);
        auto* best = new ResultsHistoryItemWidget(text("BestResults"), QString(), this);
        best->setHighlighted(true);
        history->addSelectableWidget(best);
        emit sendBestResults(bestResults);
        emit sendBestConfigs(bestConfigs);
        // Keys are taken as oldest first and walked backwards. For keys A, B and C the list reads
        // best results, C marked as latest, B, then A.
        for (auto key = resultHistoryEntries.rbegin(); key != resultHistoryEntries.rend(); ++key)
        {
            // "D@@@C" splits into the date D and the configuration C. A key without the separator
            // gives one part, and the row then has no second line.
            const QStringList parts = QString::fromStdString(*key).split(kKeySeparator);
            QString date = QDateTime::fromString(parts.first(), resourceHandler->getSessionDateFormat())
                               .toString(resourceHandler->getDisplayDateFormat());
            const bool newest = key == resultHistoryEntries.rbegin();
            if (newest)
                date = text("LatestResults") + " - " + date;
            // The row stores no key. The selection handler works it out from these two texts, so
            // the display date format must keep all the parts of the date that the session format
            // needs.
            auto* row = new ResultsHistoryItemWidget(date, parts.size() > 1 ? parts.at(1) : QString(), this);
            row->setHighlighted(newest);
            history->addSelectableWidget(row);
        }
    }
    if (history->count() > 0)
        history->selectRow(1);
}

void ResultsPage::onSessionSaveFailed(const QString& path, const QString& reason)
{
    // The message stays until the next history arrives, which hides it.
    ui->saveFailureLabel->setText(Dictionary::lookup("ResultsNotSaved", {path, reason}));
    ui->saveFailureLabel->show();
}

void ResultsPage::onSessionsSetAside(const QStringList& folderNames)
{
    for (const QString& folder : folderNames)
    {
        // Named by its date as its row was; a folder of another name by that name.
        const QDateTime start = QDateTime::fromString(folder, resourceHandler->getSessionDateFormat());
        const QString name =
            start.isValid() ? start.toString(resourceHandler->getDisplayDateFormat()) : folder;
        // A session reported twice is listed once. The check compares displayed names, so two
        // folders with the same displayed date share one entry.
        if (!setAsideSessions.contains(name))
            setAsideSessions << name;
    }
    showSetAsideLine();
    // If the page is visible now, the line counts as seen at once. Otherwise showEvent() marks it
    // when the page is next opened.
    setAsideSeen = setAsideSeen || isVisible();
}

void ResultsPage::showSetAsideLine()
{
    // The sentence is rebuilt from the whole list, so names reported earlier stay in it.
    ui->setAsideLabel->setText(Dictionary::lookup("ResultsSetAside", {setAsideSessions.join(", ")}));
    ui->setAsideLabel->show();
}

void ResultsPage::onResultListCurrentItemChanged(SelectableWidget* current, SelectableWidget*)
{
    auto* row = qobject_cast<ResultsHistoryItemWidget*>(current);
    // With no current item the cast gives null and the rows keep their content.
    if (!row)
        return;
    // The reset has to come first, because showResults() writes only the rows for which the chosen
    // entry has a result. Without it, values of the previous entry would remain in the others.
    // Hiding comes last, when the final texts are known.
    resetRows();
    // The row is recognised by its displayed text, so the title must be looked up under the same
    // key as when the row was made.
    if (row->majorText() == text("BestResults"))
    {
        showResults(bestResults, true);
    }
    else
    {
        QString date = row->majorText();
        // The newest row reads "Latest - date" with the translated title in front. The title and
        // the dash must go, or the date would not parse.
        date.remove(text("LatestResults") + " - ");
        date.remove(text("BestResults") + " - ");
        // Turns the displayed date back into the session format and adds the separator and
        // configuration, if there is one. This must reproduce the key that the history list was
        // given, since the results are fetched by it.
        QString key = QDateTime::fromString(date, resourceHandler->getDisplayDateFormat())
                          .toString(resourceHandler->getSessionDateFormat());
        if (!row->minorText().isEmpty())
            key += kKeySeparator + row->minorText();
        showResults(resourceHandler->getHistoryEntry(key.toStdString()), false);
    }
    hideEmptyRows();
}

void ResultsPage::onResultsReceived(const tfw::TestResultList& testResults)
{
    resourceHandler->exportCsv(testResults);
}

// --- Panels -------------------------------------------------------------------------------------

void ResultsPage::onResultClicked(const std::string& testId)
{
    // The clicked row is the sender of the signal. The lookup by id covers a call that does not
    // come from a row's signal.
    auto* row = qobject_cast<TestWidget*>(sender());
    if (!row)
        row = rowFor(testId);
    if (!row || !row->isOnscreenArrowVisible())
        return;
    if (testId == std::string(batteryTestId) + "_graph")
    {
        showBatteryDiagram();
        return;
    }
    // A click while the device list is open closes it, whichever row was clicked. isVisibleTo()
    // asks about the panel's own state relative to the page, so the answer does not depend on the
    // page being on screen.
    if (ui->subresultsPanel->isVisibleTo(this))
    {
        onCloseSubresults();
        return;
    }
    showDeviceResults(row, testId);
}

void ResultsPage::showBatteryDiagram()
{
    // The chart needs both sub-results of the battery test: the first carries the performance
    // series and the second the battery levels, in the order setData() expects.
    for (const std::vector<tfw::TestResult>& list : shownResults)
        if (list.size() == 2 && list[0].test_id == batteryTestId)
            ui->diagramPanel->setData(list[0].gfx_result.extra_data, list[1].gfx_result.extra_data);
    ui->subresultsPanel->hide();
    ui->resultsHistoryScrollWidget->hide();
    ui->descriptionPanel->hide();
    // The chart takes the place of the result rows as well as the history, so onCloseDiagram() has
    // to show both again.
    ui->resultsPanel->hide();
    ui->diagramPanel->show();
}

// One row per device of the shown run of the test.
void ResultsPage::showDeviceResults(TestWidget* row, const std::string& testId)
{
    for (const std::vector<tfw::TestResult>& list : shownResults)
    {
        // Lists are matched by their first result's id, and only compute tests have a list of
        // devices. The emptiness check must come first, since list[0] is read right after it.
        if (list.empty() || list[0].test_id != testId || testId.find("cl_") == std::string::npos)
            continue;
        ui->subresultsScrollWidget->clear();
        for (const tfw::TestResult& result : list)
        {
            ui->subresultsTitleLabel->setText(Dictionary::lookup(row->titleKey()));
            auto* device = new ResultsHistoryItemWidget(
                scoreLine(result.score, result.unit),
                QString("%1").arg(QString::fromStdString(result.compute_result.device_driver)), this);
            device->setHighlighted(true);
            // These rows only display a device's score and driver, so being selected must not
            // change their colour.
            device->setSelectionColoring(false);
            ui->subresultsScrollWidget->addWidget(device);
        }
    }
    ui->descriptionPanel->hide();
    ui->subresultsPanel->show();
    ui->resultsHistoryScrollWidget->hide();
}

void ResultsPage::onDescriptionClicked()
{
    auto* row = qobject_cast<TestWidget*>(sender());
    if (!row)
        return;
    // There are three cases: the same row clicked again closes the panel, another row replaces the
    // content of the open panel, and a closed panel is opened. The remembered row tells the first
    // two apart.
    const bool shown = ui->descriptionPanel->isVisibleTo(this);
    if (shown && row == descriptionRow)
    {
        onCloseDescription();
        return;
    }
    // The panel keeps its content when closed, so reopening it for the same row needs no new texts
    // or picture.
    if (row != descriptionRow)
    {
        ui->descriptionPanel->setDescription(row->translatedSubtitle(), QStringList());
        ui->descriptionPanel->setPicture(row->getTestId());
        ui->descriptionPanel->setTitle(row->titleKey());
        descriptionRow = row;
    }
    if (!shown)
    {
        ui->subresultsPanel->hide();
        ui->descriptionPanel->show();
        ui->resultsHistoryScrollWidget->hide();
    }
}

void ResultsPage::onCloseDescription()
{
    ui->descriptionPanel->hide();
    ui->resultsHistoryScrollWidget->show();
}

void ResultsPage::onCloseSubresults()
{
    ui->subresultsPanel->hide();
    ui->resultsHistoryScrollWidget->show();
}

void ResultsPage::onCloseDiagram()
{
    ui->resultsHistoryScrollWidget->show();
    ui->resultsPanel->show();
    ui->diagramPanel->hide();
}

void ResultsPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Being shown with names in the line counts as seen, which lets hideEvent() clear them. With
    // no names the flag is false and there is nothing to clear.
    setAsideSeen = !setAsideSessions.isEmpty();
    // Writes the current selection into the rows again whenever the page is shown. Without a
    // selection the handler returns early.
    onResultListCurrentItemChanged(ui->resultsHistoryScrollWidget->currentItem(), nullptr);
}

// The user leaves the page having seen the line: it has said what it had to.
void ResultsPage::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Names reported while the page was hidden have not been seen, so they are kept until the page
    // has been shown and left.
    if (!setAsideSeen)
        return;
    setAsideSeen = false;
    setAsideSessions.clear();
    ui->setAsideLabel->hide();
}

// --- Result texts -------------------------------------------------------------------------------

QString ResultsPage::errorKey(const QString& code)
{
    static const std::set<QString> errorCodes = {"OUT_OF_VMEMORY",
                                                 "SHADER_ERROR",
                                                 "FILE_NOT_FOUND",
                                                 "UNKNOWNERROR",
                                                 "OFFSCREEN_NOT_SUPPORTED",
                                                 "OUT_OF_MEMORY",
                                                 "BATTERYTEST_PLUGGED_ON_CHARGER",
                                                 "VBO_ERROR",
                                                 "UNSUPPORTED_TC_TYPE",
                                                 "OFFSCREEN_NOT_SUPPORTED_IN_MSAA",
                                                 "INVALID_SCREEN_RESOLUTION",
                                                 "BATTERYTEST_BRIGHTNESS_CHANGED",
                                                 "MOTIONBLUR_WITH_MSAA_NOT_SUPPORTED",
                                                 "ES3_NOT_SUPPORTED",
                                                 "BUILT_WITH_INCOMPATIBLE_ES_VERSION",
                                                 "GUI_BENCHMARK_NOT_SUPPORTED",
                                                 "DX_FEATURE_LEVEL",
                                                 "REQUIRED_FSAA_LEVEL_NOT_SUPPORTED",
                                                 "UNDEFINED_ERROR"};
    static const std::set<QString> statusCodes = {"CANCELLED", "INCOMPATIBLE", "FAILED"};
    // Builds a dictionary key from a known code: "VBO_ERROR" becomes "ERROR_VBO_ERROR" and
    // "FAILED" becomes "STATUS_FAILED". Another text is returned unchanged and looked up as it is,
    // which lets a test's own message through.
    if (errorCodes.count(code))
        return "ERROR_" + code;
    if (statusCodes.count(code))
        return "STATUS_" + code;
    return code;
}

QString ResultsPage::formatGraphicsValue(double value)
{
    // From 60 up the fraction is dropped, not rounded: 75.9 becomes 75.4 and then 75. A whole
    // number survives because qRound() takes halves upwards here: 60 becomes 59.5 and then 60.
    if (value >= 60)
        return QString::number(qRound(value - 0.5));
    QString number = QString::number(value, 'f', 3);
    // Trims trailing zeros and then the point: "12.500" becomes "12.5" and "30.000" becomes "30".
    // The loop must stop once the point is gone, or it would go on to turn "30" into "3".
    while (number.endsWith('0') || number.endsWith('.'))
    {
        const bool point = number.endsWith('.');
        number.chop(1);
        if (point)
            break;
    }
    return number;
}

void ResultsPage::resetRows()
{
    // A row stored under several ids is reset once per id, to the same texts. Arrows are not
    // touched here; the functions that show results set them.
    for (const auto& [key, row] : rowsByTestId)
    {
        row->setOnscreenResult(text("Results_NA"), QString());
        row->setOffscreenResult(text("Results_NA"), QString());
    }
}

void ResultsPage::showResults(const tfw::TestResultList& results, bool withConfigurations)
{
    // The copy serves later clicks: the device list and the chart are filled from it, so they
    // match the results on display.
    shownResults = results;
    for (const std::vector<tfw::TestResult>& list : shownResults)
    {
        // A hand-made or damaged session may hold a list without results.
        if (list.empty())
            continue;
        TestWidget* row = rowFor(list[0].test_id);
        if (!row)
            continue;
        const QString idl = lowerCase(list[0].test_id);
        // The prefix of the id selects the kind of result. A list with another prefix is skipped,
        // and its row keeps the reset text.
        if (idl.startsWith("cl_"))
            showComputeResult(row, list, withConfigurations);
        else if (idl.startsWith("gl"))
            showGraphicsResult(row, list, withConfigurations);
    }
}

QString ResultsPage::configurationLine(const std::string& testId, bool withConfigurations)
{
    // Best results can come from different sessions, so each names its own configuration. In a
    // single session the history row already shows it, and the line stays empty.
    return withConfigurations ? QString::fromStdString(bestConfigs[testId]) : QString();
}

void ResultsPage::showComputeResult(TestWidget* row, const std::vector<tfw::TestResult>& list,
                                    bool withConfigurations)
{
    const tfw::TestResult& first = list[0];
    std::pair<QString, QString> lines;
    // The first result decides for the whole list: if it failed, its status and error are shown
    // even when other devices succeeded.
    if (!isOk(first))
    {
        if (list.size() == 1)
            row->setOnscreenArrowVisible(false);
        lines = errorTexts(first);
    }
    else if (list.size() == 1)
    {
        row->setOnscreenArrowVisible(false);
        // A positive score in the unit "status" means the test passed, so words are shown in place
        // of the number.
        if (first.unit == "status" && first.score > 0)
            lines = {text("STATUS_OK"), text("STATUS_VIEW_INFO_PAGE")};
        else
            lines = {scoreLine(first.score, first.unit),
                     configurationLine(first.test_id, withConfigurations)};
    }
    else
    {
        // A click lists the devices.
        row->setOnscreenArrowVisible(true);
        // Adds up the devices that succeeded: scores of 100 and 50.5 with a third device failed
        // give "150.500" and the first result's unit. The best results are stricter, as
        // isValidResult() rejects a list with a failed device.
        double sum = 0.0;
        for (const tfw::TestResult& result : list)
            if (isOk(result))
                sum += result.score;
        lines = {scoreLine(sum, first.unit), configurationLine(first.test_id, withConfigurations)};
    }
    row->setOnscreenResult(lines.first, lines.second);
}

void ResultsPage::showGraphicsResult(TestWidget* row, const std::vector<tfw::TestResult>& list,
                                     bool withConfigurations)
{
    row->setOnscreenArrowVisible(false);
    // Several results in one graphics list are sub-results with rows of their own, not devices as
    // in a compute list.
    if (list.size() > 1)
    {
        showSubresults(list, withConfigurations);
        return;
    }
    const tfw::TestResult& result = list[0];
    const std::string& id = result.test_id;
    std::pair<QString, QString> lines;
    if (!isOk(result))
        lines = errorTexts(result);
    else if (id == diagnosticTestId && result.score > 0)
        lines = {text("STATUS_OK"), text("STATUS_VIEW_INFO_PAGE")};
    else
    {
        lines.first =
            QString("%1 %2").arg(formatGraphicsValue(result.score), QString::fromStdString(result.unit));
        // A score counted in frames is shown with its rate: 1800 frames at 30 FPS give "1800
        // frames" and "(30 FPS)". The configuration then goes on a further line, as the second one
        // is taken.
        if (lowerCase(result.unit) == "frames")
        {
            lines.second = QString("(%1 FPS)").arg(formatGraphicsValue(result.gfx_result.fps));
            if (withConfigurations)
                lines.second += "\n" + QString::fromStdString(bestConfigs[id]);
        }
        else
        {
            lines.second = configurationLine(id, withConfigurations);
        }
    }
    const QString group = QString::fromStdString(resourceHandler->getTestInfo(id).group);
    // Tests of these groups use the onscreen column whatever their id says. A battery result is
    // left out, because its values belong to the rows that showSubresults() fills.
    if (group.contains("Special"))
    {
        if (!QString::fromStdString(id).contains("Battery"))
            row->setOnscreenResult(lines.first, lines.second);
    }
    else if (lowerCase(id).contains("off"))
        row->setOffscreenResult(lines.first, lines.second);
    else
        row->setOnscreenResult(lines.first, lines.second);
}

// The battery test's sub-results, each on its own row, and the graph row when it has a chart.
void ResultsPage::showSubresults(const std::vector<tfw::TestResult>& list, bool withConfigurations)
{
    static const char* const names[] = {"Lifetime", "Performance"};
    TestWidget* graph = rowFor(std::string(batteryTestId) + "_graph");
    for (size_t i = 0; i < list.size(); ++i)
    {
        const tfw::TestResult& result = list[i];
        // The first result goes to the lifetime row and the others to the performance row, since
        // the index is limited to 1. The key must equal the one made in addBatteryRows().
        const std::string key = QString::fromStdString(result.test_id + "_" + names[std::min<size_t>(i, 1)])
                                    .toLower()
                                    .toStdString();
        TestWidget* row = rowFor(key);
        const bool chart = graph && startsWith(key, batteryTestId);
        if (isOk(result))
        {
            if (row)
                row->setOnscreenResult(QString("%1 %2").arg(formatGraphicsValue(result.score),
                                                            QString::fromStdString(result.unit)),
                                       configurationLine(result.test_id, withConfigurations));
            // The text makes the chart row appear, since hideEmptyRows() hides it while it is
            // empty. Each sub-result writes this row again, so the last one in the list decides.
            if (chart)
                graph->setOnscreenResult(text("Results_ShowBatteryDiagram"), QString());
        }
        else
        {
            const auto lines = errorTexts(result);
            if (row)
                row->setOnscreenResult(lines.first, lines.second);
            if (chart)
                graph->setOnscreenResult(QString(), QString());
        }
    }
}

void ResultsPage::hideEmptyRows()
{
    // The placeholder counts as no result. resetRows() writes it to both columns, so a row stays
    // visible only if a real text replaced it in at least one of them.
    const QString notAvailable = text("Results_NA");
    const auto hasText = [&notAvailable](const QString& line)
    { return !line.isEmpty() && line != notAvailable; };
    for (const auto& [header, rows] : groupRows)
    {
        bool anyShown = false;
        for (TestWidget* row : rows)
        {
            // Both columns are checked, so a pair with just an offscreen result keeps its row. A
            // header stays visible while at least one of its rows does.
            const bool shown = hasText(row->onscreenResultText()) || hasText(row->offscreenResultText());
            row->setVisible(shown);
            anyShown = anyShown || shown;
        }
        header->setVisible(anyShown);
    }
}

// --- Best results -------------------------------------------------------------------------------

bool ResultsPage::isValidResult(const std::vector<tfw::TestResult>& results)
{
    // An empty list passes this test, so the callers check for emptiness first. A single failed
    // result or a score of zero rejects the whole list.
    return std::all_of(results.begin(), results.end(),
                       [](const tfw::TestResult& result) { return isOk(result) && result.score > 0; });
}

bool ResultsPage::hasBestResult(const std::string& testId) const
{
    return std::any_of(bestResults.begin(), bestResults.end(),
                       [&testId](const std::vector<tfw::TestResult>& list)
                       { return !list.empty() && list[0].test_id == testId; });
}

std::vector<tfw::TestResult> ResultsPage::findResults(const tfw::TestResultList& results,
                                                      const std::string& testId)
{
    for (const std::vector<tfw::TestResult>& list : results)
        if (!list.empty() && list[0].test_id == testId)
            return list;
    return {};
}

void ResultsPage::updateBestResults(const std::vector<std::string>& historyKeys)
{
    for (const std::string& key : historyKeys)
    {
        const tfw::TestResultList session = resourceHandler->getHistoryEntry(key);
        const std::vector<std::string> names = resourceHandler->getHistoryConfigurations(key);
        // Admission comes first, so that a test new to the best results has an entry to compare.
        // The same session then competes with itself: an equal score changes nothing, but a
        // compute run on two devices scoring 10 and 20 is admitted with 10 and raised to their sum
        // of 30.
        admitBestResults(session, names);
        improveBestResults(session, names);
    }
}

void ResultsPage::admitBestResults(const tfw::TestResultList& session, const std::vector<std::string>& names)
{
    for (const std::vector<tfw::TestResult>& list : session)
    {
        // Takes the first valid result of a test as its starting point. Later sessions have to
        // beat it in improveBestResults().
        if (list.empty() || !isValidResult(list) || hasBestResult(list[0].test_id))
            continue;
        const std::string& id = list[0].test_id;
        if (startsWith(id, "gl_"))
        {
            bestResults.push_back(list);
            if (!names.empty())
                bestConfigs[id] = names.front();
        }
        else if (startsWith(id, "cl_"))
        {
            // Only the first device's result is stored, because improveComputeResult() expects a
            // single entry and adds the other devices' scores itself.
            bestResults.push_back({list[0]});
            // A compute result carries an index into the session's configuration names, while
            // graphics results use the first name.
            if (const std::string* name = configurationAt(names, list[0].compute_result.configId))
                bestConfigs[id] = *name;
        }
    }
}

void ResultsPage::improveBestResults(const tfw::TestResultList& session,
                                     const std::vector<std::string>& names)
{
    for (std::vector<tfw::TestResult>& best : bestResults)
    {
        // admitBestResults() stores no empty list, so the first element exists. The id is copied
        // because the improving functions overwrite that element.
        const std::string id = best[0].test_id;
        const std::vector<tfw::TestResult> found = findResults(session, id);
        if (found.empty() || !isValidResult(found))
            continue;
        if (startsWith(id, "gl_"))
            improveGraphicsResult(best, found, names);
        else if (startsWith(id, "cl_"))
            improveComputeResult(best, found, names);
    }
}

void ResultsPage::improveGraphicsResult(std::vector<tfw::TestResult>& best,
                                        const std::vector<tfw::TestResult>& found,
                                        const std::vector<std::string>& names)
{
    // A copy, because replacing the best result also replaces the string a reference would point
    // to, and the id is still needed for the configuration name.
    const std::string id = best[0].test_id;
    // The results are compared position by position, so lists of different length are refused
    // before an index could run past the shorter one.
    if (found.size() != best.size())
    {
        std::cerr << "[ResultPage]: Different resultsize." << std::endl;
        return;
    }
    // The battery test's sub-results win or lose together, on the first one's score.
    if (id.find(batteryTestId) != std::string::npos)
    {
        // A tie keeps the earlier result. The second sub-result follows the first even if its own
        // score is lower, so the pair comes from one run and the chart's two series belong
        // together.
        if (found[0].score <= best[0].score)
            return;
        best = found;
        if (!names.empty())
            bestConfigs[id] = names.front();
        return;
    }
    for (size_t i = 0; i < found.size(); ++i)
    {
        // Other tests are compared one position at a time, so an entry can combine results of
        // several sessions. The configuration name is stored per test and follows the last
        // improvement.
        if (found[i].score <= best[i].score)
            continue;
        best[i] = found[i];
        if (!names.empty())
            bestConfigs[id] = names.front();
    }
}

void ResultsPage::improveComputeResult(std::vector<tfw::TestResult>& best,
                                       const std::vector<tfw::TestResult>& found,
                                       const std::vector<std::string>& names)
{
    const std::string id = best[0].test_id;
    // admitBestResults() stores one result per compute test and the code below keeps it that way;
    // more could not be compared with a sum.
    if (best.size() != 1)
    {
        std::cerr << "[ResultPage]: Best results size invalid." << std::endl;
        return;
    }
    if (found.size() == 1)
    {
        if (found[0].score <= best[0].score)
            return;
        best[0] = found[0];
        if (const std::string* name = configurationAt(names, found[0].compute_result.configId))
            bestConfigs[id] = *name;
        return;
    }
    // A run on several devices competes with the sum of its devices' scores.
    double sum = 0.0;
    // Scores of 10 and 20 compete as 30 and beat a stored 25. No status check is needed here,
    // because improveBestResults() has already refused lists with a failed device.
    for (const tfw::TestResult& result : found)
        sum += result.score;
    if (sum <= best[0].score)
        return;
    // The sum is written into the stored result, which stays a single entry. The last device's
    // configuration index stands for the whole run, and the name is looked up with the same index
    // so that the two agree.
    best[0].score = sum;
    best[0].compute_result.configId = found.back().compute_result.configId;
    if (const std::string* name = configurationAt(names, found.back().compute_result.configId))
        bestConfigs[id] = *name;
}

} // namespace QtUI
