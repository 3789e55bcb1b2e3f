#pragma once

#include "testfw/TestList.h"
#include "testfw/TestResult.h"

#include <QString>
#include <QStringList>
#include <QWidget>
#include <map>
#include <memory>
#include <string>
#include <vector>

class GroupWidget;
class SelectableWidget;
class TestWidget;

namespace Ui
{
class ResultsPage;
}

namespace QtUI
{

class DatabaseManager;
class ResourceHandler;

// The results page: the history of result sessions on the left, one row per test on the right
// filled with the chosen session's results, and the side panels for per-device results, a test's
// description and the battery chart.
class ResultsPage : public QWidget
{
    Q_OBJECT

public:
    // Graphics tests known to the page by id; no test of ours carries them.
    static constexpr const char* batteryTestId = "gl_battery";
    static constexpr const char* diagnosticTestId = "gl_diagnostic";

    explicit ResultsPage(QWidget* parent = nullptr);
    ~ResultsPage() override;

    static QString errorKey(const QString& code);
    static QString formatGraphicsValue(double value);
    static bool isValidResult(const std::vector<tfw::TestResult>& results);
    static std::vector<tfw::TestResult> findResults(const tfw::TestResultList& results,
                                                    const std::string& testId);

    void resetRows();
    void showResults(const tfw::TestResultList& results, bool withConfigurations);
    void hideEmptyRows();
    void updateBestResults(const std::vector<std::string>& historyKeys);
    bool hasBestResult(const std::string& testId) const;

    const tfw::TestResultList& getShownResults() const { return shownResults; }
    const tfw::TestResultList& getBestResults() const { return bestResults; }
    const std::map<std::string, std::string>& getBestConfigs() const { return bestConfigs; }
    // The row that shows a test id or sub-result key; none when there is no such row.
    TestWidget* rowFor(const std::string& key) const;

signals:
    void enableMenuButtons(bool enabled);
    void sendBestResults(const tfw::TestResultList& testResults);
    void sendBestConfigs(const std::map<std::string, std::string>& bestConfigs);

public slots:
    void localize();
    void onResultsReceived(const tfw::TestResultList& testResults);
    void onTestListReceived(const tfw::TestList& testList);
    void onResultHistoryEntriesReceived(const std::vector<std::string>& resultHistoryEntries);
    // The run shown last could not be saved: the page says which file and why.
    void onSessionSaveFailed(const QString& path, const QString& reason);
    // Sessions the history could not read whole and set aside: named in a line above the history
    // until the user has seen the page with it once.
    void onSessionsSetAside(const QStringList& folderNames);
    void onResultListCurrentItemChanged(SelectableWidget* current, SelectableWidget* previous);
    void onResultClicked(const std::string& testId);
    void onDescriptionClicked();
    void onCloseDescription();
    void onCloseSubresults();
    void onCloseDiagram();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    TestWidget* addPairRow(const tfw::TestInfo& onscreen, const tfw::TestInfo& offscreen,
                           const QStringList& args);
    TestWidget* addSingleRow(const tfw::TestInfo& entry, const QStringList& args);
    std::vector<TestWidget*> addBatteryRows(const tfw::TestInfo& entry, const QStringList& args);
    void addRow(GroupWidget* header, TestWidget* row);

    void showSetAsideLine();
    void showBatteryDiagram();
    void showDeviceResults(TestWidget* row, const std::string& testId);

    QString configurationLine(const std::string& testId, bool withConfigurations);
    void showComputeResult(TestWidget* row, const std::vector<tfw::TestResult>& list,
                           bool withConfigurations);
    void showGraphicsResult(TestWidget* row, const std::vector<tfw::TestResult>& list,
                            bool withConfigurations);
    void showSubresults(const std::vector<tfw::TestResult>& list, bool withConfigurations);

    void admitBestResults(const tfw::TestResultList& session, const std::vector<std::string>& names);
    void improveBestResults(const tfw::TestResultList& session, const std::vector<std::string>& names);
    void improveGraphicsResult(std::vector<tfw::TestResult>& best, const std::vector<tfw::TestResult>& found,
                               const std::vector<std::string>& names);
    void improveComputeResult(std::vector<tfw::TestResult>& best, const std::vector<tfw::TestResult>& found,
                              const std::vector<std::string>& names);

    std::unique_ptr<Ui::ResultsPage> ui;
    ResourceHandler* resourceHandler;
    DatabaseManager* database;
    bool rowsBuilt = false;
    std::map<std::string, TestWidget*> rowsByTestId;
    std::map<GroupWidget*, std::vector<TestWidget*>> groupRows;
    tfw::TestResultList shownResults;
    tfw::TestResultList bestResults;
    std::map<std::string, std::string> bestConfigs;
    TestWidget* descriptionRow = nullptr;
    // The set-aside sessions the line names, as their history rows would, and whether the page
    // has shown the line.
    QStringList setAsideSessions;
    bool setAsideSeen = false;
};

} // namespace QtUI
