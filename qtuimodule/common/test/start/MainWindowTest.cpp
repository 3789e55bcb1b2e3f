#include "qtuimodule/common/start/MainWindow.h"

#include "qtuimodule/common/home/HomePage.h"
#include "qtuimodule/common/options/OptionsPage.h"
#include "qtuimodule/common/results/ResultsPage.h"
#include "qtuimodule/common/services/ResourceHandler.h"
#include "qtuimodule/common/test/gui/GuiTest.h"
#include "qtuimodule/common/test/start/SettingsPanels.h"

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>

namespace
{

using QtUI::MainWindow;

class MainWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window = std::make_unique<MainWindow>();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get(), guitest::windowWaitMs));
    }

    QPushButton* button(const char* name) const
    {
        return window->findChild<QPushButton*>(QLatin1String(name));
    }

    // The button's page is the one shown, the others are hidden.
    void expectShown(const char* buttonName, QWidget* page) const
    {
        EXPECT_EQ(window->currentPage(), page) << buttonName;
        EXPECT_TRUE(page->isVisible()) << buttonName;
        for (const char* name :
             {"homeButton", "resultsButton", "compareButton", "infoButton", "settingsButton"})
            EXPECT_EQ(button(name)->isChecked(), std::string(name) == buttonName)
                << buttonName << " " << name;
        const std::vector<QWidget*> pages = {window->homePage(), window->resultsPage(),
                                             window->optionsPage()};
        for (QWidget* other : pages)
        {
            if (other != page)
            {
                EXPECT_FALSE(other->isVisible()) << buttonName;
            }
        }
    }

    // The window lies, with the frame the window manager draws, centred in the screen's usable
    // area, where the program places it once framed, and the program knows where it lies.
    bool placedToStay() const
    {
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        const QRect frame = guitest::frameOnScreen(window.get());
        return frame != window->geometry() && guitest::windowOnScreen(window.get()) == window->geometry() &&
               std::abs((frame.left() - area.left()) - (area.right() - frame.right())) <= 1 &&
               std::abs((frame.top() - area.top()) - (area.bottom() - frame.bottom())) <= 1;
    }

    std::unique_ptr<MainWindow> window;
};

TEST_F(MainWindowTest, MenuButtonsSwapThePagesAndTheCheckedOneChangesNothing)
{
    expectShown("homeButton", window->homePage());
    const struct
    {
        const char* button;
        QWidget* page;
    } steps[] = {
        {"resultsButton", window->resultsPage()},  {"resultsButton", window->resultsPage()},
        {"settingsButton", window->optionsPage()}, {"homeButton", window->homePage()},
        {"homeButton", window->homePage()},
    };
    for (const auto& step : steps)
    {
        QTest::mouseClick(button(step.button), Qt::LeftButton);
        expectShown(step.button, step.page);
    }
    QTest::mouseClick(button("settingsButton"), Qt::LeftButton);
    guitest::grabWindow(window.get(), QStringLiteral("main_window_settings"));
    QTest::mouseClick(button("homeButton"), Qt::LeftButton);
    guitest::grabWindow(window.get(), QStringLiteral("main_window_home"));
}

TEST_F(MainWindowTest, DisablingTheMenuButtonsTouchesOnlyResultsAndCompare)
{
    window->setMenuButtonsEnabled(false);
    for (const char* name : {"homeButton", "infoButton", "settingsButton"})
        EXPECT_TRUE(button(name)->isEnabled()) << name;
    for (const char* name : {"resultsButton", "compareButton"})
        EXPECT_FALSE(button(name)->isEnabled()) << name;
    window->setMenuButtonsEnabled(true);
    EXPECT_TRUE(button("compareButton")->isEnabled());
}

