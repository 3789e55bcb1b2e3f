#include "qtuimodule/common/LoadingScreen.h"

#include "DictionaryFixture.h"
#include "GuiTest.h"

#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <gtest/gtest.h>

namespace
{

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

    useDictionary(entry("IsLoading", "%1 is loading"));
    screen.localize();
    EXPECT_EQ(label("loadingTextLabel"), "Corvane is loading");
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

TEST_F(LoadingScreenTest, ProgressIsBusyUntilAValueArrives)
{
    screen.setProgress(-1.0f);
    EXPECT_EQ(bar()->maximum(), 0);
    screen.setProgress(0.25f);
    EXPECT_EQ(bar()->maximum(), 100);
    EXPECT_EQ(bar()->value(), 25);
    screen.setProgress(0.999f);
    EXPECT_EQ(bar()->value(), 100);
    screen.setProgress(0.005f);
    EXPECT_EQ(bar()->value(), 1);
}

} // namespace
