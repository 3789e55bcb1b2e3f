/*
 * Checks which picture a PushButton paints as the pointer enters, presses and leaves, and that its
 * text takes the colour of the style sheet. SetUp() writes three one-colour images to a temporary
 * directory and names them in the sheet, so the choice can be read both as a path from
 * currentPicture() and as a pixel from corner(). enter() and leave() send their events straight to
 * the button, so the real cursor plays no part.
 */
#include "qtuimodule/common/widgets/PushButton.h"

#include "qtuimodule/common/test/gui/GuiTest.h"

#include <QCoreApplication>
#include <QEnterEvent>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace
{

// Three plain pictures, one colour each, so the painted button shows which was chosen.
class PushButtonTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const auto& [name, colour] :
             {std::pair{"normal", Qt::red}, {"hover", Qt::green}, {"pressed", Qt::blue}})
        {
            QImage image(8, 8, QImage::Format_RGB32);
            image.fill(colour);
            // A failed save ends SetUp(), and the test body is then skipped, so no case runs
            // without its pictures.
            ASSERT_TRUE(image.save(picture(name)));
        }
        button.setStyleSheet(QString("QPushButton { color: #ffffff; font-weight: bold; font-size: 20px; "
                                     "border-image: url(%1); }"
                                     "QPushButton:hover { border-image: url(%2); }"
                                     "QPushButton:pressed { border-image: url(%3); }")
                                 .arg(picture("normal"), picture("hover"), picture("pressed")));
        button.setText("Start");
        button.resize(200, 60);
        button.show();
        QCoreApplication::processEvents();
    }

    // The sheet and the expectations both use this path, so currentPicture() can be compared with
    // it as plain text.
    QString picture(const QString& name) const { return dir.path() + "/" + name + ".png"; }

    // Samples near the top left edge, away from the middle of the 200 by 60 button, so that the
    // picture and not the text is read.
    QRgb corner() { return button.grab().toImage().pixel(2, 2); }

    void enter()
    {
        QEnterEvent event(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
        QCoreApplication::sendEvent(&button, &event);
    }

    void leave()
    {
        QEvent event(QEvent::Leave);
        QCoreApplication::sendEvent(&button, &event);
    }

    // Declared before button and so destroyed after it: the picture files last as long as the
    // button that uses them.
    QTemporaryDir dir;
    PushButton button;
};

TEST_F(PushButtonTest, PictureFollowsHoverAndPressedParts)
{
    EXPECT_EQ(button.currentPicture(), picture("normal"));
    EXPECT_EQ(corner(), QColor(Qt::red).rgb());

    enter();
    EXPECT_EQ(button.currentPicture(), picture("hover"));
    EXPECT_EQ(corner(), QColor(Qt::green).rgb());

    QTest::mousePress(&button, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    EXPECT_EQ(button.currentPicture(), picture("pressed"));
    guitest::grabWidget(&button, "pushbutton_pressed");
    EXPECT_EQ(corner(), QColor(Qt::blue).rgb());

    // Pressed, but the cursor has left: the normal picture.
    leave();
    EXPECT_EQ(button.currentPicture(), picture("normal"));
    // The release has to come before the next enter(), or the button would still be down and hover
    // could not be told from pressed.
    QTest::mouseRelease(&button, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    enter();
    EXPECT_EQ(button.currentPicture(), picture("hover"));
}

TEST_F(PushButtonTest, TextIsDrawnInTheColourOfTheStyleSheet)
{
    const QImage image = guitest::grabWidget(&button, "pushbutton_text");
    bool white = false;
    // The picture under the text is plain red, so a pure white pixel can come only from the text.
    // Both loops stop at the first one found.
    for (int y = 0; y < image.height() && !white; ++y)
    {
        for (int x = 0; x < image.width() && !white; ++x)
            white = image.pixel(x, y) == qRgb(255, 255, 255);
    }
    EXPECT_TRUE(white);
}

TEST_F(PushButtonTest, SheetWithoutStatePartsKeepsTheNormalPicture)
{
    button.setStyleSheet(
        QString("QPushButton { color: black; border-image: url(%1); }").arg(picture("normal")));
    // The sheet above has neither a hover nor a pressed part, so the pointer entering and the
    // press must both fall back to the normal picture.
    enter();
    QTest::mousePress(&button, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    EXPECT_EQ(button.currentPicture(), picture("normal"));
    QTest::mouseRelease(&button, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
}

} // namespace
