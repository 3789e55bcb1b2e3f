#include "qtuimodule/common/results/BatteryDiagram.h"

#include "qtuimodule/common/test/gui/GuiTest.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace
{

// A panel whose chart is 800 x 400 pixels: plot area x 60..739, y 20..379.
class BatteryDiagramTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        diagram.resize(800, 444);
        diagram.show();
    }

    QImage chart() const
    {
        return diagram.findChild<QLabel*>("diagramLabel")->pixmap(Qt::ReturnByValue).toImage();
    }

    static bool anyPixelInRow(const QImage& image, int y, int x0, int x1, QRgb colour)
    {
        for (int x = x0; x <= x1; ++x)
            if ((image.pixel(x, y) & 0xffffff) == (colour & 0xffffff))
                return true;
        return false;
    }

    BatteryDiagram diagram;
};

TEST_F(BatteryDiagramTest, CurvesLieOnTheirScales)
{
    // Performance at its maximum lies on the top edge, a half-charged battery halfway down.
    diagram.setData({"4", "4", "4"}, {"0.5", "0.5", "0.5"});
    const QImage image = chart();
    ASSERT_EQ(image.size(), QSize(800, 400));
    EXPECT_TRUE(anyPixelInRow(image, 20, 410, 440, qRgb(0x54, 0xab, 0xe7)));
    EXPECT_TRUE(anyPixelInRow(image, 200, 410, 440, qRgb(0x52, 0x71, 0x34)));
    EXPECT_FALSE(anyPixelInRow(image, 290, 410, 440, qRgb(0x52, 0x71, 0x34)));
    // The left and bottom axes: a one-pixel black pen, smoothed over the pixels beside the line.
    EXPECT_LT(qGray(image.pixel(60, 100)), 160);
    EXPECT_LT(qGray(image.pixel(300, 379)), 160);
    EXPECT_EQ(qGray(image.pixel(300, 370)), 255);
    guitest::grabWidget(&diagram, "battery_diagram");
}

TEST_F(BatteryDiagramTest, ShortEmptyAndUnevenSeriesDrawNoBrokenCurve)
{
    const struct
    {
        std::vector<std::string> performance;
        std::vector<std::string> battery;
    } cases[] = {{{}, {}}, {{"3"}, {"0.9"}}, {{"0", "0"}, {"0.2", "0.1"}}, {{"5", "6", "7"}, {"0.5", "0.4"}}};
    for (const auto& c : cases)
    {
        diagram.setData(c.performance, c.battery);
        const QImage image = chart();
        ASSERT_EQ(image.size(), QSize(800, 400));
        const bool curve = c.battery.size() >= 2 && c.performance.size() >= 2;
        EXPECT_EQ(anyPixelInRow(image, 200 + 0, 61, 738, qRgb(0x52, 0x71, 0x34)) ||
                      anyPixelInRow(image, 236, 61, 738, qRgb(0x52, 0x71, 0x34)) ||
                      anyPixelInRow(image, 308, 61, 738, qRgb(0x52, 0x71, 0x34)),
                  curve)
            << c.battery.size();
    }
}

TEST_F(BatteryDiagramTest, LegendTextsKeepClearOfTheirBoxEdgesOnATallChart)
{
    // A chart of 1280 x 700: b = 7, c = 35, swatches 42 x 21, plot area x 96..1183, y 32..667.
    // The battery text starts b right of its swatch (x = 159), the performance text ends b left
    // of its own (x = 1119); a text wider than its room is clipped at those columns.
    diagram.resize(1280, 744);
    diagram.setData({"4", "3"}, {"0.9", "0.8"});
    const QImage image = chart();
    ASSERT_EQ(image.size(), QSize(1280, 700));
    for (int x : {159, 160, 1118, 1119})
    {
        int marked = 0;
        for (int y = 625; y < 660; ++y)
            marked += qGray(image.pixel(x, y)) < 255 ? 1 : 0;
        EXPECT_EQ(marked, 0) << "column " << x;
    }
    guitest::grabWidget(&diagram, "battery_diagram_tall");
}

TEST_F(BatteryDiagramTest, CloseButtonIsRelayed)
{
    QSignalSpy closed(&diagram, &BatteryDiagram::diagramCloseClicked);
    diagram.findChild<QPushButton*>("diagramCloseButton")->click();
    EXPECT_EQ(closed.count(), 1);
}

} // namespace
