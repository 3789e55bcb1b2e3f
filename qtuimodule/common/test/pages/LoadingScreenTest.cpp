#include "qtuimodule/common/benchmark/LoadingScreen.h"

#include "qtuimodule/common/test/gui/GuiTest.h"
#include "qtuimodule/common/test/pages/DictionaryFixture.h"

#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QRect>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{

// One step of a table: what is done to the screen, and the line it shows then.
struct ScreenStep
{
    const char* step;
    std::function<void()> act;
    const char* line;
};

class LoadingScreenTest : public ::testing::Test
{
protected:
    QString label(const char* name) const { return screen.findChild<QLabel*>(name)->text(); }
    QProgressBar* bar() const { return screen.findChild<QProgressBar*>("progressBar"); }
    QString contentStyle() const { return screen.findChild<QWidget*>("contentWidget")->styleSheet(); }

    LoadingScreen screen;
};

TEST_F(LoadingScreenTest, TextsComeFromTheDictionaryAndMissingKeysShowAsTheyAre)
{
    useDictionary(entry("TestTitle-cl_tollek", "Bitcoin Mining") + entry("TestLoading", "Loading %s"));
    screen.setName("TestTitle-cl_tollek");
    screen.setDescription("TestLoading", {"off-screen"});
    EXPECT_EQ(label("testNameLabel"), "Bitcoin Mining");
    EXPECT_EQ(label("descriptionLabel"), "Loading off-screen");
    EXPECT_EQ(label("loadingTextLabel"), "IsLoading");
    screen.setDescription("", {});
    EXPECT_EQ(label("descriptionLabel"), "");

    EXPECT_EQ(label("preparingLabel"), "TestPreparing");

    useDictionary(entry("IsLoading", "%1 is loading") + entry("TestPreparing", "Preparing the test."));
    screen.localize();
    EXPECT_EQ(label("loadingTextLabel"), "Corvane is loading");
    EXPECT_EQ(label("preparingLabel"), "Preparing the test.");
    EXPECT_EQ(label("testNameLabel"), "Bitcoin Mining");
    screen.resize(1280, 720);
    screen.show();
    QCoreApplication::processEvents();
    guitest::grabWidget(&screen, "loadingscreen_texts");
}

TEST_F(LoadingScreenTest, PictureFollowsTheTableAndUnknownIdsKeepThePreviousOne)
{
    EXPECT_TRUE(contentStyle().contains("border-image: none"));
    screen.setTestId("cl_vesk");
    EXPECT_TRUE(contentStyle().contains("border-image: none"));
    screen.setTestId("cl_tollek");
    EXPECT_TRUE(contentStyle().contains("border-image: url(:/cl_tollek_loading.png)"))
        << contentStyle().toStdString();
    screen.setTestId("cl_morlund_off");
    EXPECT_TRUE(contentStyle().contains("cl_tollek_loading.png"));
    EXPECT_EQ(LoadingScreen::pictureFor("cl_driftel"), "cl_driftel_loading.png");
}

