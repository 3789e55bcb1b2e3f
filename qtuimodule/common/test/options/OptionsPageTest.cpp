/*
 * Drives the options page through clicks, keystrokes and signals raised on the shared network
 * manager, then checks what shows, what the page emits and what is stored. The base fixture
 * supplies the page and its window; the fixtures here add a log of custom-resolution signals and,
 * for the history tests, a results page fed by the resource handler. A test that expects a modal
 * box registers its answer before the action that opens it, since that action returns only once
 * the box is closed. Accepting the terms ends the application's event loop, so the tests that do
 * so run the loop themselves and compare its exit code.
 */
#include "qtuimodule/common/services/HostFolders.h"
#include "qtuimodule/common/services/NetworkManager.h"
#include "qtuimodule/common/services/SettingsStore.h"
#include "qtuimodule/common/start/ClientEntry.h"
#include "qtuimodule/common/test/gui/OwnMounts.h"
#include "qtuimodule/common/test/options/OptionsPageDriver.h"
#include "qtuimodule/common/test/results/ResultsPageDriver.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QPixmap>
#include <QSignalSpy>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>

using namespace optionsdriver;

namespace
{

using Resolution = std::pair<int, int>;

// Each test gets a fixture object of its own, so the signal log starts empty every time.
class OptionsPageTest : public OptionsPageFixture
{
protected:
    void SetUp() override
    {
        OptionsPageFixture::SetUp();
        // The connection has no context object and lasts as long as the page does. The lambda
        // writes into this fixture, so the fixture must outlive the page's last emission.
        QObject::connect(page, &QtUI::OptionsPage::sendCustomRes,
                         [this](int width, int height) { sent.emplace_back(width, height); });
    }

    // Which of the three right-hand areas show: right column, follow-us panel, registration panel.
    std::vector<bool> areas() const
    {
        // {false, true, false} means the follow-us panel alone. Comparing the whole vector also
        // catches two areas showing at once, or none.
        return {visible("rightPanel"), visible("followUsPanel"), visible("registerPanel")};
    }

