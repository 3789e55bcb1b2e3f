/*
 * Puts the machine's real configurations and tests on a home page and checks which test rows stay
 * usable as the chosen device changes. The configurations and the test list must be on the page
 * before the first click, since choosing a device is what switches the test rows. A combined
 * configuration comes first and leaves one row enabled; a single usable device then brings the
 * rest back, checked and without a status text.
 */
#include "qtuimodule/common/home/DeviceWidget.h"
#include "qtuimodule/common/home/HomePage.h"
#include "qtuimodule/common/home/TestWidget.h"
#include "qtuimodule/common/services/Dictionary.h"
#include "qtuimodule/common/services/ResourceHandler.h"
#include "qtuimodule/common/test/gui/GuiTest.h"
#include "qtuimodule/common/test/home/HomePageDriver.h"

#include <QLabel>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>

using QtUI::HomePage;
using QtUI::ResourceHandler;

// With two PoCL devices the machine's list holds combined configurations; only tests that may
// run on several devices stay usable on one.
TEST(MultiContextTest, CombinedConfigurationDisablesSingleContextTestsUntilASingleDeviceIsChosen)
{
    ResourceHandler* resourceHandler = ResourceHandler::instance();
    resourceHandler->loadDictionaries();
    resourceHandler->setPrivacyAccepted();
    QWidget window;
    window.resize(1280, 720);
    auto* home = new HomePage(&window);
    home->resize(window.size());
    // loadTestList() hands the tests over through this signal, so the connection has to stand
    // before that call.
    QObject::connect(resourceHandler, &ResourceHandler::sendTestList, home, &HomePage::onTestListReceived);
    const std::vector<ConfigInfo> configs = listConfigurations();
    home->setConfigs(configs);
    resourceHandler->loadTestList();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, guitest::windowWaitMs));

    int combined = -1;
    int single = -1;
    // Keeps the first index of each kind. With usable entries CPU, dGPU, mGPU in that order,
    // single becomes 0 and combined 2; a -1 left in either stops the case below.
    for (size_t j = 0; j < configs.size(); ++j)
    {
        if (configs[j].type == "mGPU" || configs[j].type == "CPU-iGPU")
            combined = combined < 0 ? int(j) : combined;
        else if (configs[j].usable)
            single = single < 0 ? int(j) : single;
    }
    ASSERT_GE(combined, 0) << "no combined configuration among " << configs.size();
    ASSERT_GE(single, 0);
    const auto devices = home->findChildren<DeviceWidget*>();
    // An index into configs also picks the device row, so the two must have the same length.
    ASSERT_EQ(size_t(devices.size()), configs.size());
    QTest::mouseClick(home->findChild<QPushButton*>("selectButton"), Qt::LeftButton);

    auto clickDevice = [&](int index) { homedriver::clickPart(devices[index], "checkWidget"); };
    clickDevice(combined);
    ASSERT_TRUE(devices[combined]->radioButton()->isChecked());
    const QString noMultiContext = QtUI::Dictionary::lookup("STATUS_NO_MULTICONTEXT_SUPPORT");
    for (TestWidget* row : home->findChildren<TestWidget*>())
    {
        const bool multiContext = row->getTestId() == "cl_zarvex";
        EXPECT_EQ(row->isEnabled(), multiContext) << row->getTestId();
        if (!multiContext)
        {
            EXPECT_EQ(row->findChild<QLabel*>("incompatibleLabel")->text(), noMultiContext);
        }
    }
    guitest::grabWindow(&window, "home_combined_configuration");

    clickDevice(single);
    for (TestWidget* row : home->findChildren<TestWidget*>())
    {
        EXPECT_TRUE(row->isEnabled()) << row->getTestId();
        EXPECT_TRUE(row->isFullyChecked()) << row->getTestId();
        EXPECT_TRUE(row->findChild<QLabel*>("incompatibleLabel")->text().isEmpty());
    }
}
