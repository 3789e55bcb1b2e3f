/*
 * Runs the info page against this machine, made-up power supply trees and a local server process,
 * and checks its signals, summary rows and detail panel. A collection ends in the page's store;
 * the page builds its rows from the store and reports through signals, and a server answer is
 * merged into the store and leads to another build. Cases either run the collection or write store
 * keys by hand and call onDataCollected(). The fixture records the signals from the start and
 * resets the consent and the collector settings, which outlive a case.
 */
#include "qtuimodule/common/info/InfoPage.h"

#include "platform/guard/testing/FixtureTree.h"
#include "platform/server/testing/ServerProcess.h"
#include "qtuimodule/common/home/DeviceWidget.h"
#include "qtuimodule/common/home/HomePage.h"
#include "qtuimodule/common/info/InfoDetailWidget.h"
#include "qtuimodule/common/info/InfoSummary.h"
#include "qtuimodule/common/info/InfoWidget.h"
#include "qtuimodule/common/services/Dictionary.h"
#include "qtuimodule/common/services/NetworkManager.h"
#include "qtuimodule/common/services/ResourceHandler.h"
#include "qtuimodule/common/test/gui/GuiTest.h"
#include "qtuimodule/common/widgets/ScrollWidget.h"
#include "sysinfo/CollectorSettings.h"
#include "sysinfo/Keys.h"

#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>
#include <map>
#include <memory>

using guard::testing::FixtureTree;
using QtUI::InfoPage;

namespace
{

// Upper limit for a wait on the collection, in milliseconds: two minutes.
constexpr int kCollectWaitMs = 120000;

// Every signal of the page, in the order it arrived.
class PageSignals
{
public:
    // The connections name no receiver object, so they last as long as the page. Since the lambdas
    // use this, the recorder must still exist whenever the page emits.
    explicit PageSignals(InfoPage& page)
    {
        QObject::connect(&page, &InfoPage::sendLocalSystemInfo,
                         [this](const std::string& json)
                         {
                             events << "systemInfo";
                             systemInfo = json;
                         });
        QObject::connect(&page, &InfoPage::sendDeviceName,
                         [this](const std::string& name)
                         {
                             events << "deviceName";
                             deviceName = name;
                         });
        QObject::connect(&page, &InfoPage::sendMaxGL,
                         [this](int major, int minor)
                         { events << QString("maxGL %1.%2").arg(major).arg(minor); });
        QObject::connect(&page, &InfoPage::dataCollected, [this] { events << "dataCollected"; });
        QObject::connect(&page, &InfoPage::wmiError, [this] { events << "wmiError"; });
        QObject::connect(&page, &InfoPage::sendUpdatedConfigs,
                         [this](const std::vector<ConfigInfo>& configs)
                         {
                             events << "updatedConfigs";
                             updatedConfigs = configs;
                         });
    }

    // Signals with numbers carry them in their entry, e.g. "maxGL 4.5". QStringList::contains()
    // compares whole entries, so a search for "maxGL" alone finds nothing. The fields below hold
    // the data of the latest signal of their kind.
    QStringList events;
    std::string systemInfo;
    std::string deviceName;
    std::vector<ConfigInfo> updatedConfigs;
};

// Writes both supplies anew, so a later call on the same tree changes the state a page reads.
// Capacity 55, mains false and "Discharging" give AC online 0 and BAT0 capacity 55.
void writeBattery(const FixtureTree& machine, int capacity, bool mains, const char* status)
{
    machine.addPowerSupply("AC", "Mains", {{"online", mains ? "1" : "0"}});
    machine.addPowerSupply("BAT0", "Battery", {{"status", status}, {"capacity", std::to_string(capacity)}});
}

// The page in a window of the display's size, collecting from this machine unless a case
// points the collector elsewhere.
class InfoPageTest : public ::testing::Test
{
protected:
    // Consent is given here because without it the page reports an empty description. The recorder
    // comes after the page but before any collection, so it misses no signal.
    void SetUp() override
    {
        resourceHandler()->loadDictionaries();
        resourceHandler()->setPrivacyAccepted();
        window.resize(1280, 720);
        page = new InfoPage(&window);
        page->resize(window.size());
        log = std::make_unique<PageSignals>(*page);
    }

    // The collector settings belong to the process and the consent to stored settings; left as a
    // case set them, they would reach the next case.
    void TearDown() override
    {
        sysinfo::setCollectorSettings(machineSettings());
        QSettings().remove("privacy");
    }

