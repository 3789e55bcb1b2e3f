/*
 * Drives the account controls of the options page against a real server process and checks boxes,
 * focus, field texts and panels after the answers. The fixture starts the server, shakes hands,
 * registers one account and only then builds the page. An AnswerLog on the process-wide
 * NetworkManager keeps the answers as strings; the cases wait for a count and compare what came
 * after a remembered position. The last test runs this same executable again as child processes,
 * with their role in the environment, to see what a second start over the same home folder shows.
 */
#include "platform/server/testing/ServerProcess.h"
#include "qtuimodule/common/services/NetworkManager.h"
#include "qtuimodule/common/test/options/OptionsPageDriver.h"
#include "zu/testing/Processes.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <cstdio>
#include <gtest/gtest.h>
#include <memory>
#include <string>

using namespace optionsdriver;
using corvane::testing::ServerProcess;
using corvane::testing::ServerSetup;
using QtUI::NetworkManager;

namespace
{

// A server's answer on a loaded machine: the watchdog's time, never a bound.
constexpr int kAnswerWaitMs = guitest::watchdogMs;

// The manager's answers, in the order they arrived.
class AnswerLog
{
public:
    // Answers are recorded only from here on, so a log has to exist before the handshake it is to
    // hold.
    explicit AnswerLog(NetworkManager* manager)
    {
        QObject::connect(manager, &NetworkManager::connected, [this] { answers << "connected"; });
        QObject::connect(manager, &NetworkManager::registrationSucceeded,
                         [this] { answers << "registered"; });
        QObject::connect(manager, &NetworkManager::loggedIn, [this] { answers << "loggedIn"; });
        QObject::connect(manager, &NetworkManager::loggedOut, [this] { answers << "loggedOut"; });
        // The code is written in hexadecimal and the message is dropped: code 1 becomes "error
        // 0x1", the text the cases compare with.
        QObject::connect(manager, &NetworkManager::networkError,
                         [this](int code, const std::string&)
                         { answers << QStringLiteral("error 0x") + QString::number(code, 16); });
    }

    // Counts from the start of the log, not from the call: with two answers already there,
    // waitFor(2) is met without a new one. Callers therefore pass the old size plus one. False
    // means the time ran out first.
    bool waitFor(int count) const
    {
        return guitest::waitUntil([&] { return answers.size() >= count; }, kAnswerWaitMs);
    }

    // The cases only append to it, so a size taken earlier stays a valid start for mid().
    QStringList answers;
};

// Points the process's network manager at the server and shakes hands.
void connectTo(const ServerProcess& server, AnswerLog& log)
{
    NetworkManager::instance()->configure({server.clientUrl()}, "windows_cl", "corva20", "2.0.0");
    NetworkManager::instance()->handshake();
    // Needs a fresh log: an older entry would satisfy the count of one before the handshake is
    // answered.
    ASSERT_TRUE(log.waitFor(1));
    ASSERT_EQ(log.answers.last(), "connected");
}

// The page over the process's network manager, which talks to a real server of the case's own.
class AccountTest : public OptionsPageFixture
{
protected:
    // The order matters: the log comes before the handshake, the account before the base SetUp
    // that builds the page. A failed ASSERT leaves only the function it stands in, so the two
    // helper calls are wrapped to end the set-up too.
    void SetUp() override
    {
        ServerSetup setup;
        setup.minClientVersion = "2.0.0";
        // A server that cannot start throws: named here, not as a failure of unknown place.
        ASSERT_NO_THROW(server = std::make_unique<ServerProcess>(scratch.path().toStdString(), setup));
        log = std::make_unique<AnswerLog>(NetworkManager::instance());
        ASSERT_NO_FATAL_FAILURE(connectTo(*server, *log));
        ASSERT_NO_FATAL_FAILURE(createAccount("ada", "ada@example.org", kAdaPassword));
        OptionsPageFixture::SetUp();
        show();
        // Read last, so that mid(answered) holds only what the case itself causes. The handshake
        // and the registration make it 2, unless the page's own start brought more.
        answered = log->answers.size();
    }

    // An account made before the page exists, so the page shows no box for it.
    void createAccount(const char* name, const char* email, const QString& password)
    {
        // Taken before the request, so the wait is for one answer more and last() is then the
        // answer to this registration.
        const int before = log->answers.size();
        NetworkManager::instance()->registerUser(email, name, password);
        ASSERT_TRUE(log->waitFor(before + 1));
        ASSERT_EQ(log->answers.last(), "registered");
    }

