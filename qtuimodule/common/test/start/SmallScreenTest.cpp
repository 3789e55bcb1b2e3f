#include "qtuimodule/common/info/InfoPage.h"
#include "qtuimodule/common/info/InfoWidget.h"
#include "qtuimodule/common/services/ResourceHandler.h"
#include "qtuimodule/common/start/EULADialog.h"
#include "qtuimodule/common/start/MainWindow.h"
#include "qtuimodule/common/test/gui/GuiTest.h"
#include "qtuimodule/common/test/start/FittedWindow.h"
#include "qtuimodule/common/test/start/SettingsPanels.h"
#include "qtuimodule/common/widgets/ScrollWidget.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>

using fittedwindow::framedAt;
using fittedwindow::framedInside;
using fittedwindow::showFitted;
using QtUI::EULADialog;
using QtUI::MainWindow;

namespace
{

// The main window's size in a room of the size given: its full 1280 x 768, no wider than the room,
// 680 high in a room up to 800 high, and no higher than a room below that.
QSize mainWindowSizeIn(const QSize& room)
{
    const int height = room.height() < 680 ? room.height() : room.height() <= 800 ? 680 : 768;
    return QSize(std::min(1280, room.width()), height);
}

// Neither gap beside the window is larger than the other by more than the rounding of a half.
bool centredIn(const QRect& inner, const QRect& outer)
{
    const auto even = [](int before, int after) { return std::abs(before - after) <= 1; };
    return even(inner.left() - outer.left(), outer.right() - inner.right()) &&
           even(inner.top() - outer.top(), outer.bottom() - inner.bottom());
}

} // namespace

// The program on a 1024 x 600 screen under the window manager: the main window with its frame
// fits the screen, the information page's summary shows every text whole inside it, and its
// details give their keys the width they need within the keys' share of the row.
TEST(SmallScreenTest, TheWindowAndTheInformationPageFitA1024By600Screen)
{
    if (const std::string missing = guitest::noWindowManager(); !missing.empty())
        GTEST_SKIP() << missing;
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_EQ(screen->geometry().size(), QSize(1024, 600)) << "run on a display of its own of that size";
    QtUI::ResourceHandler::instance()->loadDictionaries();
    QtUI::ResourceHandler::instance()->setPrivacyAccepted();
    MainWindow window;
    QSignalSpy collected(window.infoPage(), &QtUI::InfoPage::dataCollected);
    window.infoPage()->startCollecting();
    ASSERT_TRUE(guitest::waitUntil([&] { return collected.count() == 1; }, 120000));
    ASSERT_NO_FATAL_FAILURE(showFitted(window));
    window.findChild<QPushButton*>("infoButton")->click();
    const QRect available = screen->availableGeometry();

    ASSERT_TRUE(guitest::waitUntil(
        [&]
        {
            const QList<InfoWidget*> shown = window.infoPage()->findChildren<InfoWidget*>();
            return !shown.isEmpty() &&
                   std::all_of(shown.begin(), shown.end(), [](QWidget* row) { return row->isVisible(); });
        },
        5000));
    // The line between titles and values stands at one place in every summary row, and every title
    // shows whole before it, wrapped between its words where the column is narrow.
    const auto expectTitlesInOneColumn = [&]
    {
        const QList<InfoWidget*> rows = window.infoPage()->findChildren<InfoWidget*>();
        const int lineX = rows.first()->findChild<QWidget*>("verticalLine")->mapToGlobal(QPoint(0, 0)).x();
        for (const InfoWidget* row : rows)
        {
            SCOPED_TRACE(row->getTitle().toStdString());
            const auto* title = row->findChild<QLabel*>("titleLabel");
            const int line = row->findChild<QWidget*>("verticalLine")->mapToGlobal(QPoint(0, 0)).x();
            EXPECT_EQ(line, lineX);
            const QRect text = title->fontMetrics().boundingRect(
                title->contentsRect(), int(title->alignment()) | Qt::TextWordWrap, title->text());
            EXPECT_TRUE(title->contentsRect().contains(text))
                << guitest::describe(text) << " in " << guitest::describe(title->contentsRect());
            EXPECT_GE(line - title->mapToGlobal(text.topRight()).x(), 8) << "a title touching its line";
        }
    };
    expectTitlesInOneColumn();
    // The user opens the OpenCL, then the OpenGL details: the summary is then half the page.
    for (const char* title : {"CL API", "3D API"})
    {
        SCOPED_TRACE(title);
        InfoWidget* api = nullptr;
        for (InfoWidget* row : window.infoPage()->findChildren<InfoWidget*>())
            if (row->getTitle() == title)
                api = row;
        ASSERT_NE(api, nullptr);
        auto* part = api->findChild<QWidget*>("infoPanel");
        QTest::mouseClick(api, Qt::LeftButton, Qt::NoModifier, part->mapTo(api, part->rect().center()));
        auto* details = window.infoPage()->findChild<ScrollWidget*>("systemInfoDetailsScrollWidget");
        ASSERT_TRUE(guitest::waitUntil(
            [&]
            {
                QCoreApplication::processEvents();
                if (details->count() == 0 || !details->isVisible())
                    return false;
                for (int i = 0; i < details->count(); ++i)
                    if (details->widgetAt(i)->width() != details->rowWidth())
                        return false;
                return true;
            },
            guitest::runTimeoutMs));
        const QRect page(window.infoPage()->mapToGlobal(QPoint(0, 0)), window.infoPage()->size());
        EXPECT_TRUE(available.contains(page));
        // Every summary text whole, inside the summary's half.
        auto* summary = window.infoPage()->findChild<ScrollWidget*>("systemInfoScrollWidget");
        const int summaryRight = summary->mapToGlobal(QPoint(summary->rowWidth(), 0)).x();
        for (InfoWidget* row : window.infoPage()->findChildren<InfoWidget*>())
        {
            for (const QLabel* label : row->findChildren<QLabel*>())
            {
                if (!label->isVisible())
                    continue;
                SCOPED_TRACE(label->text().toStdString());
                EXPECT_TRUE(guitest::showsWholeText(label)) << "a text cut at " << label->width() << " px";
                EXPECT_LE(label->mapToGlobal(QPoint(label->width(), 0)).x(), summaryRight);
            }
        }
        // The key column is as wide as the widest key needs, or two fifths of the row where that
        // is less; every detail value lies inside its row beside the scroll bar. A key or a value's
        // name wider than its column breaks after its underscores only.
        const int detailsRight = details->mapToGlobal(QPoint(details->rowWidth(), 0)).x();
        const QRegularExpression brokenInsideAPiece(QStringLiteral("[^_]\\x{200B}"));
        int widestKey = 0;
        for (int i = 0; i < details->count(); ++i)
        {
            const auto* key = details->widgetAt(i)->findChild<QLabel*>("keyLabel");
            widestKey = std::max(
                widestKey, key->fontMetrics().horizontalAdvance(QString(key->text()).remove(QChar(0x200B))) +
                               2 * key->margin());
        }
        const int keyColumn = std::min(widestKey, details->rowWidth() * 2 / 5) - 2;
        for (int i = 0; i < details->count(); ++i)
        {
            const auto* key = details->widgetAt(i)->findChild<QLabel*>("keyLabel");
            const auto* value = details->widgetAt(i)->findChild<QLabel*>("valueLabel");
            SCOPED_TRACE(key->text().toStdString());
            EXPECT_GE(key->width(), keyColumn) << "of a row of " << details->rowWidth() << " px";
            EXPECT_LE(value->mapToGlobal(QPoint(value->width(), 0)).x(), detailsRight);
            for (const QString& name : value->text().split(QLatin1Char(' ')))
                EXPECT_FALSE(name.contains(brokenInsideAPiece))
                    << QString(name).remove(QChar(0x200B)).toStdString() << " broken in a value column of "
                    << value->width() << " px";
            EXPECT_FALSE(key->text().contains(brokenInsideAPiece)) << key->text().toStdString();
        }
        expectTitlesInOneColumn();
        guitest::grabWindow(&window,
                            QString("small_screen_info_page_%1").arg(title[0] == 'C' ? "opencl" : "opengl"));
    }
    QSettings().remove("privacy");
}