    static QtUI::ResourceHandler* resourceHandler() { return QtUI::ResourceHandler::instance(); }

    static sysinfo::CollectorSettings machineSettings()
    {
        sysinfo::CollectorSettings settings;
        settings.displayName = qgetenv("DISPLAY").toStdString();
        return settings;
    }

    void show()
    {
        // ASSERT_TRUE returns from the helper alone: after a failure here the calling case still
        // runs on, and so it does with collect() and waitForRows().
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, guitest::windowWaitMs));
    }

    // Starts the collection and waits until the page reported, and its thread is gone.
    void collect(const char* lastSignal = "dataCollected")
    {
        // lastSignal must be one that the collection ends with: after a failed one dataCollected
        // does not come. An entry already in the log ends the first wait at once.
        page->startCollecting();
        // The page owns the thread, so it can be found as a child. QPointer turns null once the
        // thread object is deleted, which the second wait looks for; a plain pointer would not
        // tell.
        QPointer<QThread> thread = page->findChild<QThread*>();
        ASSERT_TRUE(guitest::waitUntil([&] { return log->events.contains(lastSignal); }, kCollectWaitMs))
            << log->events.join(", ").toStdString();
        ASSERT_TRUE(guitest::waitUntil([&] { return thread.isNull(); }, kCollectWaitMs));
    }

    // The summary rows, top to bottom.
    std::vector<InfoWidget*> rows() const
    {
        std::vector<InfoWidget*> found;
        auto* list = page->findChild<ScrollWidget*>("systemInfoScrollWidget");
        for (int i = 0; i < list->count(); ++i)
            found.push_back(qobject_cast<InfoWidget*>(list->widgetAt(i)));
        return found;
    }

    QStringList titles() const
    {
        QStringList list;
        for (InfoWidget* row : rows())
            list << row->getTitle();
        return list;
    }

    // The first row of that title, or nullptr. The pointer holds until the page rebuilds its rows,
    // so it must be fetched again after a server answer.
    InfoWidget* row(const QString& title) const
    {
        for (InfoWidget* candidate : rows())
            if (candidate->getTitle() == title)
                return candidate;
        return nullptr;
    }

    QWidget* detailPanel() const { return page->findChild<QWidget*>("detailPanel"); }
    QString detailTitle() const { return page->findChild<QLabel*>("detailTitleLabel")->text(); }

    // Key and value texts of the detail panel, top to bottom.
    std::vector<std::pair<QString, QString>> details() const
    {
        auto* list = page->findChild<ScrollWidget*>("systemInfoDetailsScrollWidget");
        std::vector<std::pair<QString, QString>> texts;
        for (int i = 0; i < list->count(); ++i)
            if (QWidget* detail = list->widgetAt(i))
                texts.emplace_back(shownText(detail->findChild<QLabel*>("keyLabel")),
                                   shownText(detail->findChild<QLabel*>("valueLabel")));
        return texts;
    }

    // The box a label's text takes, wrapped in the label's width.
    static QRect wrappedText(const QLabel* label)
    {
        // The margin is taken off on both sides: a contents width of 300 with a margin of 4 leaves
        // 292. The height of 1 << 20 px only has to exceed what the text can need.
        const int room = label->contentsRect().width() - 2 * label->margin();
        return label->fontMetrics().boundingRect(QRect(0, 0, room, 1 << 20), Qt::TextWordWrap, label->text());
    }

    // A label's text as a reader sees it: without the places where a long name may break.
    static QString shownText(const QLabel* label) { return label->text().remove(QChar(0x200B)); }

    // Sends the click to the row itself, at the centre of the part in row coordinates. Events
    // still queued are handled before the caller looks at the panel.
    static void clickPart(InfoWidget* target, const char* part)
    {
        auto* child = target->findChild<QWidget*>(part);
        QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier,
                          child->mapTo(target, child->rect().center()));
        QCoreApplication::processEvents();
    }

    // Rows join the list on the next turn of the event loop.
    void waitForRows()
    {
        ASSERT_TRUE(guitest::waitUntil(
            [&]
            {
                const std::vector<InfoWidget*> shown = rows();
                // all_of() is true for an empty range, so an empty list has to be ruled out first.
                return !shown.empty() && std::all_of(shown.begin(), shown.end(),
                                                     [](InfoWidget* row) { return row->isVisible(); });
            },
            5000));
    }

    void grab(const QString& name)
    {
        waitForRows();
        guitest::grabWindow(&window, name);
    }

    QTimer* batteryTimer() const { return page->findChild<QTimer*>("batteryTimer"); }

    // The window owns the page as its child; a case that deletes the page must clear the pointer
    // as well, while the window drops its child by itself.
    QWidget window;
    InfoPage* page = nullptr;
    std::unique_ptr<PageSignals> log;
};

} // namespace