    // Clicks the button and waits for the box the manager's answer brings up.
    QStringList clickAndAnswer(const char* name, int boxes = 1)
    {
        QStringList titles;
        // Armed before the click, so the handler is in place whether the box comes up during the
        // click or only with the server's answer.
        answerBoxes(titles, boxes);
        click(name);
        // An EXPECT, since ASSERT needs a function that returns void; on a timeout the caller gets
        // the shorter list and its comparison fails as well.
        EXPECT_TRUE(guitest::waitUntil([&] { return titles.size() >= boxes; }, kAnswerWaitMs)) << name;
        return titles;
    }

    void fillRegistration(const QString& user, const QString& pass1, const QString& pass2,
                          const QString& email)
    {
        type("registerUserLineEdit", user);
        type("registerPassLineEdit1", pass1);
        type("registerPassLineEdit2", pass2);
        type("registerEmailLineEdit", email);
    }

    void login(const QString& user, const QString& password)
    {
        type("userLineEdit", user);
        type("passLineEdit", password);
    }

    // A typed password is in no log and in no file below the case's home or output folder.
    void expectNowhereOnDisk(const QString& password) const
    {
        // The search is for the plain UTF-8 text; a password written in another form would not
        // match. The server's scratch folder is not in the list.
        const QByteArray bytes = password.toUtf8();
        for (const QString& folder :
             {QDir::homePath(), resourceHandler->getOutputPath(), resourceHandler->getLogsPath()})
            EXPECT_FALSE(guitest::anyFileBelowContains(folder, bytes)) << folder.toStdString();
    }

    // Asks the page for its own focus child, not the application for the active one, so the answer
    // does not depend on the window being activated.
    QWidget* focused() const { return page->focusWidget(); }

    static inline const QString kAdaPassword = QStringLiteral("Ada-Secret-7731");

