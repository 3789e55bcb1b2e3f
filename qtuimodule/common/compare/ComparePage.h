/*
 * Test list, own results and best configs arrive through slots and are kept, so results that come
 * before the test list are applied once its rows exist. Selecting a test, typing a filter or
 * showing the page leads to refresh, which queries the database, works out the reference score and
 * rebuilds the device list page by page. Clicking a device fills the duel rows from a second query
 * and swaps the test list for the duel panel.
 */
#pragma once

#include "testfw/TestList.h"
#include "testfw/TestResult.h"

#include <QList>
#include <QMap>
#include <QPair>
#include <QSize>
#include <QSqlRecord>
#include <QString>
#include <QWidget>
#include <map>
#include <memory>
#include <string>

class CompareWidget;
class DuelWidget;
class SelectableWidget;

namespace Ui
{
class ComparePage;
}

namespace QtUI
{

class DatabaseManager;
class ResourceHandler;

// The page that sets the computer's best results against other devices' results from the
// compare database: the test list, the device list of the selected test with the computer's own
// row pinned on top, and the duel of the computer with one clicked device.
class ComparePage : public QWidget
{
    Q_OBJECT

public:
    explicit ComparePage(QWidget* parent = nullptr);
    ~ComparePage() override;

signals:
    void wasWarning();
    void compareDataLoaded();

public slots:
    void onTestListReceived(const tfw::TestList& testList);
    void onWarning();
    // Finds the clicked row through sender(), so it must run from a row's signal; a direct call
    // does nothing.
    void onDeviceClicked();
    void onResultsReceived(const tfw::TestResultList& testResults);
    void onConfigsReceived(const std::map<std::string, std::string>& bestConfigs);
    void localize();
    void onCurrentItemChanged(SelectableWidget* current, SelectableWidget* previous);
    void onSearchFilter(const QString& filter);
    void onDuelCloseClicked();
    void onScrolled(double value);
    void onCompareScrollWidgetResized(QSize size);
    void onDuelScrollWidgetResized(QSize size);

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using DuelKey = QPair<QString, int>;
    struct OwnResult
    {
        double score = 0.0;
        double fps = 0.0;
    };

    void buildRows(const tfw::TestList& list);
    void addTestRow(const tfw::TestInfo& entry, const QString& titleKey, int subresult,
                    const QStringList& args);
    void applyOwnResults();
    OwnResult ownResult(const std::string& testId, int subresult) const;
    // Changes nothing, the remembered row included, while the database is not loaded or the row is
    // no TestWidget.
    void refresh(SelectableWidget* row);
    void showYourDevice(const QString& testId, const OwnResult& own, const QString& metric);
    void appendDeviceRows();
    void addDeviceRow(const QSqlRecord& record);
    QString devicePictureFolder() const;
    QString devicePictureName(const QString& image) const;
    void loadOtherSide();
    void openDuel();
    void fitDuelPanel();
    void showDeviceNames();
    void showTestList();

    std::unique_ptr<Ui::ComparePage> ui;
    DatabaseManager* database;
    ResourceHandler* resourceHandler;
    tfw::TestList testList;
    bool rowsBuilt = false;
    tfw::TestResultList ownResults;
    std::map<std::string, std::string> bestConfigs;
    // Keyed by test id and subresult index: a battery test has one row per subresult, other tests
    // only index 0.
    QMap<DuelKey, DuelWidget*> duelRows;
    // Outlives closing the duel, so a second click on the same device reopens it without a new
    // query.
    QString comparedDevice;
    // Kept uncut, so each resize can shorten it afresh.
    QString ownDeviceName;
    SelectableWidget* currentTestRow = nullptr;
    QString filter;
    QList<QSqlRecord> deviceRecords;
    int firstIndex = 0;
    // Inclusive, with -1 for no rows: 120 records move it to 49, 99, then 119.
    int lastIndex = -1;
    int pageSize = 50;
    // The highest of the own score and the listed ones; set before rows are created, since each
    // takes it then.
    double referenceScore = 0.0;
    CompareWidget* yourDeviceRow = nullptr;
    bool warning = false;
};

} // namespace QtUI