TEST_F(InfoPageTest, StartUpCollectionShowsThisMachineAndReportsInOrder)
{
    show();
    collect();
    waitForRows();
    const sysinfo::Store& store = page->store();
    const std::string version = store.getString(sysinfo::keys::API_GL_FEATURES_GL_VERSION);
    // Guards the reads of version[0] and version[2] below, which take one digit on each side of
    // the dot: "4.5 ..." becomes "maxGL 4.5".
    ASSERT_GE(version.size(), 3u);
    EXPECT_NE(store.getString(sysinfo::keys::API_GL_FEATURES_GL_RENDERER).find("llvmpipe"),
              std::string::npos);
    const QString maxGL = QString("maxGL %1.%2").arg(version[0]).arg(version[2]);
    // Comparing the whole list fixes the order and also rules out repeats and further signals such
    // as updatedConfigs.
    EXPECT_EQ(log->events, QStringList({"systemInfo", "deviceName", maxGL, "dataCollected"}));
    EXPECT_EQ(log->systemInfo, store.toJson(true));
    EXPECT_EQ(log->deviceName, store.getString("device/name"));

    for (const char* title : {"Device", "OS", "CPU", "CL API", "3D API", "Memory", "Storage"})
        EXPECT_TRUE(titles().contains(title)) << title << " in " << titles().join(", ").toStdString();
    InfoWidget* cl = row("CL API");
    ASSERT_NE(cl, nullptr);
    EXPECT_EQ(cl->getMajor().toStdString(), store.getString("api/cl/platforms/0/devices/0/name"));
    EXPECT_EQ(cl->getMinor(), "Portable Computing Language");
    EXPECT_TRUE(cl->findChild<QLabel*>("openArrowLabel")->isVisible());
    EXPECT_FALSE(row("CPU")->findChild<QLabel*>("openArrowLabel")->isVisible());
    EXPECT_EQ(page->findChild<QLabel*>("sectionTitleLabel")->text(), "Info");
    EXPECT_EQ(page->findChild<QLabel*>("detailTitleLabel")->text(), "OpenCL Information");

    // The application's own keys travel with the description.
    EXPECT_EQ(store.getString("appinfo/benchmark_id"), "corva20");
    EXPECT_EQ(store.getString("appinfo/packagename"), "example.corvanewin");
    EXPECT_EQ(store.getString("appinfo/installername"), "com.microsoft.windowsstore");
    EXPECT_TRUE(store.has("appinfo/locale"));
    EXPECT_EQ(store.getInt("api/cl/configuration_count"), 0);
    EXPECT_TRUE(store.keysWithPrefix("api/cl/configurations/").atEnd());

    grab("info_page");
}