    // Declared before the server and so destroyed after it: the folder outlives the ServerProcess
    // that was given it.
    QTemporaryDir scratch;
    std::unique_ptr<ServerProcess> server;
    std::unique_ptr<AnswerLog> log;
    int answered = 0;
    // A member, because answerBoxes() keeps a reference to the list and fills it after the call
    // has returned.
    QStringList titlesSeen;
};

TEST_F(AccountTest, RegistrationSucceedsAndTakenNameTakenEmailAndInvalidEmailShowTheirBoxes)
{
    const QString password = QStringLiteral("Bea-Secret-5520");
    click("registerButton");
    fillRegistration("bea", password, password, "bea@example.org");
    // clickAndAnswer() would return only after the box, and this case has to read the fields
    // between the click and the answer.
    answerBoxes(titlesSeen);
    click("submitButton");
    // Nothing changes until the server answers.
    EXPECT_EQ(field("registerPassLineEdit1")->text(), password);
    EXPECT_EQ(field("registerPassLineEdit2")->text(), password);
    ASSERT_TRUE(guitest::waitUntil([&] { return titlesSeen.size() == 1; }, kAnswerWaitMs));
    EXPECT_EQ(titlesSeen.last(), lookup("RegistrationFeedbackDialogTitle"));
    EXPECT_TRUE(visible("rightPanel"));
    EXPECT_FALSE(visible("registerPanel"));
    // The accepted passwords go; name and e-mail stay.
    EXPECT_TRUE(field("registerPassLineEdit1")->text().isEmpty());
    EXPECT_TRUE(field("registerPassLineEdit2")->text().isEmpty());
    EXPECT_EQ(field("registerUserLineEdit")->text(), "bea");
    EXPECT_EQ(field("registerEmailLineEdit")->text(), "bea@example.org");

    // The rows build on the registration above: the first shares only its name, the second only
    // its e-mail, the third neither but has an address without an @. Each row is refused, so none
    // of them adds an account that could disturb the next.
    const struct
    {
        const char* user;
        const char* email;
        const char* title;
        const char* focus;
    } refusals[] = {
        {"bea", "other@example.org", "UsernameTakenDialogTitle", "registerUserLineEdit"},
        {"cleo", "bea@example.org", "EmailTakenDialogTitle", "registerEmailLineEdit"},
        {"dora", "no-address", "InvalidEmailDialogTitle", "registerEmailLineEdit"},
    };
    for (const auto& refusal : refusals)
    {
        // The first turn needs this, as the accepted registration closed the panel; later turns
        // press it with the refused form still open.
        click("registerButton");
        fillRegistration(refusal.user, password, password, refusal.email);
        EXPECT_EQ(clickAndAnswer("submitButton"), QStringList{lookup(refusal.title)}) << refusal.title;
        EXPECT_EQ(focused(), child(refusal.focus)) << refusal.title;
        EXPECT_TRUE(visible("registerPanel")) << refusal.title;
        // A refused form keeps both passwords: only the refused field needs a new text.
        EXPECT_EQ(field("registerPassLineEdit1")->text(), password) << refusal.title;
        EXPECT_EQ(field("registerPassLineEdit2")->text(), password) << refusal.title;
        titlesSeen.clear();
    }
    guitest::grabWidget(&window, "options_registration_refused");
    expectNowhereOnDisk(password);
}

TEST_F(AccountTest, WrongPasswordShowsTheLoginErrorAndThePageStaysLoggedOut)
{
    const QString wrong = QStringLiteral("Not-Ada-Secret-9902");
    login("ada", wrong);
    EXPECT_EQ(clickAndAnswer("loginButton"), QStringList{lookup("LoginFailedDialogTitle")});
    // The refused password stays, so a second click sends the same request again.
    EXPECT_EQ(field("passLineEdit")->text(), wrong);
    EXPECT_EQ(clickAndAnswer("loginButton"), QStringList{lookup("LoginFailedDialogTitle")});
    // One entry for each click: had the second click sent nothing, a single error would stand
    // here.
    EXPECT_EQ(log->answers.mid(answered), QStringList({"error 0x1", "error 0x1"}));
    EXPECT_EQ(field("passLineEdit")->text(), wrong);
    guitest::grabWidget(&window, "options_login_refused");
    EXPECT_FALSE(visible("loggedInLabel"));
    EXPECT_TRUE(visible("userLineEdit"));
    EXPECT_TRUE(visible("registerButton"));
    EXPECT_EQ(button("loginButton")->text(), "Log in");
    // login() typed into the password field last, so the focus on the user name shows that it was
    // moved afterwards.
    EXPECT_EQ(focused(), child("userLineEdit"));
    EXPECT_FALSE(NetworkManager::instance()->isLoggedIn());
    expectNowhereOnDisk(wrong);
}

TEST_F(AccountTest, GoodLoginShowsTheWelcomeAndLoggingOutRestoresTheFields)
{
    login("ada", kAdaPassword);
    // No box is expected for a good login, so no handler is armed and the welcome label is the
    // sign that the answer came.
    click("loginButton");
    EXPECT_EQ(field("passLineEdit")->text(), kAdaPassword);
    ASSERT_TRUE(guitest::waitUntil([&] { return visible("loggedInLabel"); }, kAnswerWaitMs));
    // The accepted password is not kept in the hidden field.
    EXPECT_TRUE(field("passLineEdit")->text().isEmpty());
    EXPECT_EQ(child<QLabel>("loggedInLabel")->text(), "Welcome! You are now logged in as: ada");
    EXPECT_EQ(button("loginButton")->text(), "Log out");
    EXPECT_FALSE(visible("registerButton"));
    EXPECT_FALSE(visible("userLineEdit"));
    EXPECT_FALSE(visible("passLineEdit"));
    guitest::grabWidget(&window, "options_logged_in");

    // The login's answer has to be in the log by now, or it would be taken for the logout's. It
    // is, because the log was connected to the manager before the page was built and Qt calls
    // slots in the order of their connection.
    const int before = log->answers.size();
    click("loginButton");
    ASSERT_TRUE(log->waitFor(before + 1));
    EXPECT_EQ(log->answers.mid(before), QStringList{"loggedOut"});
    EXPECT_FALSE(visible("loggedInLabel"));
    EXPECT_TRUE(visible("userLineEdit"));
    EXPECT_TRUE(visible("passLineEdit"));
    EXPECT_TRUE(visible("registerButton"));
    EXPECT_EQ(button("loginButton")->text(), "Log in");
    EXPECT_EQ(field("userLineEdit")->text(), "ada");
    expectNowhereOnDisk(kAdaPassword);
}

// A login that succeeds while a refused registration is still open closes the form, and the
// refused passwords do not wait in it for the next user of the machine.
TEST_F(AccountTest, GoodLoginClosesARefusedRegistrationAndEmptiesItsPasswords)
{
    const QString refused = QStringLiteral("Refused-Secret-4417");
    click("registerButton");
    // SetUp registered "ada", so the name is refused although the e-mail is new.
    fillRegistration("ada", refused, refused, "other@example.org");
    EXPECT_EQ(clickAndAnswer("submitButton"), QStringList{lookup("UsernameTakenDialogTitle")});
    // ASSERTs, since without an open form that still holds the password the checks after the login
    // would pass with nothing to close or empty.
    ASSERT_TRUE(visible("registerPanel"));
    ASSERT_EQ(field("registerPassLineEdit1")->text(), refused);

    login("ada", kAdaPassword);
    click("loginButton");
    ASSERT_TRUE(guitest::waitUntil([&] { return visible("loggedInLabel"); }, kAnswerWaitMs));
    EXPECT_FALSE(visible("registerPanel"));
    EXPECT_TRUE(visible("rightPanel"));
    EXPECT_TRUE(field("registerPassLineEdit1")->text().isEmpty());
    EXPECT_TRUE(field("registerPassLineEdit2")->text().isEmpty());
    guitest::grabWidget(&window, "options_logged_in_after_refused_registration");
    expectNowhereOnDisk(refused);
}

// Each refused form shows its box and leaves the page without a request: a wrong login sent
// afterwards is the first answer the manager brings.
TEST_F(AccountTest, MissingInputAndDifferentPasswordsShowTheirBoxesAndSendNothing)
{
    // The focus goes to the first empty field: with both empty it is the user name, and a password
    // alone leads there too.
    const struct
    {
        const char* user;
        const char* password;
        const char* focus;
    } logins[] = {
        {"", "", "userLineEdit"}, {"ada", "", "passLineEdit"}, {"", "Eve-Secret-1", "userLineEdit"}};
    for (const auto& attempt : logins)
    {
        login(attempt.user, attempt.password);
        EXPECT_EQ(clickAndAnswer("loginButton"), QStringList{lookup("MissingParametersDialogTitle")})
            << attempt.focus;
        EXPECT_EQ(focused(), child(attempt.focus));
    }

    click("registerButton");
    const QString secret = QStringLiteral("Eve-Secret-4410");
    // The first four rows leave out one field each. One empty password beside a filled one counts
    // as missing, not as different, so emptiness is checked first. The last row differs only in
    // case, "Eve-Secret-4410" against "eve-secret-4410", and must still be a mismatch.
    const struct
    {
        const char* user;
        QString pass1;
        QString pass2;
        const char* email;
        const char* title;
        const char* focus;
    } forms[] = {
        {"", secret, secret, "eve@example.org", "MissingParametersDialogTitle", "registerUserLineEdit"},
        {"eve", "", secret, "eve@example.org", "MissingParametersDialogTitle", "registerPassLineEdit1"},
        {"eve", secret, "", "eve@example.org", "MissingParametersDialogTitle", "registerPassLineEdit2"},
        {"eve", secret, secret, "", "MissingParametersDialogTitle", "registerEmailLineEdit"},
        {"eve", secret, secret.toLower(), "eve@example.org", "PasswordMismatchDialogTitle",
         "registerPassLineEdit1"},
    };
    for (const auto& form : forms)
    {
        fillRegistration(form.user, form.pass1, form.pass2, form.email);
        EXPECT_EQ(clickAndAnswer("submitButton"), QStringList{lookup(form.title)}) << form.focus;
        EXPECT_EQ(focused(), child(form.focus)) << form.focus;
    }
    // The last row was the mismatch, which empties both fields, unlike a refusal by the server,
    // which keeps them.
    EXPECT_TRUE(field("registerPassLineEdit1")->text().isEmpty());
    EXPECT_TRUE(field("registerPassLineEdit2")->text().isEmpty());
    EXPECT_TRUE(visible("registerPanel"));

    click("registerCloseButton");
    // No account has this name; the server answers with the same code, and the page with the same
    // box, as for a wrong password.
    login("nobody", "Nobody-Secret-3");
    EXPECT_EQ(clickAndAnswer("loginButton"), QStringList{lookup("LoginFailedDialogTitle")});
    // Three logins and five registrations were refused before this one. Had the page sent any of
    // them, its answer would stand here as a further entry.
    EXPECT_EQ(log->answers.mid(answered), QStringList{"error 0x1"});
    expectNowhereOnDisk(secret);
}

// Remember me is about the next start of the program: each start is a process of this test
// program over one home folder, the first logging in, the second reporting what its page shows.
const char* const kRoleVariable = "CORVANE_OPTIONS_START";
// The server belongs to the parent process, so its address is handed to the children; only the
// first start reads it.
const char* const kServerVariable = "CORVANE_OPTIONS_SERVER";

// Runs in a child process. A failed ASSERT here makes that process end with a code other than 0,
// which runStart() reports in the parent.
void firstStartLogsIn(bool remember)
{
    AnswerLog log(NetworkManager::instance());
    NetworkManager::instance()->configure({qgetenv(kServerVariable).toStdString()}, "windows_cl", "corva20",
                                          "2.0.0");
    NetworkManager::instance()->handshake();
    ASSERT_TRUE(log.waitFor(1));
    QtUI::ResourceHandler::instance()->loadDictionaries();
    QWidget window;
    auto* page = new QtUI::OptionsPage(&window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, guitest::windowWaitMs));
    page->findChild<QLineEdit*>("userLineEdit")->setText("ada");
    QTest::keyClicks(page->findChild<QLineEdit*>("passLineEdit"), "Ada-Secret-7731");
    // One click turns the switch on, because it starts off in a fresh home folder; the "forget"
    // start leaves it alone.
    if (remember)
        QTest::mouseClick(page->findChild<QAbstractButton*>("rememberCheckButton"), Qt::LeftButton);
    QTest::mouseClick(page->findChild<QAbstractButton*>("loginButton"), Qt::LeftButton);
    // The second answer: the handshake's is the first in this process's log.
    ASSERT_TRUE(log.waitFor(2));
    ASSERT_EQ(log.answers.last(), "loggedIn");
}