    // One entry per emission, width first, in order and with repeats kept, so a test can check the
    // sequence and the count as well as the last value.
    std::vector<Resolution> sent;
};

TEST_F(OptionsPageTest, OpensOnTheFollowUsPanelWhichTheRegistrationReplacesForGood)
{
    show();
    EXPECT_EQ(areas(), std::vector<bool>({false, true, false}));
    EXPECT_FALSE(visible("followUsButton"));
    // While nobody is logged in the panel cannot be closed by its own button; the way to the
    // settings leads through the registration panel.
    EXPECT_FALSE(button("followUsCloseButton")->isEnabled());
    guitest::grabWidget(&window, "options_follow_us");

    click("registerButton");
    EXPECT_EQ(areas(), std::vector<bool>({false, false, true}));
    guitest::grabWidget(&window, "options_registration");

    // Closing the registration uncovers the right column, not the follow-us panel that was there
    // before it.
    click("registerCloseButton");
    EXPECT_EQ(areas(), std::vector<bool>({true, false, false}));
    EXPECT_FALSE(visible("followUsButton"));
    guitest::grabWidget(&window, "options_display_settings");

    // Reopening the registration and closing it again brings the settings back, not the panel.
    click("registerButton");
    click("registerCloseButton");
    EXPECT_EQ(areas(), std::vector<bool>({true, false, false}));
}

TEST_F(OptionsPageTest, LoggedInTheFollowUsPanelClosesOntoTheDisplaySettings)
{
    show();
    QtUI::NetworkManager* manager = QtUI::NetworkManager::instance();
    // Raising the signal by hand stands in for a login, so no server is needed. The checks that
    // follow at once rely on the page having reacted before the emit returns.
    emit manager->loggedIn();
    ASSERT_FALSE(visible("registerButton"));
    EXPECT_EQ(areas(), std::vector<bool>({false, true, false}));
    ASSERT_TRUE(button("followUsCloseButton")->isEnabled());

    click("followUsCloseButton");
    EXPECT_EQ(areas(), std::vector<bool>({true, false, false}));
    EXPECT_TRUE(visible("customResCheckButton"));
    EXPECT_TRUE(visible("fpsCheckButton"));
    guitest::grabWidget(&window, "options_logged_in_display_settings");

    // Logged out, the way there is the registration panel again.
    emit manager->loggedOut();
    EXPECT_TRUE(visible("registerButton"));
    // Logging out takes back the right to close the follow-us panel, even though the panel is
    // already gone.
    EXPECT_FALSE(button("followUsCloseButton")->isEnabled());
    click("registerButton");
    click("registerCloseButton");
    EXPECT_EQ(areas(), std::vector<bool>({true, false, false}));
}

TEST_F(OptionsPageTest, CaptionsComeFromTheDictionaryAndTheUnusedRowsStayHidden)
{
    show();
    EXPECT_EQ(child<QLabel>("titleLabel")->text(), "Settings");
    EXPECT_EQ(button("loginButton")->text(), "Log in");
    EXPECT_EQ(field("userLineEdit")->placeholderText(), "Username");
    EXPECT_EQ(field("registerEmailLineEdit")->placeholderText(), "Email");
    EXPECT_EQ(button("readLicenseButton")->text(), "Read EULA");
    EXPECT_EQ(button("clearResultHistoryButton")->text(), "Clear History");
    EXPECT_EQ(button("contactusButton")->text(), "Contact us");
    // The caption follows the application's name at run time, so it is compared with that name and
    // not with a fixed text.
    EXPECT_EQ(button("productLinkButton")->text(), QCoreApplication::applicationName());
    // These captions show the state of the switch, so a fresh page reads Off on each of them, on
    // the hidden rows too.
    for (const char* name : {"rememberCheckButton", "customResCheckButton", "forceBrightnessCheckButton",
                             "fpsCheckButton", "databaseDownloadCheckButton", "outTrafficCheckButton"})
        EXPECT_EQ(button(name)->text(), "Off") << name;
    for (const char* name : {"loggedInLabel", "downloadDatabaseLabel", "databaseDownloadCheckButton",
                             "fpsWidget", "forceBrightnessWidget"})
        EXPECT_FALSE(visible(name)) << name;
    EXPECT_TRUE(visible("outTrafficCheckButton"));
    // Not checkable, because a click asks for consent to the terms instead of toggling: the
    // caption must not change until the question is answered.
    EXPECT_FALSE(button("outTrafficCheckButton")->isCheckable());
}

TEST_F(OptionsPageTest, TabWalksTheControlsInTheFormsOrder)
{
    // Hidden and disabled controls are listed too, since the focus chain holds them whether or not
    // Tab would stop there. The height field comes before the width field.
    const std::vector<QString> chain = {"userLineEdit",
                                        "passLineEdit",
                                        "loginButton",
                                        "registerButton",
                                        "rememberCheckButton",
                                        "followUsButton",
                                        "readLicenseButton",
                                        "clearResultHistoryButton",
                                        "databaseDownloadCheckButton",
                                        "customResCheckButton",
                                        "customResHeightEdit",
                                        "customResWidthEdit",
                                        "forceBrightnessCheckButton",
                                        "brightness0Button",
                                        "brightness25Button",
                                        "brightness50Button",
                                        "brightness75Button",
                                        "brightness100Button",
                                        "fpsCheckButton",
                                        "twitterButton",
                                        "linkedinButton",
                                        "youtubeButton",
                                        "vimeoButton",
                                        "gplusButton",
                                        "facebookButton",
                                        "productLinkButton",
                                        "orgLinkButton",
                                        "contactusButton",
                                        "registerUserLineEdit",
                                        "registerPassLineEdit1",
                                        "registerPassLineEdit2",
                                        "registerEmailLineEdit",
                                        "submitButton",
                                        "followUsHiddenButton",
                                        "followUsCloseButton",
                                        "registerHiddenButton",
                                        "registerCloseButton"};
    std::vector<QString> walked;
    QWidget* at = child("userLineEdit");
    // The focus chain is a ring, so the walk needs an end: it stops after as many listed names as
    // the chain has, or after 400 steps. Unlisted widgets are passed over. If one listed control
    // were missing, the walk would come round to userLineEdit again and the comparison would fail.
    for (size_t step = 0; step < 400 && walked.size() < chain.size(); ++step, at = at->nextInFocusChain())
        if (std::find(chain.begin(), chain.end(), at->objectName()) != chain.end())
            walked.push_back(at->objectName());
    EXPECT_EQ(walked, chain);
}

TEST_F(OptionsPageTest, LinksLeadToTheProductsAddressesAndThePicturesAreCompiledIn)
{
    for (const char* name : {"twitterButton", "linkedinButton", "youtubeButton", "vimeoButton", "gplusButton",
                             "facebookButton", "productLinkButton", "orgLinkButton"})
        EXPECT_TRUE(button(name)->property("link").toString().startsWith("https://corvane.example/")) << name;
    EXPECT_EQ(button("contactusButton")->property("link").toString(), "mailto:support@corvane.example");
    EXPECT_EQ(button("orgLinkButton")->text(), "www.corvane.example");

    for (const char* name : {"org_logo", "social_twitter", "social_facebook", "social_linkedin",
                             "social_youtube", "social_vimeo", "social_gplus"})
    {
        // A pixmap whose resource is missing is null rather than an error, which is why the normal
        // picture is checked first.
        const QPixmap normal(QStringLiteral(":/%1.png").arg(name));
        const QPixmap retina(QStringLiteral(":/retina_%1.png").arg(name));
        EXPECT_FALSE(normal.isNull()) << name;
        // A missing retina picture has size 0 x 0, so this comparison catches it as well as one
        // drawn at the wrong scale.
        EXPECT_EQ(retina.size(), normal.size() * 2) << name;
    }
}

// The switch and the two fields, as a user clicks and types them; every emission is kept.
TEST_F(OptionsPageTest, CustomResolutionIsSentAsItIsTypedAndZeroWhenSwitchedOff)
{
    show();
    // Opening and closing the registration brings up the right column, which holds the switch and
    // the fields; the follow-us panel is in its place at first.
    click("registerButton");
    click("registerCloseButton");
    EXPECT_FALSE(field("customResWidthEdit")->isEnabled());
    EXPECT_FALSE(child("customResWidget")->isEnabled());
    EXPECT_TRUE(sent.empty());

    click("customResCheckButton");
    EXPECT_EQ(button("customResCheckButton")->text(), "On");
    EXPECT_TRUE(field("customResWidthEdit")->isEnabled());
    type("customResWidthEdit", "19");
    // Switching on sends the empty fields as 0 x 0, then each keystroke sends once: "1" gives 1 x
    // 0 and "9" gives 19 x 0. An empty field counts as zero.
    EXPECT_EQ(sent, std::vector<Resolution>({{0, 0}, {1, 0}, {19, 0}}));

    type("customResWidthEdit", "1920");
    type("customResHeightEdit", "1080");
    EXPECT_EQ(sent.back(), Resolution(1920, 1080));
    // Letters and signs are refused by the fields: nothing changes.
    const size_t before = sent.size();
    // Sent as bare key clicks, which add to the text already there, whereas the type helper
    // replaces it.
    QTest::keyClicks(field("customResHeightEdit"), "x-");
    EXPECT_EQ(field("customResHeightEdit")->text(), "1080");
    // The count is compared because a repeated 1920 x 1080 would leave the last entry looking the
    // same.
    EXPECT_EQ(sent.size(), before);

    click("customResCheckButton");
    // Zero by zero is the message for no custom size; the typed numbers stay in the fields.
    EXPECT_EQ(sent.back(), Resolution(0, 0));
    EXPECT_EQ(button("customResCheckButton")->text(), "Off");
    EXPECT_FALSE(field("customResWidthEdit")->isEnabled());
    EXPECT_FALSE(field("customResHeightEdit")->isEnabled());
    // The disabled field ignores the key, so the width stays 1920 and does not become 19205.
    QTest::keyClicks(field("customResWidthEdit"), "5");
    EXPECT_EQ(field("customResWidthEdit")->text(), "1920");

    click("customResCheckButton");
    // Switching on again sends the kept numbers without anything being typed.
    EXPECT_EQ(sent.back(), Resolution(1920, 1080));
    guitest::grabWidget(&window, "options_custom_resolution");
}

TEST_F(OptionsPageTest, AtMostOneBrightnessIsChosenAndOnlyWhileForced)
{
    const std::vector<const char*> names = {"brightness0Button", "brightness25Button", "brightness50Button",
                                            "brightness75Button", "brightness100Button"};
    // Counts up with the names: 0, 25, 50, 75, 100, so each button's property must match its place
    // in the list.
    int value = 0;
    for (const char* name : names)
    {
        EXPECT_FALSE(button(name)->isEnabled()) << name;
        EXPECT_EQ(button(name)->property("brightness").toInt(), value) << name;
        value += 25;
    }
    // The row is hidden in this product, so the buttons are worked through their own click.
    button("forceBrightnessCheckButton")->click();
    EXPECT_EQ(button("forceBrightnessCheckButton")->text(), "On");
    // Reads the buttons afresh at each call, in the order of names.
    auto checked = [&]
    {
        std::vector<bool> states;
        for (const char* name : names)
            states.push_back(button(name)->isChecked());
        return states;
    };
    // click() does nothing on a disabled button, so these two lines also depend on the switch
    // having enabled the row. Choosing 50 must release 25.
    button("brightness25Button")->click();
    button("brightness50Button")->click();
    EXPECT_EQ(checked(), std::vector<bool>({false, false, true, false, false}));
    // A second click on the chosen button releases it, leaving none chosen; an exclusive button
    // group would refuse that.
    button("brightness50Button")->click();
    EXPECT_EQ(checked(), std::vector<bool>(5, false));
    button("forceBrightnessCheckButton")->click();
    EXPECT_FALSE(button("brightness75Button")->isEnabled());
}

TEST_F(OptionsPageTest, LicenseOpensReadOnly)
{
    show();
    bool readOnly = false;
    // Registered before the click below, which does not return while the dialog is open.
    guitest::withModalBox(
        [&readOnly](QWidget* dialog)
        {
            auto* decline = dialog->findChild<QAbstractButton*>("rejectButton");
            // Looked at while the dialog is open, since its children stop being visible once it
            // closes. A dialog without the button counts as not read-only.
            readOnly = decline != nullptr && !decline->isVisible();
            dialog->findChild<QAbstractButton*>("acceptButton")->click();
        });
    click("readLicenseButton");
    EXPECT_TRUE(readOnly);
    // Accept was clicked to close the dialog, yet reading the license this way must not count as
    // consent.
    EXPECT_FALSE(resourceHandler->isPrivacyAccepted());
}

TEST_F(OptionsPageTest, DecliningTheTermsLeavesTheSwitchInPlace)
{
    show();
    QStringList titles;
    answerBoxes(titles, 1, "rejectButton");
    click("outTrafficCheckButton");
    // One title only: after a refusal no restart question follows.
    EXPECT_EQ(titles, QStringList{lookup("PrivacyDialogTitle")});
    EXPECT_FALSE(resourceHandler->isPrivacyAccepted());
    EXPECT_TRUE(visible("outTrafficCheckButton"));
    EXPECT_TRUE(visible("outTrafficLabel"));
    EXPECT_EQ(button("outTrafficCheckButton")->text(), "Off");
}

// The page ends the running event loop itself; the test runs one for it.
TEST_F(OptionsPageTest, FirstAcceptanceStoresTheConsentAndEndsTheEventLoopForARestart)
{
    show();
    QStringList titles;
    // Two answers are queued, for the terms and for the restart question, both through the accept
    // button.
    answerBoxes(titles, 2);
    // Asking an event loop to exit has no effect before it runs, so the click is put off until
    // exec() has started.
    QTimer::singleShot(0, [this] { click("outTrafficCheckButton"); });
    EXPECT_EQ(guitest::untilTheProgramEnds("the application's event loop for the restart",
                                           [] { return QCoreApplication::exec(); }),
              QtUI::restartExitCode);
    // The order matters: the restart is announced only after the terms were accepted.
    EXPECT_EQ(titles, QStringList({lookup("PrivacyDialogTitle"), lookup("RestartDialogTitle")}));
    EXPECT_TRUE(resourceHandler->isPrivacyAccepted());
    EXPECT_FALSE(visible("outTrafficCheckButton"));
    EXPECT_FALSE(visible("outTrafficLabel"));
    // Once consent is stored, the switch gives way to a button for reading the terms again.
    EXPECT_TRUE(visible("readPrivacyButton"));

    // Read again later: read-only, nothing else happens.
    bool readOnly = false;
    guitest::withModalBox(
        [&readOnly](QWidget* dialog)
        {
            readOnly = !dialog->findChild<QAbstractButton*>("rejectButton")->isVisible();
            dialog->findChild<QAbstractButton*>("acceptButton")->click();
        });
    click("readPrivacyButton");
    EXPECT_TRUE(readOnly);
}

// Answers the next count boxes through their accept buttons, noting their titles and the cause a
// box shows under its text; each box with a cause is captured first.
void answerNotingCauses(QStringList& titles, QStringList& causes, int count)
{
    // The lists are held by reference and must outlive every box. A count of 3 answers three
    // boxes, going 3, 2, 1; the first answer is registered whatever the count.
    guitest::withModalBox(
        [&titles, &causes, count](QWidget* box)
        {
            titles << box->windowTitle();
            // A dialog of another type gives null here and adds only its title.
            if (auto* message = qobject_cast<QMessageBox*>(box);
                message && !message->informativeText().isEmpty())
            {
                causes << message->informativeText();
                guitest::grabWindow(box, QStringLiteral("options_consent_not_saved_full_disk"));
            }
            if (auto* accept = box->findChild<QAbstractButton*>(QStringLiteral("acceptButton")))
                accept->click();
            // The next answer is registered inside this handler, before the page can go on to open
            // its next box.
            if (count > 1)
                answerNotingCauses(titles, causes, count - 1);
        });
}

// The first consent given where the settings' disk is full (a small file system filled to its last
// byte, in mounts of a process of the case's own): the box names the settings file and why it was
// not saved, the consent holds all the same (its question goes from the page), and the page still
// ends the event loop for the restart. (The restart itself: UserFilesClient's case.)
using UserHomesOptionsPage = OptionsPageTest;

// The alias gives this test a suite name of its own while it keeps the same fixture.
TEST_F(UserHomesOptionsPage, ConsentGivenOnAFullDiskShowsTheBoxWithWhy)
{
    show();
    const QString settings = QtUI::SettingsStore::filePath();
    const QString folder = QFileInfo(settings).absolutePath();
    // The folder has to exist before a file system can be mounted on it.
    ASSERT_TRUE(QDir().mkpath(folder));
    QStringList titles;
    QStringList causes;
    // Stays -1 if the event loop never ran.
    int ended = -1;
    const std::string apart = guitest::inOwnMounts(
        [&folder]
        {
            // An empty text means success. The disk is filled only after the mount succeeded, so a
            // failed mount never leads to filling the real folder.
            std::string why = guitest::mountSmallFileSystem(folder, 64 * 1024);
            return why.empty() ? guitest::fillFileSystem(folder) : why;
        },
        [&]
        {
            answerNotingCauses(titles, causes, 3);
            QTimer::singleShot(0, [this] { click("outTrafficCheckButton"); });
            ended = QCoreApplication::exec();
        });
    // A machine that does not allow such mounts skips the case, with the reason, instead of
    // failing it.
    if (!apart.empty())
        GTEST_SKIP() << "no file system of the case's own: " << apart;

    EXPECT_EQ(ended, QtUI::restartExitCode);
    // The failed save is reported between the consent and the restart question, and does not stop
    // the restart.
    EXPECT_EQ(titles, QStringList({lookup("PrivacyDialogTitle"), lookup("SettingsNotSavedDialogTitle"),
                                   lookup("RestartDialogTitle")}));
    // The reason is built from the system's own text for a full disk, decoded from the local
    // encoding, so the check holds in any locale.
    EXPECT_EQ(causes, QStringList{QtUI::HostFolders::maskHomePath(settings) + ": " +
                                  QString::fromLocal8Bit(std::strerror(ENOSPC))});
    EXPECT_FALSE(QFileInfo::exists(settings)) << "nothing stored, nothing left";
    EXPECT_TRUE(QtUI::ResourceHandler::instance()->isPrivacyAccepted()) << "held by the process";
    // isHidden() asks for the button's own state; a hidden parent alone would not satisfy it.
    EXPECT_TRUE(child("outTrafficCheckButton")->isHidden());
}

// The manager's verdicts as its signal carries them: one box per known bit, in the table's order.
TEST_F(OptionsPageTest, EachKnownErrorBitShowsItsBoxAndTheOthersNothing)
{
    show();
    // Brings up the registration fields, two of which are expected to take the focus below.
    click("registerButton");
    const struct
    {
        // A mask of bits: 0x4 | 0x8 is 0xc and asks for two boxes.
        int code;
        QStringList titles;
        // The field left with the focus after the last box. With 0x10 | 0x1 the email box comes
        // first and the login box second, so the focus ends on the login name.
        const char* focus;
    } verdicts[] = {
        {0x4 | 0x8,
         {lookup("UsernameTakenDialogTitle"), lookup("EmailTakenDialogTitle")},
         "registerEmailLineEdit"},
        {0x10 | 0x1, {lookup("InvalidEmailDialogTitle"), lookup("LoginFailedDialogTitle")}, "userLineEdit"},
        {0x4, {lookup("UsernameTakenDialogTitle")}, "registerUserLineEdit"},
    };
    for (const auto& verdict : verdicts)
    {
        QStringList titles;
        // As many answers as expected titles, since the emit below does not return before its
        // boxes are closed.
        answerBoxes(titles, verdict.titles.size());
        emit QtUI::NetworkManager::instance()->networkError(verdict.code, "refused");
        EXPECT_EQ(titles, verdict.titles) << verdict.code;
        EXPECT_EQ(page->focusWidget(), child(verdict.focus)) << verdict.code;
    }
    // No answer is registered for these codes: the emit has to return by itself, with no box open.
    for (int code : {0x2, 0x1000, 0x2000})
    {
        emit QtUI::NetworkManager::instance()->networkError(code, "elsewhere");
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << code;
    }
    EXPECT_TRUE(visible("registerPanel"));
}

// The results page wired to the resource handler as the main window wires it.
class ClearHistoryTest : public OptionsPageTest
{
protected:
    void SetUp() override
    {
        OptionsPageTest::SetUp();
        qRegisterMetaType<tfw::TestResultList>("tfw::TestResultList");
        // The window owns the page as its child. It stays hidden so that it does not cover the
        // options page.
        results = new QtUI::ResultsPage(&window);
        results->hide();
        QObject::connect(resourceHandler, &QtUI::ResourceHandler::sendTestList, results,
                         &QtUI::ResultsPage::onTestListReceived);
        QObject::connect(resourceHandler, &QtUI::ResourceHandler::sendResultHistoryEntries, results,
                         &QtUI::ResultsPage::onResultHistoryEntriesReceived);
        QObject::connect(page, &QtUI::OptionsPage::resultsDeleted, [this] { ++deleted; });
        // Comes after the connections, since a list sent before them would never reach the results
        // page.
        resourceHandler->loadTestList();
        sessions.write({"Config A"}, {resultsdriver::stored({resultsdriver::result("cl_tollek", 12.5)})});
        // The state both tests measure against. A failure here also keeps the test body from
        // running.
        ASSERT_EQ(resultsdriver::historyRows(results).size(), 2u);
        show();
    }

