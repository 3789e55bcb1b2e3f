/*
 * Opens the two-button and one-button message boxes, closes them in different ways and checks the
 * answer, texts, buttons and style sheet. The box calls block until the box closes, so a case
 * first calls watch(), which leaves a callback for the next modal box, and only then asks for the
 * box. The callback records what it sees in a shared Seen and closes the box; the checks run after
 * the call has returned. Texts come from the process-wide dictionary that SetUp() fills.
 */
#include "qtuimodule/common/widgets/MessageBox.h"

#include "qtuimodule/common/test/gui/GuiTest.h"
#include "qtuimodule/common/test/pages/DictionaryFixture.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>
#include <memory>

namespace
{

// What a box showed while it was open.
struct Seen
{
    QString title;
    QString text;
    QStringList buttons; // object names, in the order added
    QStringList labels;
    QString styleSheet;
    // Stays false if the callback never ran, so expecting true also proves that a box was seen.
    bool modal = false;
};

// The box opens only after this returns: what it showed is kept in storage both sides hold.
std::shared_ptr<const Seen> watch(const std::function<void(QMessageBox*)>& close,
                                  const QString& screenshot = QString())
{
    auto seen = std::make_shared<Seen>();
    // The lambda copies seen, close and screenshot, because it runs after watch() has returned and
    // references to the parameters would dangle by then.
    guitest::withModalBox(
        [seen, close, screenshot](QWidget* widget)
        {
            auto* box = qobject_cast<QMessageBox*>(widget);
            // A fatal assertion returns from the lambda, so the lines below never run on a null
            // box.
            ASSERT_NE(box, nullptr);
            seen->title = box->windowTitle();
            seen->text = box->text();
            seen->modal = box->isModal();
            for (QAbstractButton* button : box->buttons())
            {
                seen->buttons << button->objectName();
                seen->labels << button->text();
            }
            seen->styleSheet = box->styleSheet();
            if (!screenshot.isEmpty())
                guitest::grabWidget(box, screenshot);
            // Closing comes last, since everything above has to be read while the box is open.
            close(box);
        });
    return seen;
}

// Finds the button by object name and not by label, so it works with any translation. The box must
// have a button of that name.
void click(QMessageBox* box, const char* name)
{
    box->findChild<QPushButton*>(name)->click();
}

class MessageBoxTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        useDictionary(entry("Close", "Close") + entry("ConfirmDialogBody", "Close the program?") +
                      entry("Yes", "Yes") + entry("No", "No") + entry("OK", "OK"));
    }
};

TEST_F(MessageBoxTest, TwoButtonBoxShowsTranslatedTextsAndAnswersByTheButtonThatClosedIt)
{
    struct Case
    {
        const char* how;
        std::function<void(QMessageBox*)> close;
        bool expected;
    };
    // Only the accept button answers true. Escape and closing the frame count as a rejection here,
    // while the one-button box answers true to both.
    const Case cases[] = {
        {"accept", [](QMessageBox* box) { click(box, "acceptButton"); }, true},
        {"reject", [](QMessageBox* box) { click(box, "rejectButton"); }, false},
        {"escape", [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); }, false},
        {"frame", [](QMessageBox* box) { box->close(); }, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.how);
        // The watcher has to be in place before the box is asked, because showMessageBox returns
        // only once the box is closed. Each way gets its own picture, such as messagebox_escape.
        const auto seen = watch(c.close, QString("messagebox_%1").arg(c.how));
        const bool answer =
            QtUI::showMessageBox("Close", "ConfirmDialogBody", "Yes", "No", QMessageBox::NoIcon);
        EXPECT_EQ(answer, c.expected);
        EXPECT_TRUE(seen->modal);
        EXPECT_EQ(seen->title, "Close");
        EXPECT_EQ(seen->text, "Close the program?");
        EXPECT_EQ(seen->buttons, QStringList({"acceptButton", "rejectButton"}));
        EXPECT_EQ(seen->labels, QStringList({"Yes", "No"}));
        EXPECT_TRUE(seen->styleSheet.contains("QPushButton#acceptButton")) << seen->styleSheet.toStdString();
    }
    // Nothing stays behind.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(MessageBoxTest, MissingKeysShowAsTheyAreAndAnEmptyRejectKeyStillAddsTheButton)
{
    const auto seen = watch([](QMessageBox* box) { click(box, "acceptButton"); });
    // SetUp() enters none of these keys, so title, text and label show the keys themselves. The
    // empty reject key still gives a second button, with an empty label.
    EXPECT_TRUE(
        QtUI::showMessageBox("Corvane", "No OpenCL device was found.", "Retry", "", QMessageBox::Critical));
    EXPECT_EQ(seen->title, "Corvane");
    EXPECT_EQ(seen->text, "No OpenCL device was found.");
    EXPECT_EQ(seen->buttons, QStringList({"acceptButton", "rejectButton"}));
    EXPECT_EQ(seen->labels, QStringList({"Retry", ""}));
}

