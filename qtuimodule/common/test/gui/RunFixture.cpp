/*
 * Sets up a window with a benchmark page for run tests and counts its benchmarkClosed signals, so
 * that waitClosed can wait for the first one.
 */
#include "qtuimodule/common/test/gui/RunFixture.h"

#include "qtuimodule/common/benchmark/BenchmarkPage.h"
#include "qtuimodule/common/services/ResourceHandler.h"

#include <QTest>

namespace guitest
{

void RunFixture::SetUp()
{
    resourceHandler = QtUI::ResourceHandler::instance();
    resourceHandler->loadDictionaries();
}

void RunFixture::TearDown()
{
    // Deleted while the window still lives, which takes it off the window's children, so it is not
    // deleted twice; a null pointer does no harm.
    delete benchmark;
}

void RunFixture::addBenchmarkPage()
{
    benchmark = new QtUI::BenchmarkPage(&window);
    benchmark->hide();
    QObject::connect(benchmark, &QtUI::BenchmarkPage::benchmarkClosed, [this] { ++closed; });
}

void RunFixture::showWindow()
{
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, guitest::windowWaitMs));
}

bool RunFixture::waitClosed()
{
    return waitUntil([this] { return closed > 0; }, runTimeoutMs);
}

} // namespace guitest