TEST_F(InfoPageTest, ApiRowsOpenAndCloseTheirDetails)
{
    show();
    collect();
    waitForRows();
    InfoWidget* cl = row("CL API");
    InfoWidget* gl = row("3D API");
    InfoWidget* cpu = row("CPU");
    ASSERT_TRUE(cl && gl && cpu);
    EXPECT_FALSE(detailPanel()->isVisible());

    // The icon half and rows without arrow do nothing.
    clickPart(cl, "iconPanel");
    clickPart(cpu, "infoPanel");
    EXPECT_FALSE(detailPanel()->isVisible());

    clickPart(cl, "infoPanel");
    ASSERT_TRUE(detailPanel()->isVisible());
    // The builder returns sections of groups; the panel is to show just the group titled like the
    // row, its entries flat and in the builder's order.
    std::vector<std::pair<QString, QString>> expected;
    for (const InfoDetailSection& section : buildOpenCLDetails(page->store()))
        for (const InfoDetailGroup& group : section.groups)
            if (QString::fromStdString(group.title) == cl->getMajor())
                for (const auto& entry : group.entries)
                    expected.emplace_back(QString::fromStdString(entry.first),
                                          QString::fromStdString(entry.second));
    // Two empty lists would compare equal, so the expected one must have entries first.
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(details(), expected);
    EXPECT_EQ(detailTitle(), "OpenCL Information");
    grab("info_page_opencl_details");

    clickPart(cl, "infoPanel");
    EXPECT_FALSE(detailPanel()->isVisible());
    clickPart(cl, "infoPanel");
    EXPECT_TRUE(detailPanel()->isVisible());

    // Another row refills the open panel: the OpenGL values in key order.
    clickPart(gl, "infoPanel");
    EXPECT_TRUE(detailPanel()->isVisible());
    std::vector<std::pair<QString, QString>> glValues;
    for (const auto& entry : buildOpenGLFeatureList(page->store()))
        glValues.emplace_back(QString::fromStdString(entry.first), QString::fromStdString(entry.second));
    EXPECT_EQ(details(), glValues);
    ASSERT_GE(details().size(), 2u);
    EXPECT_LT(details()[0].first, details()[1].first);
    // The title names the OpenGL rows it is over.
    EXPECT_EQ(detailTitle(), "OpenGL Information");
    grab("info_page_opengl_details");

    // Close keeps the row, so the same row brings the same list back.
    page->findChild<QPushButton*>("detailCloseButton")->click();
    EXPECT_FALSE(detailPanel()->isVisible());
    clickPart(gl, "infoPanel");
    EXPECT_TRUE(detailPanel()->isVisible());
    EXPECT_EQ(details(), glValues);
    EXPECT_EQ(detailTitle(), "OpenGL Information");
    // The title starts as the OpenCL one, so setting the texts again must keep to the row last
    // opened instead of going back to that.
    page->localize();
    EXPECT_EQ(detailTitle(), "OpenGL Information");
    clickPart(cl, "infoPanel");
    EXPECT_EQ(detailTitle(), "OpenCL Information");
}

TEST_F(InfoPageTest, AnotherRowsDetailsStartAtTheirTopWithTheKeyColumnOfOneWidth)
{
    show();
    collect();
    waitForRows();
    InfoWidget* cl = row("CL API");
    InfoWidget* gl = row("3D API");
    ASSERT_TRUE(cl && gl);
    auto* list = page->findChild<ScrollWidget*>("systemInfoDetailsScrollWidget");
    QScrollArea* area = list->findChild<QScrollArea*>();
    QScrollBar* bar = area->verticalScrollBar();
    // Laid out: the content as high as the rows, the scroll range set for them.
    const auto laidOut = [&]
    {
        QCoreApplication::processEvents();
        // The bar's range is content minus viewport: 900 px of rows in a 400 px viewport need a
        // maximum of 500. One turn of the event loop need not be enough for that, so the condition
        // is polled.
        const int needed = list->contentHeight();
        return list->count() > 0 && area->widget()->height() >= needed &&
               bar->maximum() >= needed - area->viewport()->height();
    };

    // The OpenCL details read down to their end.
    clickPart(cl, "infoPanel");
    ASSERT_TRUE(guitest::waitUntil(laidOut));
    // Moves away from the top, so the later check for 0 can fail if the position is carried over;
    // the assertion after it makes sure there was something to scroll.
    bar->setValue(bar->maximum());
    ASSERT_GT(bar->value(), 0);

    clickPart(gl, "infoPanel");
    ASSERT_TRUE(guitest::waitUntil(laidOut));
    // A list short enough to fit would read 0 in any case and prove nothing.
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), 0);
    const auto keyLabels = [&]
    {
        std::vector<QLabel*> labels;
        for (int i = 0; i < list->count(); ++i)
            labels.push_back(list->widgetAt(i)->findChild<QLabel*>("keyLabel"));
        return labels;
    };

    // The extension list's row keeps the key column of the rows above it; no row cuts a key,
    // and every row fits the panel, its values wrapped in what the keys leave.
    bool extensions = false;
    const int keyWidth = keyLabels().front()->width();
    for (QLabel* key : keyLabels())
    {
        SCOPED_TRACE(key->text().toStdString());
        extensions = extensions || shownText(key) == "GL_EXTENSIONS";
        EXPECT_EQ(key->width(), keyWidth);
        EXPECT_GE(key->width(), key->minimumSizeHint().width());
        auto* value = key->parentWidget()->findChild<QLabel*>("valueLabel");
        // Maps the value's right edge into the list, where rowWidth() is the limit.
        EXPECT_LE(value->mapTo(list, QPoint(value->width(), 0)).x(), list->rowWidth());
    }
    EXPECT_TRUE(extensions);
    guitest::grabWidget(&window, "info_page_opengl_details_top");
}