TEST_F(MessageBoxTest, OneButtonBoxAnswersTrueHoweverItCloses)
{
    const std::function<void(QMessageBox*)> closes[] = {
        [](QMessageBox* box) { click(box, "acceptButton"); },
        [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); },
        [](QMessageBox* box) { box->close(); },
    };
    for (const auto& close : closes)
    {
        const auto seen = watch(close);
        // The answer is true for the click, Escape and the frame alike, as there is nothing to
        // reject. The empty title key gives an empty title.
        EXPECT_TRUE(QtUI::showInfoBox("", "ConfirmDialogBody", "OK", QMessageBox::NoIcon));
        EXPECT_EQ(seen->title, "");
        EXPECT_EQ(seen->buttons, QStringList({"acceptButton"}));
    }
}

// A box asked while a window of the program is full screen, as a run's is, is that window's dialog:
// a window manager that keeps full-screen windows above the others (fluxbox) shows it above.
TEST_F(MessageBoxTest, ABoxAskedOverAFullScreenWindowIsItsDialog)
{
    for (const bool fullScreen : {true, false})
    {
        SCOPED_TRACE(fullScreen ? "full screen" : "normal");
        QWidget window;
        fullScreen ? window.showFullScreen() : window.show();
        // The box is asked only once the window is really on the screen, so that its full-screen
        // state can count.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, guitest::windowWaitMs));
        const QWindow* parent = nullptr;
        // The transient parent is read while the box is open. Capturing parent by reference works
        // because the callback runs inside the showInfoBox call below, with parent still in scope.
        watch(
            [&parent](QMessageBox* box)
            {
                parent = box->windowHandle()->transientParent();
                click(box, "acceptButton");
            });
        EXPECT_TRUE(QtUI::showInfoBox("Close", "ConfirmDialogBody", "OK", QMessageBox::NoIcon));
        // Over a normal window the box has no transient parent, so null is the expected value
        // there and not a failed lookup.
        EXPECT_EQ(parent, fullScreen ? window.windowHandle() : nullptr);
    }
}

} // namespace

// Outside the anonymous namespace: the resource functions are global.
TEST_F(MessageBoxTest, MissingStyleSheetLeavesTheDefaultLook)
{
    // The first box registers the style sheet; then it goes away.
    watch([](QMessageBox* box) { click(box, "acceptButton"); });
    QtUI::showInfoBox("Close", "ConfirmDialogBody", "OK", QMessageBox::NoIcon);
    // Unregisters the compiled-in resources, so the next box finds no style sheet to read.
    Q_CLEANUP_RESOURCE(styles);
    const auto seen = watch([](QMessageBox* box) { click(box, "acceptButton"); });
    const bool answer = QtUI::showInfoBox("Close", "ConfirmDialogBody", "OK", QMessageBox::Information);
    // Resources belong to the whole process, so they are put back for later cases that expect the
    // style sheet.
    Q_INIT_RESOURCE(styles);
    EXPECT_TRUE(answer);
    EXPECT_EQ(seen->styleSheet, "");
    EXPECT_EQ(seen->text, "Close the program?");
}