// The settings page on the 1024 x 600 screen: with each of its panels every control is whole
// inside the window, its columns scrolling where they are taller than the window.
TEST(SmallScreenTest, EverySettingsControlIsWholeOnA1024By600Screen)
{
    if (const std::string missing = guitest::noWindowManager(); !missing.empty())
        GTEST_SKIP() << missing;
    ASSERT_EQ(QGuiApplication::primaryScreen()->geometry().size(), QSize(1024, 600))
        << "run on a display of its own of that size";
    QtUI::ResourceHandler::instance()->loadDictionaries();
    MainWindow window;
    ASSERT_NO_FATAL_FAILURE(showFitted(window));
    forEachSettingsPanel(window,
                         [&](const char* panel)
                         {
                             guitest::grabWindow(&window, QString("small_screen_settings_%1").arg(panel));
                             guitest::expectEveryControlWhole(&window, window.optionsPage());
                         });
}

// On a screen of any size, with a panel the window manager keeps or without: the main window, with
// the frame the manager draws around it, lies inside the screen's usable area, centred in it, as
// large as its full size allows there. Its room is the usable area less the frame.
TEST(SmallScreenTest, TheMainWindowLiesCentredInTheUsableArea)
{
    if (const std::string missing = guitest::noWindowManager(); !missing.empty())
        GTEST_SKIP() << missing;
    QtUI::ResourceHandler::instance()->loadDictionaries();
    MainWindow window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, guitest::windowWaitMs));
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    const auto fitted = [&]
    {
        const QRect frame = guitest::frameOnScreen(&window);
        const QSize room = available.size() - (frame.size() - window.size());
        return framedInside(window) && centredIn(frame, available) && window.size() == mainWindowSizeIn(room);
    };
    EXPECT_TRUE(guitest::waitUntil(fitted, guitest::runTimeoutMs)) << framedAt(window);
    guitest::grabScreen(QStringLiteral("main_window_in_the_usable_area"));
}

// The licence window shows at start with no window of the program beside it: with its frame, the
// title bar by which the user moves it included, it lies inside the screen's usable area.
TEST(SmallScreenTest, TheLicenceWindowLiesInsideTheUsableArea)
{
    if (const std::string missing = guitest::noWindowManager(); !missing.empty())
        GTEST_SKIP() << missing;
    QtUI::ResourceHandler::instance()->loadDictionaries();
    const std::unique_ptr<EULADialog> dialog(
        EULADialog::createLicenseDialog(nullptr, false, Qt::WindowFlags()));
    bool inside = false;
    std::string where;
    QTimer::singleShot(0, dialog.get(),
                       [&]
                       {
                           inside = guitest::waitUntil([&] { return framedInside(*dialog); },
                                                       guitest::runTimeoutMs);
                           where = framedAt(*dialog);
                           guitest::grabScreen(QStringLiteral("licence_window_in_the_usable_area"));
                           dialog->reject();
                       });
    guitest::untilTheProgramEnds("the licence dialog's event loop", [&dialog] { return dialog->exec(); });
    EXPECT_TRUE(inside) << where;
}