// In every window width the screen fitting allows, each OpenGL extension name is drawn whole
// inside its column: wrapped between names, and broken inside a name only where it cannot fit.
TEST_F(InfoPageTest, EveryExtensionNameShowsWholeInEveryWindowWidth)
{
    show();
    collect();
    waitForRows();
    InfoWidget* gl = row("3D API");
    ASSERT_NE(gl, nullptr);
    clickPart(gl, "infoPanel");
    auto* list = page->findChild<ScrollWidget*>("systemInfoDetailsScrollWidget");
    // The values as the store gives them, by key. operator[] yields an empty text for an unknown
    // key, so a shown value under a key the builder does not have fails the comparison.
    std::map<QString, QString> values;
    for (const auto& entry : buildOpenGLFeatureList(page->store()))
        values[QString::fromStdString(entry.first)] = QString::fromStdString(entry.second);
    ASSERT_FALSE(values["GL_EXTENSIONS"].isEmpty());
    for (const int width : {1024, 1280, 1920})
    {
        window.resize(width, 720);
        page->resize(window.size());
        // Laid out: the panel half the window, every row as wide as the list and every value as
        // high as its text wrapped in its width (a value broken anew grows on a later turn).
        const auto laidOut = [&]
        {
            QCoreApplication::processEvents();
            // One pixel of play for the halving; at 1024 the panel is to be 512 wide.
            if (std::abs(detailPanel()->width() - width / 2) > 1)
                return false;
            for (int i = 0; i < list->count(); ++i)
            {
                const auto* value = list->widgetAt(i)->findChild<QLabel*>("valueLabel");
                if (list->widgetAt(i)->width() != list->rowWidth() ||
                    value->height() < wrappedText(value).height())
                    return false;
            }
            return true;
        };
        ASSERT_TRUE(guitest::waitUntil(laidOut)) << width;
        for (int i = 0; i < list->count(); ++i)
        {
            const QString key = shownText(list->widgetAt(i)->findChild<QLabel*>("keyLabel"));
            const auto* value = list->widgetAt(i)->findChild<QLabel*>("valueLabel");
            SCOPED_TRACE(QString("%1 at %2 px").arg(key).arg(width).toStdString());
            // The stored value "-1" shows as "N/A"; the break marks are taken out of the label's
            // text before the comparison.
            EXPECT_EQ(shownText(value), values[key] == "-1" ? "N/A" : values[key]);
            const QRect needed = wrappedText(value);
            // A single word too wide for the column would make the box wider than the label's
            // room; too little height would cut off lines.
            EXPECT_LE(needed.width(), value->contentsRect().width() - 2 * value->margin());
            EXPECT_GE(value->height(), needed.height());
        }
    }
    window.resize(1280, 720);
    page->resize(window.size());
    guitest::grabWidget(&window, "info_page_opengl_extensions");
}

// The first opening of a session: the panel lays out while it shows, and its columns follow it.
// In a 1280 x 768 window no extension name breaks inside itself or runs under the scroll bar.
TEST_F(InfoPageTest, OpenGLDetailsOpenedFirstShowEveryExtensionNameWhole)
{
    window.resize(1280, 768);
    page->resize(window.size());
    show();
    collect();
    waitForRows();
    InfoWidget* gl = row("3D API");
    ASSERT_NE(gl, nullptr);
    // The case is about a panel not laid out before, so no earlier click may have opened it.
    ASSERT_TRUE(detailPanel()->isHidden()) << "no details opened before";
    clickPart(gl, "infoPanel");
    auto* list = page->findChild<ScrollWidget*>("systemInfoDetailsScrollWidget");
    const auto laidOut = [&]
    {
        QCoreApplication::processEvents();
        // 640 is half the window's 1280 px. An empty list must not pass as laid out, since the
        // loop below would then find nothing wrong.
        if (list->count() == 0 || std::abs(detailPanel()->width() - 640) > 1)
            return false;
        for (int i = 0; i < list->count(); ++i)
            if (list->widgetAt(i)->width() != list->rowWidth())
                return false;
        return true;
    };
    ASSERT_TRUE(guitest::waitUntil(laidOut));
    bool extensions = false;
    for (int i = 0; i < list->count(); ++i)
    {
        const auto* key = list->widgetAt(i)->findChild<QLabel*>("keyLabel");
        const auto* value = list->widgetAt(i)->findChild<QLabel*>("valueLabel");
        SCOPED_TRACE(shownText(key).toStdString());
        extensions = extensions || shownText(key) == "GL_EXTENSIONS";
        // The keys take at most two fifths of the row; the values the rest, beside the scroll bar.
        EXPECT_LE(key->width(), list->rowWidth() * 2 / 5);
        EXPECT_LE(value->mapTo(list, QPoint(value->width(), 0)).x(), list->rowWidth());
        // A name broken inside itself carries U+200B, the zero-width space, in the label's text;
        // none may be there at this width.
        EXPECT_FALSE(value->text().contains(QChar(0x200B)))
            << "a name broken beside a key column of " << key->width() << " px, value column "
            << value->width() << " px";
    }
    EXPECT_TRUE(extensions);
    guitest::grabWidget(&window, "info_page_opengl_details_first_opening");
}