void secondStartReports()
{
    QtUI::ResourceHandler::instance()->loadDictionaries();
    QWidget window;
    auto* page = new QtUI::OptionsPage(&window);
    // The window is never shown here, so isVisible() would be false for every child; isHidden()
    // tells what the page itself decided.
    const bool loggedIn = !page->findChild<QLabel*>("loggedInLabel")->isHidden();
    const QString switchText = page->findChild<QAbstractButton*>("rememberCheckButton")->text();
    // The label's text is printed even when the label is hidden, so a logged-out report may go on
    // after "Off".
    std::printf("START-STATE %d %s %s\n", loggedIn ? 1 : 0, qPrintable(switchText),
                qPrintable(page->findChild<QLabel*>("loggedInLabel")->text()));
}

// Runs one start of the program as this test in a process of its own; its output.
QString runStart(const QString& home, const QString& role, const std::string& serverUrl)
{
    // The home and all three XDG folders lie in the one given folder, so two starts with the same
    // home share their stored state and nothing of the user's own is used.
    const std::string folder = home.toStdString();
    // The filter has to follow the test's name: without a match the child would run no test and
    // never reach its role.
    zutest::Program start({QCoreApplication::applicationFilePath().toStdString(),
                           "--gtest_filter=RememberMeTest.KeepsTheLoginForTheNextStartOnlyWhenOn"},
                          {"HOME=" + folder, "XDG_CONFIG_HOME=" + folder + "/.config",
                           "XDG_DATA_HOME=" + folder + "/.local/share",
                           "XDG_CACHE_HOME=" + folder + "/.cache",
                           std::string(kRoleVariable) + "=" + role.toStdString(),
                           std::string(kServerVariable) + "=" + serverUrl});
    start.errorsWithOutput = true;
    zutest::ChildProcess process(start);
    const zutest::ChildEnd& end = process.end();
    EXPECT_TRUE(end.exitedWith(0)) << role.toStdString() << ": " << end.why << '\n' << end.said;
    return QString::fromStdString(end.said);
}