    // Owned by the window, so the fixture does not delete it.
    QtUI::ResultsPage* results = nullptr;
    resultsdriver::SessionWriter sessions;
    int deleted = 0;
};

TEST_F(ClearHistoryTest, OkRemovesTheResultsAndTheHistoryIsEmptyAfterItsReload)
{
    QStringList titles;
    answerBoxes(titles);
    click("clearResultHistoryButton");
    EXPECT_EQ(titles, QStringList{lookup("ClearHistoryDialogTitle")});
    // The results folder itself goes, not just the sessions in it.
    EXPECT_FALSE(QDir(resourceHandler->getResultsPath()).exists());
    const std::vector<ResultsHistoryItemWidget*> rows = resultsdriver::historyRows(results);
    // Stops the test unless one row is left, as the next line reads it: the row saying that there
    // are no results yet.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]->majorText(), lookup("Results_NoResultsYet"));
    EXPECT_TRUE(results->getBestResults().empty());
    EXPECT_EQ(deleted, 1);
}

TEST_F(ClearHistoryTest, CancelChangesNothing)
{
    QStringList titles;
    answerBoxes(titles, 1, "rejectButton");
    click("clearResultHistoryButton");
    EXPECT_EQ(titles, QStringList{lookup("ClearHistoryDialogTitle")});
    // The one session written by the set-up is still on disk.
    EXPECT_EQ(QDir(resourceHandler->getResultsPath()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 1);
    EXPECT_EQ(resultsdriver::historyRows(results).size(), 2u);
    EXPECT_EQ(deleted, 0);
}

} // namespace