// The screen over its window at the sizes the screen fitting allows, with the program's own texts:
// every test's description, the preparing line and a long step, each inside the window and whole.
TEST(LoadingScreenCover, CoversItsWindowAndFollowsItsSizeWithPictureAndTextsWhole)
{
    QFile strings(":/strings_en.xml");
    ASSERT_TRUE(strings.open(QIODevice::ReadOnly));
    QtUI::Dictionary::instance()->addLanguage("en", QString::fromUtf8(strings.readAll()));
    QtUI::Dictionary::instance()->selectLanguage("en_US");
    // Window sizes the screen fitting allows: full, reduced height, small screens' own sizes.
    const QSize sizes[] = {{1280, 768}, {1280, 680}, {1024, 680}, {1024, 600}, {1920, 1080}};
    QWidget window;
    window.setObjectName("window");
    window.resize(sizes[0]);
    LoadingScreen screen(&window);
    screen.setTestId("cl_tollek");
    screen.setName("TestTitle-cl_tollek");
    screen.setPreparationStep(tfw::PreparationQuestion::Answer::KernelCompile, 118,
                              "convertColorToLuminance");
    window.show();
    const char* const parts[] = {"testNameLabel",    "logoLabel",      "loadingTextLabel",
                                 "descriptionLabel", "preparingLabel", "stepLabel"};
    for (const char* test : {"cl_peskar", "cl_driftel", "cl_zarvex", "cl_morlund", "cl_tollek", "cl_vesk"})
    {
        const QString description = QStringLiteral("TestDescription-") + test;
        ASSERT_NE(QtUI::Dictionary::lookup(description), description);
        screen.setDescription(description, {});
        for (const QSize& size : sizes)
        {
            window.resize(size);
            // Laid out once the window has the size and a look after the posted layouts finds the
            // screen and every part where the look before found them: a wrapped text's height takes
            // a few layout passes to settle.
            std::vector<QRect> before;
            const auto settled = [&]
            {
                QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
                std::vector<QRect> places{screen.geometry()};
                for (const char* name : parts)
                {
                    const auto* part = screen.findChild<QWidget*>(name);
                    places.emplace_back(part->mapTo(&window, QPoint(0, 0)), part->size());
                }
                const bool still = window.size() == size && places == before;
                before = places;
                return still;
            };
            ASSERT_TRUE(guitest::waitUntil(settled))
                << test << " in " << size.width() << "x" << size.height() << ": the layout never settled";
            // What is then out of a widget around it (so clipped) or cut.
            const auto faults = [&]
            {
                std::string found;
                if (screen.geometry() != QRect(QPoint(0, 0), size))
                    found += " screen not over the window;";
                for (const char* name : parts)
                    found += guitest::partNotWhole(screen.findChild<QWidget*>(name));
                return found;
            };
            EXPECT_EQ(faults(), "") << test << " in " << size.width() << "x" << size.height();
        }
    }
    screen.setDescription("TestDescription-cl_zarvex", {});
    window.resize(1024, 600);
    QCoreApplication::processEvents();
    guitest::grabWidget(&window, "loadingscreen_in_small_window");
}

// A test reports 0 while it prepares (a first run compiles its kernels): still busy.
TEST_F(LoadingScreenTest, ProgressIsBusyUntilAValueAboveZeroArrives)
{
    screen.setProgress(-1.0f);
    EXPECT_EQ(bar()->maximum(), 0);
    screen.setProgress(0.0f);
    EXPECT_EQ(bar()->maximum(), 0);
    screen.setProgress(0.25f);
    EXPECT_EQ(bar()->maximum(), 100);
    EXPECT_EQ(bar()->value(), 25);
    screen.setProgress(0.999f);
    EXPECT_EQ(bar()->value(), 100);
    screen.setProgress(0.005f);
    EXPECT_EQ(bar()->value(), 1);
}

