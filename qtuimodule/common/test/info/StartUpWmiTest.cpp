/*
 * Points the collector at a path the case never creates, lets the splash screen run against a main
 * window that is not shown, and checks the signal counts, the box's words and the window once the
 * splash is gone.
 */
#include "platform/guard/testing/FixtureTree.h"
#include "qtuimodule/common/info/InfoPage.h"
#include "qtuimodule/common/services/Dictionary.h"
#include "qtuimodule/common/services/ResourceHandler.h"
#include "qtuimodule/common/start/MainWindow.h"
#include "qtuimodule/common/start/SplashScreen.h"
#include "qtuimodule/common/test/gui/GuiTest.h"
#include "sysinfo/CollectorSettings.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

// The start-up sequence with a collection whose management query fails: the page reports only
// the failure, the splash screen shows its box and closes, and the main window never appears.
TEST(StartUpWmiTest, FailedCollectionShowsTheBoxAndEndsTheStartUp)
{
    QtUI::ResourceHandler::instance()->loadDictionaries();
    QtUI::ResourceHandler::instance()->setPrivacyAccepted();
    guard::testing::FixtureTree machine;
    sysinfo::setCollectorSettings({machine.root() + "/missing", ""});

    QtUI::MainWindow window;
    // A spy counts only from its construction, so both are attached before the splash screen
    // exists.
    QSignalSpy wmiErrors(window.infoPage(), &QtUI::InfoPage::wmiError);
    QSignalSpy collected(window.infoPage(), &QtUI::InfoPage::dataCollected);
    QString boxTitle;
    QString boxText;
    guitest::withModalBox(
        [&](QWidget* box)
        {
            // Copied out here, because the box is closed long before the expectations read its
            // words.
            boxTitle = box->windowTitle();
            if (auto* message = qobject_cast<QMessageBox*>(box))
                boxText = message->text();
            guitest::grabWindow(box, "info_startup_wmi_error");
            box->findChild<QAbstractButton*>("acceptButton")->click();
        });
    auto* splash = new SplashScreen(&window);
    // A closed widget is only hidden by default; with this it is deleted, and the wait below
    // counts destroyed().
    splash->setAttribute(Qt::WA_DeleteOnClose);
    QSignalSpy splashGone(splash, &QObject::destroyed);
    splash->show();

    EXPECT_TRUE(guitest::waitUntil([&] { return splashGone.count() == 1; }));
    EXPECT_EQ(boxTitle, QtUI::Dictionary::lookup("WmiErrorTitle"));
    EXPECT_EQ(boxText, QtUI::Dictionary::lookup("WmiErrorBody"));
    EXPECT_EQ(wmiErrors.count(), 1);
    EXPECT_EQ(collected.count(), 0);
    EXPECT_FALSE(window.isVisible());

    // These settings outlive the case. The checks above are EXPECTs, which do not return, so a
    // failed one still gets here.
    sysinfo::setCollectorSettings({"/", qgetenv("DISPLAY").toStdString()});
    QSettings().remove("privacy");
}