TEST_F(InfoPageTest, WithoutConsentTheServerGetsNothingButThePageShowsEverything)
{
    QSettings().remove("privacy");
    ASSERT_FALSE(resourceHandler()->isPrivacyAccepted());
    show();
    collect();
    // The description is still sent, but as an empty object; the rows come from the store, which
    // is filled either way.
    EXPECT_EQ(log->systemInfo, "{}");
    EXPECT_FALSE(log->events.contains("deviceName"));
    EXPECT_EQ(log->events.first(), "systemInfo");
    EXPECT_EQ(log->events.last(), "dataCollected");
    for (const char* title : {"Device", "OS", "CPU", "CL API", "3D API", "Memory", "Storage"})
        EXPECT_TRUE(titles().contains(title)) << title;
}

TEST_F(InfoPageTest, DetailValueMinusOneShowsAsNotAvailable)
{
    // No collection runs: the store is filled by hand and onDataCollected() called as if one had
    // ended. The store then has nothing else for this row, so the whole list can be given.
    page->store().setString("api/gl/features/GL_MAX_SAMPLES", "-1");
    page->store().setString("api/gl/features/GL_VERSION", "3.3 Mesa");
    page->onDataCollected();
    show();
    clickPart(row("3D API"), "infoPanel");
    EXPECT_EQ(details(), (std::vector<std::pair<QString, QString>>{{"GL_MAX_SAMPLES", "N/A"},
                                                                   {"GL_VERSION", "3.3 Mesa"}}));
}

TEST_F(InfoPageTest, OpenGLVersionTextGivesTheHighestVersionOrNothing)
{
    // The expectations fit one digit read at index 0 and one at index 2. "4" has no third
    // character, and "10.1" and "2.x" have no digit there, so the minor is 0. A text that is empty
    // or starts with 0 or a letter gives no event.
    const struct
    {
        const char* version;
        const char* event;
    } cases[] = {{"4.5.0 NVIDIA", "maxGL 4.5"},
                 {"3.3", "maxGL 3.3"},
                 {"4", "maxGL 4.0"},
                 {"10.1", "maxGL 1.0"},
                 {"", nullptr},
                 {"x.1", nullptr},
                 {"0.9", nullptr},
                 {"2.x", "maxGL 2.0"}};
    for (const auto& c : cases)
    {
        log->events.clear();
        page->store().setString("api/gl/features/GL_VERSION", c.version);
        page->onDataCollected();
        QStringList expected = {"systemInfo", "deviceName", "dataCollected"};
        if (c.event)
            expected.insert(2, c.event);
        EXPECT_EQ(log->events, expected) << c.version;
    }
}

TEST_F(InfoPageTest, DeviceNameFallsBackToRendererAndFirstProcessor)
{
    page->store().setString("api/gl/features/GL_RENDERER", "llvmpipe");
    page->store().setString("cpu/0/name", "First CPU");
    page->store().setString("cpu/1/name", "Second CPU");
    page->onDataCollected();
    // Without a device name the renderer and the first processor are joined, each after a #; the
    // second processor is left out. Once device/name is set it is used alone.
    EXPECT_EQ(log->deviceName, "#llvmpipe#First CPU");
    page->store().setString("device/name", "Named device");
    page->onDataCollected();
    EXPECT_EQ(log->deviceName, "Named device");
}

