/*
 * Runs the client's whole entry cycle twice in one process against a real server, while a
 * ClientDriver answers the boxes and hands the main window to a callback. The first cycle rejects
 * the terms, accepts them on the options page and has to end with restartExitCode; the second
 * starts from the consent the first one left and has to end with 0. The callbacks note what they
 * see in locals, which are checked after the cycle has returned.
 */
#include "platform/server/testing/ServerProcess.h"
#include "qtuimodule/common/home/HomePage.h"
#include "qtuimodule/common/home/TestWidget.h"
#include "qtuimodule/common/options/OptionsPage.h"
#include "qtuimodule/common/services/Dictionary.h"
#include "qtuimodule/common/services/ResourceHandler.h"
#include "qtuimodule/common/start/ClientEntry.h"
#include "qtuimodule/common/start/MainWindow.h"
#include "qtuimodule/common/test/client/ClientDriver.h"
#include "qtuimodule/common/test/gui/GuiTest.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace
{

using corvane::testing::ServerProcess;
using corvane::testing::ServerSetup;
using QtUI::Dictionary;

void openSettings(QtUI::MainWindow* window)
{
    QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("settingsButton")), Qt::LeftButton);
}

// The program from its entry, twice: the terms declined at start-up and accepted on the options
// page, then the start that follows with the consent.
TEST(OptionsCycleTest, TermsAcceptedOnTheOptionsPageRestartTheProgramWithTheConsent)
{
    QTemporaryDir scratch;
    ServerSetup setup;
    setup.bundle =
        leanBundleCopy(CORVANE_BUNDLE_DIR, scratch.filePath(QStringLiteral("lean-bundle")).toStdString());
    const ServerProcess server(scratch.path().toStdString(), setup);
    qputenv("CORVANE_SERVER_URL", QByteArray::fromStdString(server.clientUrl()));
    // Static, so the lambdas below can use them without a capture and they outlive both cycles;
    // QApplication keeps referring to argc and argv.
    static char name[] = "corvane_client";
    static char* argv[] = {name, nullptr};
    static int argc = 1;
    const char* const outTraffic = "STATUS_ALLOW_OUT_TRAFFIC";
    const QString terms = Dictionary::lookup(QStringLiteral("PrivacyDialogTitle"));

    ClientDriver driver;
    driver.answers[terms] = QStringLiteral("rejectButton");
    int rowsWithoutConsent = 0;
    bool rowShownWithoutConsent = false;
    driver.onMainWindow = [&](QtUI::MainWindow* window)
    {
        rowsWithoutConsent = rowsWithStatus(window, outTraffic);
        openSettings(window);
        rowShownWithoutConsent =
            window->optionsPage()->findChild<QWidget*>("outTrafficCheckButton")->isVisible();
        // Changed before the click, since the click brings the terms up again and they must now be
        // accepted.
        driver.answers[terms] = QStringLiteral("acceptButton");
        QTest::mouseClick(
            window->optionsPage()->findChild<QPushButton*>(QStringLiteral("outTrafficCheckButton")),
            Qt::LeftButton);
    };
    // An ASSERT, because the second half means nothing unless the first cycle asked for the
    // restart.
    ASSERT_EQ(
        guitest::untilTheProgramEnds("a start-up cycle", [] { return QtUI::runClientCycle(argc, argv); }),
        QtUI::restartExitCode);
    EXPECT_GT(rowsWithoutConsent, 0);
    EXPECT_TRUE(rowShownWithoutConsent);
    // Keeps last() from being called on an empty list.
    ASSERT_FALSE(driver.shown.isEmpty());
    EXPECT_EQ(driver.shown.last(),
              ClientDriver::box("RestartDialogTitle", Dictionary::lookup("RestartDialogBody")));
    EXPECT_TRUE(QtUI::ResourceHandler::instance()->isPrivacyAccepted());

    // The driver leaves the terms alone now; the case looks at them itself.
    driver.shown.clear();
    driver.answers[terms] = QStringLiteral("none");
    // The expected value is 0, so the count starts at -1: a callback that never ran would
    // otherwise pass. The same holds for askedAtStart.
    int rowsWithConsent = -1;
    bool rowHidden = false;
    bool labelHidden = false;
    bool readOnly = false;
    int askedAtStart = -1;
    driver.onMainWindow = [&](QtUI::MainWindow* window)
    {
        // The list was emptied before this cycle, so its size is the number of boxes the driver
        // noted up to the main window.
        askedAtStart = driver.shown.size();
        rowsWithConsent = rowsWithStatus(window, outTraffic);
        EXPECT_FALSE(window->homePage()->findChildren<TestWidget*>().isEmpty());
        openSettings(window);
        QtUI::OptionsPage* options = window->optionsPage();
        rowHidden = options->findChild<QWidget*>("outTrafficCheckButton")->isHidden();
        labelHidden = options->findChild<QWidget*>("outTrafficLabel")->isHidden();
        // Armed before the click that opens the terms. A hidden reject button shows they are only
        // to be read; accept closes them.
        guitest::withModalBox(
            [&readOnly](QWidget* dialog)
            {
                readOnly = dialog->findChild<QAbstractButton*>("rejectButton")->isHidden();
                dialog->findChild<QAbstractButton*>("acceptButton")->click();
            });
        QTest::mouseClick(options->findChild<QPushButton*>(QStringLiteral("readPrivacyButton")),
                          Qt::LeftButton);
        // The last input of this cycle; no restart was asked for, so the exit code has to be 0.
        QTest::keyClick(window, Qt::Key_Escape);
    };
    EXPECT_EQ(
        guitest::untilTheProgramEnds("a start-up cycle", [] { return QtUI::runClientCycle(argc, argv); }), 0);
    EXPECT_EQ(rowsWithConsent, 0);
    EXPECT_TRUE(rowHidden);
    EXPECT_TRUE(labelHidden);
    EXPECT_TRUE(readOnly);
    EXPECT_EQ(askedAtStart, 0) << driver.shown.join("; ").toStdString();
}

} // namespace