TEST(RememberMeTest, KeepsTheLoginForTheNextStartOnlyWhenOn)
{
    // Looked at before anything else: a child that went past these branches would start a server
    // and further children of its own.
    const QByteArray role = qgetenv(kRoleVariable);
    if (role == "remember" || role == "forget")
        return firstStartLogsIn(role == "remember");
    if (role == "report")
        return secondStartReports();

    QTemporaryDir scratch;
    ServerSetup setup;
    setup.minClientVersion = "2.0.0";
    const ServerProcess server(scratch.path().toStdString(), setup);
    AnswerLog log(NetworkManager::instance());
    ASSERT_NO_FATAL_FAILURE(connectTo(server, log));
    NetworkManager::instance()->registerUser("ada@example.org", "ada", "Ada-Secret-7731");
    ASSERT_TRUE(log.waitFor(2));
    ASSERT_EQ(log.answers.last(), "registered");

    // Compared with contains(), since the child's output also has the test framework's lines
    // around the report.
    const struct
    {
        const char* first;
        const char* expected;
    } cases[] = {{"remember", "START-STATE 1 On Welcome! You are now logged in as: ada"},
                 {"forget", "START-STATE 0 Off"}};
    for (const auto& c : cases)
    {
        // A new home for each turn, so that "forget" cannot find the login "remember" stored. The
        // first start's output is not needed; runStart() checks its exit code.
        const QTemporaryDir home;
        runStart(home.path(), c.first, server.clientUrl());
        const QString report = runStart(home.path(), "report", server.clientUrl());
        EXPECT_TRUE(report.contains(c.expected)) << c.first << ": " << report.toStdString();
    }
}

} // namespace