TEST_F(InfoPageTest, CollectorTextsAreReadInTheSystemsEncoding)
{
    page->store().setInt("cpu/count", 1);
    // The bytes C3 A9 and E2 84 A2 are é and ™ in UTF-8, and the page has to read them in that
    // encoding to match.
    page->store().setString("cpu/0/name", "Proc\xc3\xa9sseur \xe2\x84\xa2");
    page->onDataCollected();
    EXPECT_EQ(row("CPU")->getMajor(), QString::fromUtf8("Proc\xc3\xa9sseur \xe2\x84\xa2"));
    EXPECT_EQ(row("CPU")->findChild<QLabel*>("majorLabel")->text(), row("CPU")->getMajor());
}

TEST_F(InfoPageTest, FailedManagementQueryGivesOnlyTheError)
{
    FixtureTree machine;
    // A root folder that does not exist, together with an empty display name, makes the query
    // fail.
    sysinfo::setCollectorSettings({machine.root() + "/missing", ""});
    show();
    collect("wmiError");
    // Gives a late signal the chance to reach the log before it is compared.
    QCoreApplication::processEvents();
    EXPECT_EQ(log->events, QStringList({"wmiError"}));
    EXPECT_TRUE(rows().empty());
    EXPECT_FALSE(page->store().has("appinfo/version"));
}

TEST_F(InfoPageTest, PageClosedDuringTheCollectionWaitsForIt)
{
    page->startCollecting();
    // Deletes the page while its thread may still be running; the destructor has to wait for it.
    delete page;
    page = nullptr;
    // Runs what may still be queued; none of it may reach the log.
    QCoreApplication::processEvents();
    EXPECT_TRUE(log->events.isEmpty());
}

TEST_F(InfoPageTest, ConfigurationsJoinTheDescription)
{
    // Given before the collection, whose result then holds the names and types. An unusable
    // configuration counts as well: both are listed, by index from 0.
    page->onConfigsReceived(
        {{"pthread-first", "CPU", true, ""}, {"Two devices", "dGPU", false, "STATUS_OCL10"}});
    collect();
    const sysinfo::Store& store = page->store();
    EXPECT_EQ(store.getInt("api/cl/configuration_count"), 2);
    EXPECT_EQ(store.getString("api/cl/configurations/0/name"), "pthread-first");
    EXPECT_EQ(store.getString("api/cl/configurations/0/type"), "CPU");
    EXPECT_EQ(store.getString("api/cl/configurations/1/name"), "Two devices");
    EXPECT_EQ(store.getString("api/cl/configurations/1/type"), "dGPU");
    // Nothing is renamed before the server's answer.
    EXPECT_FALSE(log->events.contains("updatedConfigs"));
}

TEST_F(InfoPageTest, ServerAnswerIsMergedAndRenamesTheHomePagesDevices)
{
    QTemporaryDir scratch;
    corvane::testing::ServerSetup setup;
    // The same version as the client's below, so the server still supports it and not_supported
    // comes back as the string "false".
    setup.minClientVersion = "2.0.0";
    corvane::testing::ServerProcess server(scratch.path().toStdString(), setup);
    QTemporaryDir appFolder;
    ASSERT_TRUE(QDir(appFolder.path()).mkpath("bin"));
    QtUI::Dictionary dictionary;
    QtUI::ResourceHandler resourceHandler(appFolder.filePath("bin/corvane_client"), &dictionary, "en_US");
    QtUI::NetworkManager manager(&resourceHandler);
    manager.configure({server.clientUrl()}, "windows_cl", "corva20", "2.0.0");

    QtUI::HomePage home(&window);
    const std::vector<ConfigInfo> homeConfigs = {{"raw device name", "", true, ""}};
    home.setConfigs(homeConfigs);
    // The four connections form one path: description and device name go from the page to the
    // manager, the answer comes back to the page, and the corrected list goes on to the home page.
    QObject::connect(page, &InfoPage::sendLocalSystemInfo, &manager,
                     &QtUI::NetworkManager::onLocalSystemInfoReceived);
    QObject::connect(page, &InfoPage::sendDeviceName, &manager, &QtUI::NetworkManager::onDeviceNameReceived);
    QObject::connect(&manager, &QtUI::NetworkManager::sendSystemInfoUpdate, page,
                     &InfoPage::onSystemInfoUpdateReceived);
    QObject::connect(page, &InfoPage::sendUpdatedConfigs, &home, &QtUI::HomePage::onConfigsUpdated);

    page->onConfigsReceived({{"Described device", "CPU", true, ""}});
    collect();
    // The home page's list as it now stands; the description's names come back from the server.
    page->onConfigsReceived(homeConfigs);
    // collect() has already passed the description to the manager, so there is something to send
    // once the handshake is made.
    manager.handshake();
    manager.updateSystemInfo();
    ASSERT_TRUE(guitest::waitUntil([&] { return log->events.contains("updatedConfigs"); }))
        << log->events.join(", ").toStdString();

    EXPECT_TRUE(page->store().has("device/id"));
    EXPECT_EQ(page->store().getString("server/not_supported"), "false");
    ASSERT_EQ(log->updatedConfigs.size(), 1u);
    EXPECT_EQ(log->updatedConfigs[0].name, "Described device");
    EXPECT_EQ(log->updatedConfigs[0].type, "CPU");
    EXPECT_TRUE(log->updatedConfigs[0].usable);
    auto* device = home.findChild<DeviceWidget*>();
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->findChild<QLabel*>("deviceNameLabel")->text(), "Described device");

    // Another count: the log line, and nothing is sent on.
    log->events.clear();
    // Two configurations now stand against the one in the description. With unequal counts no
    // updatedConfigs follows, but the merge itself still takes place.
    page->onConfigsReceived({{"a", "CPU", true, ""}, {"b", "CPU", true, ""}});
    testing::internal::CaptureStdout();
    page->onSystemInfoUpdateReceived(R"({"os/major":"Merged OS"})");
    EXPECT_NE(testing::internal::GetCapturedStdout().find("[InfoPage]: DeviceStrings count is not equal.\n"),
              std::string::npos);
    EXPECT_TRUE(log->events.isEmpty());
    EXPECT_EQ(row("OS")->getMajor(), "Merged OS");

    // Text that does not parse changes nothing but still rebuilds.
    page->onConfigsReceived({{"c", "CPU", true, ""}});
    // One configuration matches the description's count again, so updatedConfigs is sent although
    // nothing was merged.
    page->onSystemInfoUpdateReceived("not json");
    EXPECT_EQ(log->events, QStringList({"updatedConfigs"}));
    EXPECT_EQ(row("OS")->getMajor(), "Merged OS");
}