// While the test waits for another process's program build the preparing line says so, and says
// it no more once the wait ends; while a question holds the run it says that the run waits for the
// answer, over a wait for a build; a test that stops says that it stops, waiting or not, and one
// stopped by the program's end that the program is ending.
TEST_F(LoadingScreenTest, PreparingLineSaysWhatTheTestWaitsFor)
{
    useDictionary(entry("TestPreparing", "Preparing.") +
                  entry("TestWaitingForBuild", "Waiting for a build.") +
                  entry("TestWaitingForAnswer", "Waiting for the answer.") +
                  entry("TestStopping", "Stopping.") + entry("ProgramEnding", "%s is ending."));
    screen.localize();
    const ScreenStep steps[] = {
        {"made", [] {}, "Preparing."},
        {"waits", [&] { screen.setWaitingForOtherBuild(true); }, "Waiting for a build."},
        {"localized while it waits", [&] { screen.localize(); }, "Waiting for a build."},
        {"waits no more", [&] { screen.setWaitingForOtherBuild(false); }, "Preparing."},
        {"waits again", [&] { screen.setWaitingForOtherBuild(true); }, "Waiting for a build."},
        {"asked while it waits", [&] { screen.setWaitingForAnswer(true); }, "Waiting for the answer."},
        {"localized while asked", [&] { screen.localize(); }, "Waiting for the answer."},
        {"answered", [&] { screen.setWaitingForAnswer(false); }, "Waiting for a build."},
        {"asked when done waiting",
         [&]
         {
             screen.setWaitingForOtherBuild(false);
             screen.setWaitingForAnswer(true);
         },
         "Waiting for the answer."},
        {"answered when done waiting", [&] { screen.setWaitingForAnswer(false); }, "Preparing."},
        {"asked before it stops", [&] { screen.setWaitingForAnswer(true); }, "Waiting for the answer."},
        {"stops", [&] { screen.showStopping(); }, "Stopping."},
        {"waits no more while it stops", [&] { screen.setWaitingForOtherBuild(false); }, "Stopping."},
        {"waits while it stops", [&] { screen.setWaitingForOtherBuild(true); }, "Stopping."},
        {"the program ends", [&] { screen.showProgramEnding(); }, "Corvane is ending."},
        {"waits no more while the program ends", [&] { screen.setWaitingForOtherBuild(false); },
         "Corvane is ending."},
        {"asked while the program ends", [&] { screen.setWaitingForAnswer(true); }, "Corvane is ending."},
        {"localized while the program ends", [&] { screen.localize(); }, "Corvane is ending."},
    };
    for (const auto& s : steps)
    {
        s.act();
        EXPECT_EQ(label("preparingLabel"), s.line) << s.step;
    }
}

// The step line names the step of its preparation under way, from the dictionary, and follows it
// as it advances: nothing before the first step, nothing between steps (the preparing line above
// says what the test does), and the same text again after a change of language.
TEST_F(LoadingScreenTest, StepLineNamesTheStepUnderWayAndNothingBetweenSteps)
{
    using Answer = tfw::PreparationQuestion::Answer;
    useDictionary(entry("TestStepProgramBuild", "Building program %1$s, step %2$s") +
                  entry("TestStepKernelCompile", "Compiling kernel %1$s, step %2$s") +
                  entry("TestStepDeviceOpen", "Opening the OpenCL device, step %2$s") +
                  entry("TestStepDataLoad", "Loading %1$s, step %2$s") +
                  entry("TestStepWarmUp", "Warming up %1$s, step %2$s"));
    screen.localize();
    const ScreenStep steps[] = {
        {"made", [] {}, ""},
        {"opens the device", [&] { screen.setPreparationStep(Answer::DeviceOpen, 1, ""); },
         "Opening the OpenCL device, step 1"},
        {"between steps", [&] { screen.setPreparationStep(Answer::None, 0, ""); }, ""},
        {"builds", [&] { screen.setPreparationStep(Answer::ProgramBuild, 2, "bitcoin.cl"); },
         "Building program bitcoin.cl, step 2"},
        {"loads", [&] { screen.setPreparationStep(Answer::DataLoad, 3, "the scene"); },
         "Loading the scene, step 3"},
        {"warms up", [&] { screen.setPreparationStep(Answer::WarmUp, 4, "the buffer path"); },
         "Warming up the buffer path, step 4"},
        {"compiles", [&] { screen.setPreparationStep(Answer::KernelCompile, 5, "search"); },
         "Compiling kernel search, step 5"},
        {"localized", [&] { screen.localize(); }, "Compiling kernel search, step 5"},
        {"stops", [&] { screen.showStopping(); }, "Compiling kernel search, step 5"},
        {"told no step", [&] { screen.setPreparationStep(Answer::None, 0, ""); }, ""},
    };
    for (const auto& s : steps)
    {
        s.act();
        EXPECT_EQ(label("stepLabel"), s.line) << s.step;
    }
}

} // namespace
