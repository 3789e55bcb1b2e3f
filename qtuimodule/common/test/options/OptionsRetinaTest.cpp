#include "qtuimodule/common/test/options/OptionsPageDriver.h"

#include <gtest/gtest.h>

using namespace optionsdriver;

namespace
{

// Run at a device pixel ratio of 2 (QT_SCALE_FACTOR): the logos and icons come from the
// pictures drawn at twice the size.
class RetinaTest : public OptionsPageFixture
{
};

TEST_F(RetinaTest, HighResolutionScreenTakesTheRetinaPictures)
{
    ASSERT_EQ(page->devicePixelRatio(), 2);
    EXPECT_TRUE(child("logoLabel")->styleSheet().contains("url(:/retina_logo.png)"));
    EXPECT_TRUE(child("orgLogoLabel")->styleSheet().contains("url(:/retina_org_logo.png)"));
    for (const char* network : {"twitter", "facebook", "linkedin", "youtube", "vimeo", "gplus"})
    {
        const QString name = QString::fromLatin1(network);
        const QString style = page->findChild<QWidget*>(name + "Button")->styleSheet();
        EXPECT_TRUE(style.contains("QPushButton#" + name + "Button")) << network;
        EXPECT_TRUE(style.contains("url(:/retina_social_" + name + ".png)")) << network;
    }
    show();
    guitest::grabWidget(&window, "options_retina");

    // The larger fonts wrap the information paragraph to more lines; the column still gives it
    // the height they need.
    QLabel* information = child<QLabel>("informationLabel");
    EXPECT_GE(information->height(), information->heightForWidth(information->width()));
}

} // namespace
