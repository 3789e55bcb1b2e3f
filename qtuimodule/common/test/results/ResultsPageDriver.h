#pragma once

#include "qtuimodule/common/home/TestWidget.h"
#include "qtuimodule/common/results/ResultsHistoryItemWidget.h"
#include "qtuimodule/common/results/ResultsPage.h"
#include "qtuimodule/common/services/Dictionary.h"
#include "qtuimodule/common/services/ResourceHandler.h"
#include "qtuimodule/common/test/gui/GuiTest.h"
#include "qtuimodule/common/widgets/SelectableScrollWidget.h"
#include "testfw/TestResult.h"

#include <QDateTime>
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

// Texts of the page in failure messages.
inline std::ostream& operator<<(std::ostream& out, const QString& text)
{
    return out << text.toStdString();
}

inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

// Result sessions stored through the resource handler, and the results page's rows found and
// clicked where a user clicks.
namespace resultsdriver
{

inline tfw::TestResult result(const std::string& id, double score, const std::string& unit = "mhash/sec",
                              int configId = 0)
{
    tfw::TestResult made;
    made.test_id = id;
    made.score = score;
    made.unit = unit;
    made.compute_result.configId = configId;
    // A result file carries the compute block only with something a run fills in.
    made.compute_result.iteration_count = 10;
    made.compute_result.device_name = "PoCL device";
    return made;
}

inline tfw::TestResult failed(const std::string& id, tfw::TestResult::Status status, const std::string& error)
{
    tfw::TestResult made = result(id, -1.0);
    made.status = status;
    made.error_string = error;
    return made;
}

inline ConfigInfo config(const std::string& name)
{
    ConfigInfo info;
    info.name = name;
    info.type = "CPU";
    info.usable = true;
    return info;
}

// One test's stored text: its results as a result file holds them.
struct StoredTest
{
    std::string id;
    std::string json;
};

inline StoredTest stored(const std::vector<tfw::TestResult>& results)
{
    return {results.front().test_id, tfw::writeTestResultList(results, false)};
}

// Stores a session of the tests under the configurations named, as a finished run does; the
// handler then delivers the history again. Session folders are named by the second, so a second
// session waits for the next one.
class SessionWriter
{
public:
    void write(const std::vector<std::string>& configurations, const std::vector<StoredTest>& tests)
    {
        ASSERT_NO_FATAL_FAILURE(waitForNextSessionSecond());
        QtUI::ResourceHandler* resourceHandler = QtUI::ResourceHandler::instance();
        std::vector<ConfigInfo> configs;
        for (const std::string& name : configurations)
            configs.push_back(config(name));
        resourceHandler->onConfigsUpdated(configs);
        resourceHandler->startSession(static_cast<int>(tests.size()));
        // Read after the session took its own time: the second may have turned in between, and
        // the next session must not share the folder.
        lastSession = now();
        for (const StoredTest& test : tests)
            resourceHandler->storeTestResult(test.id, test.json);
    }

    // Until the clock has left the second of the last session written.
    void waitForNextSessionSecond() const
    {
        ASSERT_TRUE(QTest::qWaitFor([this] { return now() != lastSession; }, guitest::watchdogMs))
            << "the clock to leave the session second " << lastSession.toStdString();
    }

private:
    static QString now() { return QDateTime::currentDateTime().toString("yyyy-MM-dd_hh-mm-ss"); }

    QString lastSession;
};

inline QString lookup(const char* key)
{
    return QtUI::Dictionary::lookup(key);
}

inline SelectableScrollWidget* historyList(QWidget* page)
{
    return page->findChild<SelectableScrollWidget*>("resultsHistoryScrollWidget");
}

inline std::vector<ResultsHistoryItemWidget*> historyRows(QWidget* page)
{
    std::vector<ResultsHistoryItemWidget*> rows;
    SelectableScrollWidget* list = historyList(page);
    for (int i = 0; i < list->count(); ++i)
        rows.push_back(qobject_cast<ResultsHistoryItemWidget*>(list->widgetAt(i)));
    return rows;
}

inline bool isBold(ResultsHistoryItemWidget* row)
{
    return row->findChild<QLabel*>("majorLabel")->styleSheet().contains("bold");
}

// The two lines of a row's onscreen result.
inline std::pair<QString, QString> onscreenLines(TestWidget* row)
{
    return {row->findChild<QLabel*>("onscreenMajorLabel")->text(),
            row->findChild<QLabel*>("onscreenMinorLabel")->text()};
}

inline void clickResult(TestWidget* row)
{
    ASSERT_NE(row, nullptr);
    QTest::mouseClick(row, Qt::LeftButton, Qt::NoModifier, row->firstColumnArea().center());
}

inline void clickDescription(TestWidget* row)
{
    ASSERT_NE(row, nullptr);
    QTest::mouseClick(row, Qt::LeftButton, Qt::NoModifier, row->descriptionArea().center());
}

inline void clickRow(QWidget* row)
{
    ASSERT_NE(row, nullptr);
    QTest::mouseClick(row, Qt::LeftButton, Qt::NoModifier, row->rect().center());
}

} // namespace resultsdriver
