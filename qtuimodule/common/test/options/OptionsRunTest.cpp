/*
 * Types a size on the options page, runs a real test with it and reads back from the log files
 * what the test was given. The page's signal carries the size to the benchmark page, which has to
 * hold it before the run starts. The logs are searched only after the benchmark page has closed.
 */
#include "platform/guard/testing/DisplaySettingsLock.h"
#include "qtuimodule/common/benchmark/BenchmarkPage.h"
#include "qtuimodule/common/test/options/OptionsPageDriver.h"
#include "testfw/Descriptor.h"

#include <QDir>
#include <QDirIterator>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace optionsdriver;
using QtUI::BenchmarkPage;

namespace
{

// The "raw_config" objects of every descriptor the log files hold, without their spacing.
QStringList loggedRawConfigs(const QString& folder)
{
    // Capture 1 is the text between the braces, up to the first closing one, so an object nested
    // inside would cut it short. {"offscreen_width": 320} becomes "offscreen_width":320 once the
    // spaces are removed.
    const QRegularExpression rawConfig(QStringLiteral("\"raw_config\":\\s*\\{([^}]*)\\}"));
    QStringList found;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
    {
        QFile file(it.next());
        // A file that cannot be opened is passed over and adds nothing.
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            continue;
        QRegularExpressionMatchIterator matches = rawConfig.globalMatch(QString::fromUtf8(file.readAll()));
        while (matches.hasNext())
            found << matches.next().captured(1).remove(QRegularExpression(QStringLiteral("\\s")));
    }
    return found;
}

// The options page and the benchmark page wired as the main window wires them; the mining test
// runs for real on PoCL.
class CustomResolutionRunTest : public OptionsPageFixture
{
protected:
    void SetUp() override
    {
        OptionsPageFixture::SetUp();
        resourceHandler->loadTestList();
        ASSERT_TRUE(guitest::prepareRunData()) << resourceHandler->getPluginsPath().toStdString();
        guitest::writeConfigDescriptor("cl_tollek", [](tfw::Descriptor&) {});
        benchmark = new BenchmarkPage(&window);
        benchmark->hide();
        benchmark->onDeviceIndexReceived(0);
        QObject::connect(page, &QtUI::OptionsPage::sendCustomRes, benchmark,
                         &BenchmarkPage::onCustomResReceived);
        QObject::connect(benchmark, &BenchmarkPage::benchmarkClosed, [this] { ++closed; });
        show();
    }

    // Deleting a child takes it off its window, so it is not deleted twice. The pointer is still
    // null if the set-up stopped early, and deleting null does nothing.
    void TearDown() override { delete benchmark; }

    BenchmarkPage* benchmark = nullptr;
    int closed = 0;
};

TEST_F(CustomResolutionRunTest, TypedSizeReachesTheNextTestsDescriptor)
{
    click("registerButton");
    click("registerCloseButton");
    click("customResCheckButton");
    type("customResWidthEdit", "320");
    type("customResHeightEdit", "200");

    // Held until the test ends, so it covers the whole run.
    const guard::testing::DisplaySettingsLock lock;
    benchmark->onStartButtonClicked({"cl_tollek"});
    ASSERT_TRUE(guitest::waitUntil([this] { return closed > 0; }, guitest::runTimeoutMs));

    // The page logs the descriptor it hands the test.
    const QStringList configs = loggedRawConfigs(resourceHandler->getLogsPath());
    // Exactly one descriptor is expected, so the checks below cannot match another run's.
    ASSERT_EQ(configs.size(), 1) << configs.join(QLatin1Char(10)).toStdString();
    for (const char* part :
         {"\"offscreen_width\":320", "\"offscreen_height\":200", "\"virtual_resolution\":true"})
        EXPECT_TRUE(configs[0].contains(part)) << part << " in " << configs[0].toStdString();
}

} // namespace