TEST_F(InfoPageTest, BatteryRowFollowsThePowerSupplyWhileShown)
{
    FixtureTree machine;
    writeBattery(machine, 80, true, "Charging");
    // The root is set twice: the collector settings serve the collection, setSystemRoot() the
    // page's own updates by timer.
    sysinfo::setCollectorSettings({machine.root(), qgetenv("DISPLAY").toStdString()});
    page->setSystemRoot(machine.root());
    collect();
    InfoWidget* battery = row("Battery");
    ASSERT_NE(battery, nullptr);
    // getMajor() keeps the dictionary key, the label shows its text: BatteryCharging becomes
    // Charging.
    EXPECT_EQ(battery->getMajor(), "80%, BatteryCharging");
    EXPECT_EQ(battery->findChild<QLabel*>("majorLabel")->text(), "80%, Charging");
    ASSERT_NE(batteryTimer(), nullptr);
    EXPECT_FALSE(batteryTimer()->isActive());

    show();
    EXPECT_TRUE(batteryTimer()->isActive());
    EXPECT_EQ(batteryTimer()->interval(), 5000);
    // The page's own period seen, the case need not wait it out.
    batteryTimer()->setInterval(50);
    // Mains off turns the state into BatteryUnplugged; further down, mains on with "Not charging"
    // gives BatteryPlugged.
    writeBattery(machine, 55, false, "Discharging");
    EXPECT_TRUE(guitest::waitUntil([&] { return battery->getMajor() == "55%, BatteryUnplugged"; }));
    grab("info_page_battery");

    // A rebuild replaces the row; the timer then updates the new one.
    QPointer<InfoWidget> oldRow = battery;
    page->onSystemInfoUpdateReceived("{}");
    // Null at once, without a turn of the event loop: the old row is deleted within the call, and
    // pointers to it must not be used afterwards.
    EXPECT_TRUE(oldRow.isNull());
    battery = row("Battery");
    ASSERT_NE(battery, nullptr);
    writeBattery(machine, 60, true, "Not charging");
    EXPECT_TRUE(guitest::waitUntil([&] { return battery->getMajor() == "60%, BatteryPlugged"; }));

    // A machine without a battery leaves the text as it is.
    FixtureTree bare;
    page->setSystemRoot(bare.root());
    page->onTimeout();
    EXPECT_EQ(battery->getMajor(), "60%, BatteryPlugged");

    // Hiding the window hides the page with it, and that has to stop the timer.
    window.hide();
    EXPECT_FALSE(batteryTimer()->isActive());
}
