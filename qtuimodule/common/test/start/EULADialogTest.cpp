/*
 * Checks the licence and privacy dialogs: their texts and buttons, the result of each way to close
 * them, and their size and scrolling. Cases about appearance read the widgets without entering a
 * modal loop. Cases about results go through runWith(), which acts from a timer because exec()
 * blocks until the dialog ends. A watchdog around that loop turns a dialog nothing closes into a
 * failure, and the last case proves this in a child process.
 */
#include "qtuimodule/common/start/EULADialog.h"

#include "qtuimodule/common/services/Dictionary.h"
#include "qtuimodule/common/services/ResourceHandler.h"
#include "qtuimodule/common/test/gui/GuiTest.h"

#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

namespace
{

using QtUI::Dictionary;
using QtUI::EULADialog;

// What one dialog offers, as plain values, so a table row can state it and be compared field by
// field.
struct Shown
{
    QString title;
    QString accept;
    // Kept apart from the text: a read-only licence has false here, yet its hidden button still
    // reads "Decline".
    bool rejectShown;
    QString reject;
};

Shown shownBy(EULADialog& dialog)
{
    auto* accept = dialog.findChild<QPushButton*>(QStringLiteral("acceptButton"));
    auto* reject = dialog.findChild<QPushButton*>(QStringLiteral("rejectButton"));
    // isHidden() reports the button's own state even though the dialog has not been shown;
    // isVisible() would be false for both buttons here.
    return {dialog.windowTitle(), accept->text(), !reject->isHidden(), reject->text()};
}

// Runs the dialog modally and does the action once it is on screen; its result.
int runWith(EULADialog& dialog, const std::function<void()>& action)
{
    // A zero timer fires only from an event loop, so the action starts inside exec() below. The
    // captured references hold because this function stays on the stack until that loop ends.
    QTimer::singleShot(0, &dialog,
                       [&]
                       {
                           // The action still runs: it is what ends the dialog.
                           EXPECT_TRUE(QTest::qWaitForWindowExposed(&dialog, guitest::windowWaitMs))
                               << "the dialog on screen";
                           action();
                       });
    return guitest::untilTheProgramEnds("the dialog's event loop", [&dialog] { return dialog.exec(); });
}

class EULADialogTest : public ::testing::Test
{
protected:
    void SetUp() override { QtUI::ResourceHandler::instance(); }
};

TEST_F(EULADialogTest, ModesAndReadOnlyChooseTitleTextAndButtons)
{
    // The flags act independently: privacy picks the title and wording, while readOnly turns the
    // accept text into "OK" and hides the reject button. With both set, the title is "Terms of
    // Use", with "OK" alone on offer.
    const struct
    {
        const char* name;
        bool privacy;
        bool readOnly;
        Shown expected;
    } cases[] = {
        {"licence", false, false, {"General License", "Accept", true, "Decline"}},
        {"licence read", false, true, {"General License", "OK", false, "Decline"}},
        {"terms", true, false, {"Terms of Use", "Yes", true, "No"}},
        {"terms read", true, true, {"Terms of Use", "OK", false, "No"}},
    };
    for (const auto& c : cases)
    {
        std::unique_ptr<EULADialog> dialog(c.privacy
                                               ? EULADialog::createPrivacyDialog(nullptr, c.readOnly, {})
                                               : EULADialog::createLicenseDialog(nullptr, c.readOnly, {}));
        const Shown shown = shownBy(*dialog);
        EXPECT_EQ(shown.title, c.expected.title) << c.name;
        EXPECT_EQ(shown.accept, c.expected.accept) << c.name;
        EXPECT_EQ(shown.rejectShown, c.expected.rejectShown) << c.name;
        EXPECT_EQ(shown.reject, c.expected.reject) << c.name;
        // toPlainText() drops markup, so the comparison holds only for entries the browser gives
        // back unchanged.
        const QString body = Dictionary::lookup(c.privacy ? QStringLiteral("PrivacyDialogBody")
                                                          : QStringLiteral("LicenseDialogBody"));
        EXPECT_EQ(dialog->findChild<QTextBrowser*>()->toPlainText(), body) << c.name;
    }
}

TEST_F(EULADialogTest, AcceptGivesOneAndEveryOtherWayOutGivesZero)
{
    const struct
    {
        const char* name;
        bool readOnly;
        // Takes the dialog as an argument because each row's dialog is made later, in the loop.
        std::function<void(EULADialog&)> answer;
        int result;
    } cases[] = {
        {"accept", false,
         [](EULADialog& d) { QTest::mouseClick(d.findChild<QPushButton*>("acceptButton"), Qt::LeftButton); },
         1},
        {"decline", false,
         [](EULADialog& d) { QTest::mouseClick(d.findChild<QPushButton*>("rejectButton"), Qt::LeftButton); },
         0},
        {"escape", false, [](EULADialog& d) { QTest::keyClick(&d, Qt::Key_Escape); }, 0},
        {"window closed", false, [](EULADialog& d) { d.close(); }, 0},
        {"read-only OK", true,
         [](EULADialog& d) { QTest::mouseClick(d.findChild<QPushButton*>("acceptButton"), Qt::LeftButton); },
         1},
        {"read-only closed", true, [](EULADialog& d) { d.close(); }, 0},
    };
    for (const auto& c : cases)
    {
        // A new dialog for each row, so no result can carry over from the row before.
        std::unique_ptr<EULADialog> dialog(EULADialog::createLicenseDialog(nullptr, c.readOnly, {}));
        EXPECT_EQ(runWith(*dialog, [&] { c.answer(*dialog); }), c.result) << c.name;
    }
}

TEST_F(EULADialogTest, LongTextScrollsOnlyVertically)
{
    std::unique_ptr<EULADialog> dialog(EULADialog::createLicenseDialog(nullptr, false, {}));
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get(), guitest::windowWaitMs));
    auto* browser = dialog->findChild<QTextBrowser*>();
    EXPECT_EQ(browser->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(browser->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    // The policy alone shows a bar even for text that fits; a maximum above 0 proves that the text
    // is taller than the view.
    EXPECT_GT(browser->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(dialog->size(), QSize(760, 480));
}

// A dialog whose event loop nothing ends fails the case by the watchdog, saying which loop, rather
// than holding it until CTest's timeout. In a process of its own, which the watchdog ends.
TEST_F(EULADialogTest, ADialogNothingEndsFailsTheCaseByItsWatchdog)
{
    // This style runs the test program afresh for the child instead of continuing from a bare
    // fork, which would copy the GUI's state without its other threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Both the exit code and the message on stderr must match. The limit of 100 is reported as 0 s
    // because the message counts whole seconds.
    EXPECT_EXIT(
        {
            std::unique_ptr<EULADialog> dialog(EULADialog::createLicenseDialog(nullptr, false, {}));
            guitest::untilTheProgramEnds(
                "the licence dialog nobody answers", [&] { return dialog->exec(); }, 100);
        },
        testing::ExitedWithCode(EXIT_FAILURE),
        "the program did not end the licence dialog nobody answers within 0 s");
}

} // namespace