TEST_F(MainWindowTest, EscapeAsksBeforeClosingAndNoKeepsTheWindow)
{
    QString title;
    QString body;
    guitest::withModalBox(
        [&](QWidget* modal)
        {
            auto* box = qobject_cast<QMessageBox*>(modal);
            ASSERT_TRUE(box);
            title = box->windowTitle();
            body = box->text();
            QTest::mouseClick(box->findChild<QPushButton*>(QStringLiteral("rejectButton")), Qt::LeftButton);
        });
    QTest::keyClick(window.get(), Qt::Key_Escape);
    EXPECT_EQ(title, QStringLiteral("Close"));
    EXPECT_EQ(body, QStringLiteral("Are you sure?"));
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->benchmarkPage());
}

// A window manager's menu closed with Escape takes the key's press and lets its release go to the
// window with the focus: on the results page the release asks nothing. Escape pressed in the
// window asks (above).
TEST_F(MainWindowTest, AnEscapeWhosePressWentElsewhereAsksNothing)
{
    QTest::mouseClick(button("resultsButton"), Qt::LeftButton);
    ASSERT_EQ(window->currentPage(), window->resultsPage());
    // Whatever box the key opens is answered "No", so that the window stays to be looked at.
    int asked = 0;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout,
                     [&]
                     {
                         if (auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                         {
                             ++asked;
                             box->reject();
                         }
                     });
    answer.start(20);
    const guitest::KeyReleases releases(Qt::Key_Escape);
    ASSERT_TRUE(guitest::releaseWithoutPress(window.get(), Qt::Key_Escape));
    ASSERT_TRUE(guitest::waitUntil([&] { return releases.count() > 0; }, guitest::windowWaitMs))
        << "the release reached the program";
    EXPECT_EQ(asked, 0);
    EXPECT_TRUE(window->isVisible());
}

// On the 1920 x 1080 virtual display the window keeps its full size and lies, with the frame the
// window manager draws, centred in the screen's usable area.
TEST_F(MainWindowTest, AScreenAbove1280By800OnlyCentresTheWindow)
{
    if (const std::string missing = guitest::noWindowManager(); !missing.empty())
        GTEST_SKIP() << missing;
    window->onScreenResized(0);
    EXPECT_TRUE(guitest::waitUntil([&] { return placedToStay(); }, guitest::windowWaitMs))
        << guitest::describe(guitest::frameOnScreen(window.get())) << " in "
        << guitest::describe(QGuiApplication::primaryScreen()->availableGeometry());
    EXPECT_EQ(window->size(), QSize(1280, 768));
}

// At its full 1280 x 768 the settings page shows every panel as it always has: whole, with no
// scroll bar. The window manager and the program may still frame, size and place the window after
// it shows, on a loaded machine late: each look waits until the window lies where it stays, at its
// full size, and its layout has settled.
TEST_F(MainWindowTest, AtFullSizeTheSettingsPanelsNeedNoScrolling)
{
    if (const std::string missing = guitest::noWindowManager(); !missing.empty())
        GTEST_SKIP() << missing;
    QtUI::ResourceHandler::instance()->loadDictionaries();
    window->optionsPage()->localize();
    const auto areas = [&] { return window->optionsPage()->findChildren<QScrollArea*>(); };
    const auto noScrollBar = [&]
    {
        for (const QScrollArea* area : areas())
            if (area->verticalScrollBar()->isVisible())
                return false;
        return true;
    };
    const auto settledAtFullSize = [&]
    {
        return window->size() == QSize(1280, 768) && placedToStay() &&
               guitest::scrollBarsSettled(window->optionsPage()) && noScrollBar();
    };
    forEachSettingsPanel(*window,
                         [&](const char* panel)
                         {
                             EXPECT_TRUE(guitest::waitUntil(settledAtFullSize, guitest::windowWaitMs))
                                 << guitest::describe(window->geometry());
                             guitest::grabWindow(window.get(), QString("settings_%1").arg(panel));
                             EXPECT_EQ(window->size(), QSize(1280, 768));
                             for (const QScrollArea* area : areas())
                             {
                                 EXPECT_FALSE(area->verticalScrollBar()->isVisible())
                                     << area->objectName().toStdString();
                             }
                             guitest::expectEveryControlWhole(window.get(), window->optionsPage());
                         });
}

} // namespace
