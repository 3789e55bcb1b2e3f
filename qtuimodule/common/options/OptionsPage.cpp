/*
 * Runs the settings page as a set of Qt slots around one generated form. User actions go to the
 * network manager, the resource handler or a dialog, and the manager's signals switch the page
 * between its logged-in and logged-out state. The right panel, the registration panel and the
 * follow-us panel take turns, so a slot that shows one of them hides what it replaces. Captions
 * come from the dictionary through localize(), which reads loginButtonKey and storedUserName, so
 * both must be up to date before it is called.
 */
#include "qtuimodule/common/options/OptionsPage.h"

#include "platform/servlo/Status.h"
#include "qtuimodule/common/services/Dictionary.h"
#include "qtuimodule/common/services/NetworkManager.h"
#include "qtuimodule/common/services/ResourceHandler.h"
#include "qtuimodule/common/start/ClientEntry.h"
#include "qtuimodule/common/start/EULADialog.h"
#include "qtuimodule/common/widgets/MessageBox.h"
#include "ui_OptionsPage.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QIntValidator>
#include <QUrl>
#include <limits>
#include <memory>

namespace QtUI
{
namespace
{

// An empty or unreadable field counts as 0, which the benchmark page reads as "own size".
int fieldValue(const QLineEdit* edit)
{
    // toInt also fails on a number too large for int, so "1920" gives 1920 while "" and
    // "99999999999" both give 0.
    bool ok = false;
    const int value = edit->text().toInt(&ok, 10);
    return ok ? value : 0;
}

void setKeyText(QLabel* label, const char* key)
{
    label->setText(Dictionary::lookup(QString::fromLatin1(key)));
}

void setKeyText(QAbstractButton* button, const char* key)
{
    button->setText(Dictionary::lookup(QString::fromLatin1(key)));
}

void setKeyPlaceholder(QLineEdit* edit, const char* key)
{
    edit->setPlaceholderText(Dictionary::lookup(QString::fromLatin1(key)));
}

// Takes the caption from the button's present state, for use when no toggled signal has arrived,
// as after a change of language.
void setSwitchText(QAbstractButton* button)
{
    setKeyText(button, button->isChecked() ? "SwitchStateOn" : "SwitchStateOff");
}

} // namespace

OptionsPage::OptionsPage(QWidget* parent) : QWidget(parent), ui(new Ui::OptionsPage)
{
    ui->setupUi(this);
    pixelRatio = devicePixelRatio();
    if (pixelRatio > 1.0)
        applyRetinaImages();

    // A connection delivers only signals emitted after it was made. A login that already exists is
    // therefore not announced here, and the constructor asks isLoggedIn() itself further down.
    networkManager = NetworkManager::instance();
    connect(networkManager, &NetworkManager::networkError, this, &OptionsPage::onNetworkError);
    connect(networkManager, &NetworkManager::registrationSucceeded, this,
            &OptionsPage::onRegistrationSucceeded);
    connect(networkManager, &NetworkManager::loggedIn, this, &OptionsPage::onLoggedIn);
    connect(networkManager, &NetworkManager::loggedOut, this, &OptionsPage::onLoggedOut);
    connect(this, &OptionsPage::logoutOnClose, networkManager, &NetworkManager::onLogoutOnCloseToggled);

    installValidators();
    wireBrightnessButtons();
    ui->followUsPanel->hide();
    ui->registerPanel->hide();
    connect(ui->forceBrightnessCheckButton, &QPushButton::toggled, this, &OptionsPage::forceBrightness);
    // toggled is emitted only when the state changes, so the state the form starts with has to be
    // applied by hand.
    forceBrightness(ui->forceBrightnessCheckButton->isChecked());

    connectControls();
    connectSwitchCaptions();
    setLinks();

    ui->downloadDatabaseLabel->hide();
    ui->databaseDownloadCheckButton->hide();
    // Their row goes too: left empty, it still takes the column's spacing, which the information
    // paragraph lacks when the larger fonts of a high-resolution screen wrap it to more lines.
    ui->widget_3->hide();
    ui->fpsWidget->hide();
    ui->forceBrightnessWidget->hide();
    ui->loggedInLabel->hide();
    loginButtonKey = QStringLiteral("Login");

    ui->rememberCheckButton->setChecked(networkManager->isLoggedIn());
    if (networkManager->isLoggedIn())
    {
        // The name must be stored before onLoggedIn(), whose call to localize() builds the welcome
        // text from it.
        storedUserName = networkManager->getStoredUserName();
        onLoggedIn();
    }
    // Needs the click connections and the hidden panels from above, because it opens the follow-us
    // panel through a simulated click.
    applyProductNameRule();
    localize();
}

// Defined here and not in the header because unique_ptr can delete Ui::OptionsPage only where its
// full type is known.
OptionsPage::~OptionsPage() = default;

void OptionsPage::applyRetinaImages()
{
    ui->logoLabel->setStyleSheet(
        "QLabel#logoLabel{ border-image: url(:/retina_logo.png) 0 0 0 0 stretch stretch; }");
    ui->orgLogoLabel->setStyleSheet(
        "QLabel#orgLogoLabel{ border-image: url(:/retina_org_logo.png) 0 0 0 0 stretch stretch; }");
    const QString style = QStringLiteral("QPushButton#<name>Button     {         border-image: "
                                         "url(:/retina_social_<name>.png) 0 0 0 0 stretch stretch;     }");
    for (QPushButton* button : socialButtons())
    {
        // The object name supplies both the selector and the image. "twitterButton" loses its last
        // six characters, and "twitter" then gives QPushButton#twitterButton and
        // :/retina_social_twitter.png. A button added to socialButtons() must follow the same
        // naming. The template is copied for each button because replace() changes the string it
        // is called on.
        QString name = button->objectName();
        name.chop(int(qstrlen("Button")));
        button->setStyleSheet(QString(style).replace(QStringLiteral("<name>"), name));
    }
}

// In the order the high-resolution images are applied.
std::vector<QPushButton*> OptionsPage::socialButtons() const
{
    return {ui->twitterButton, ui->facebookButton, ui->linkedinButton,
            ui->youtubeButton, ui->vimeoButton,    ui->gplusButton};
}

// Ordered from darkest to brightest; wireBrightnessButtons() derives each button's value from its
// position, so a change of order changes the values.
std::vector<QPushButton*> OptionsPage::brightnessButtons() const
{
    return {ui->brightness0Button, ui->brightness25Button, ui->brightness50Button, ui->brightness75Button,
            ui->brightness100Button};
}

void OptionsPage::installValidators()
{
    const int largest = std::numeric_limits<int>::max();
    // The page owns the validators as their parent. The upper limit is the largest int, so an
    // accepted number also fits the conversion in fieldValue().
    ui->customResWidthEdit->setValidator(new QIntValidator(0, largest, this));
    ui->customResHeightEdit->setValidator(new QIntValidator(0, largest, this));
}

void OptionsPage::wireBrightnessButtons()
{
    int brightness = 0;
    for (QPushButton* button : brightnessButtons())
    {
        connect(button, &QPushButton::clicked, this, &OptionsPage::onBrightnessButtonClicked);
        // The value travels with the button as a property, 0, 25, 50, 75 and 100 in turn, so one
        // slot can serve all five.
        button->setProperty("brightness", brightness);
        brightness += 25;
    }
}

void OptionsPage::connectControls()
{
    connect(ui->followUsButton, &QPushButton::clicked, this, &OptionsPage::onFollowUsClicked);
    connect(ui->followUsCloseButton, &QPushButton::clicked, this, &OptionsPage::onFollowUsCloseClicked);
    connect(ui->readLicenseButton, &QPushButton::clicked, this, &OptionsPage::onReadEULAClicked);
    connect(ui->readPrivacyButton, &QPushButton::clicked, this, &OptionsPage::onReadPrivacyClicked);
    connect(ui->clearResultHistoryButton, &QPushButton::clicked, this, &OptionsPage::onClearResultsClicked);
    connect(ui->registerButton, &QPushButton::clicked, this, &OptionsPage::onRegisterClicked);
    connect(ui->registerCloseButton, &QPushButton::clicked, this, &OptionsPage::onRegisterCloseClicked);

    connect(ui->submitButton, &QPushButton::clicked, this, &OptionsPage::onSubmitButtonClicked);
    // Return in any of the four fields acts like the submit button; onSubmitButtonClicked() then
    // checks that the form is complete.
    for (QLineEdit* field : {ui->registerUserLineEdit, ui->registerPassLineEdit1, ui->registerPassLineEdit2,
                             ui->registerEmailLineEdit})
        connect(field, &QLineEdit::returnPressed, this, &OptionsPage::onSubmitButtonClicked);

    connect(ui->loginButton, &QPushButton::clicked, this, &OptionsPage::onLoginClicked);
    connect(ui->userLineEdit, &QLineEdit::returnPressed, this, &OptionsPage::onLoginClicked);
    connect(ui->passLineEdit, &QLineEdit::returnPressed, this, &OptionsPage::onLoginClicked);
    // Signal to signal: the switch's new state is passed on unchanged as logoutOnClose, which the
    // constructor has connected to the network manager.
    connect(ui->rememberCheckButton, &QPushButton::toggled, this, &OptionsPage::logoutOnClose);

    connect(ui->customResCheckButton, &QPushButton::toggled, this, &OptionsPage::onCustomResChecked);
    // textChanged reports each change as it happens, and editingFinished sends the pair once more
    // when the user leaves the field or presses Return. Both fields start disabled and are enabled
    // by onCustomResChecked().
    for (QLineEdit* field : {ui->customResWidthEdit, ui->customResHeightEdit})
    {
        connect(field, &QLineEdit::editingFinished, this, &OptionsPage::onCustomResEdited);
        connect(field, &QLineEdit::textChanged, this, &OptionsPage::onCustomResEdited);
        field->setEnabled(false);
    }
    ui->customResWidget->setEnabled(false);
    connect(ui->outTrafficCheckButton, &QPushButton::clicked, this, &OptionsPage::onOutTrafficClicked);
}

void OptionsPage::connectSwitchCaptions()
{
    for (QPushButton* button : {ui->databaseDownloadCheckButton, ui->customResCheckButton,
                                ui->forceBrightnessCheckButton, ui->fpsCheckButton, ui->rememberCheckButton})
        connect(button, &QPushButton::toggled, this, &OptionsPage::onButtonChecked);
}

// The addresses are settings of the build.
void OptionsPage::setLinks()
{
    // Each button carries its address in the "link" property, which onExternalLinkClicked() reads
    // from the sender. A new link button needs the property and one of the connections below; with
    // the connection alone it would open an empty address.
    ui->twitterButton->setProperty("link", QStringLiteral(CORVANE_LINK_TWITTER));
    ui->linkedinButton->setProperty("link", QStringLiteral(CORVANE_LINK_LINKEDIN));
    ui->youtubeButton->setProperty("link", QStringLiteral(CORVANE_LINK_YOUTUBE));
    ui->vimeoButton->setProperty("link", QStringLiteral(CORVANE_LINK_VIMEO));
    ui->gplusButton->setProperty("link", QStringLiteral(CORVANE_LINK_GPLUS));
    ui->facebookButton->setProperty("link", QStringLiteral(CORVANE_LINK_FACEBOOK));
    ui->orgLinkButton->setProperty("link", QStringLiteral(CORVANE_LINK_MAKER));
    ui->orgLinkButton->setText(QStringLiteral(CORVANE_LINK_MAKER_TEXT));
    ui->productLinkButton->setProperty("link", QStringLiteral(CORVANE_LINK_PRODUCT));
    ui->contactusButton->setProperty("link", QStringLiteral(CORVANE_LINK_CONTACT));

    for (QPushButton* button : socialButtons())
        connect(button, &QPushButton::clicked, this, &OptionsPage::onExternalLinkClicked);
    for (QPushButton* button : {ui->productLinkButton, ui->orgLinkButton, ui->contactusButton})
        connect(button, &QPushButton::clicked, this, &OptionsPage::onExternalLinkClicked);
}

// This product opens on its follow-us panel; once the user has moved on it cannot come back.
void OptionsPage::applyProductNameRule()
{
    if (!QCoreApplication::applicationName().toLower().contains(QStringLiteral("corvane")))
        return;
    // click() runs onFollowUsClicked() before it returns, so the panel is already open when the
    // button disappears. Hiding the button first would not stop the click, but disabling it would.
    ui->followUsButton->click();
    ui->followUsButton->hide();
    followUsPinned = true;
    updateFollowUsClose();
}

// Logged in, a user has no registration panel to open, and the right column with the display
// settings could not be reached again: the follow-us panel's own close button leads there then.
void OptionsPage::updateFollowUsClose()
{
    // isHidden() reports an explicit hide(), whereas isVisible() is also false while the page
    // itself is not on screen, as during construction. Pinned with the register button present,
    // the close button is disabled; pinned with that button hidden, or not pinned at all, it is
    // enabled.
    ui->followUsCloseButton->setEnabled(!followUsPinned || ui->registerButton->isHidden());
}

// Can be run again at any time: it rebuilds the captions from the page's present state and changes
// neither the login nor a switch. A caption set elsewhere is overwritten here, which is why the
// login button's text is kept as a key in loginButtonKey.
void OptionsPage::localize()
{
    setKeyText(ui->titleLabel, "TabSettings");
    setKeyText(ui->userLabel, "User");
    ui->loggedInLabel->setText(Dictionary::lookup(QStringLiteral("Welcome")) + ' ' + storedUserName);
    setKeyPlaceholder(ui->userLineEdit, "Username");
    setKeyPlaceholder(ui->passLineEdit, "Password");
    ui->loginButton->setText(Dictionary::lookup(loginButtonKey));
    setKeyText(ui->registerButton, "Register");
    setKeyText(ui->rememberMeLabel, "RememberMe");
    setKeyText(ui->informationTitleLabel, "NotRegisteredSectionTitle");
    setKeyText(ui->informationLabel, "NotRegisteredSectionBody");
    setKeyText(ui->registerTitleLabel, "RegistrationForm");
    setKeyText(ui->registerCloseButton, "Close");
    setKeyText(ui->registerLabel, "FillTheForm");
    setKeyPlaceholder(ui->registerUserLineEdit, "Username");
    setKeyPlaceholder(ui->registerPassLineEdit1, "Password");
    setKeyPlaceholder(ui->registerPassLineEdit2, "Password");
    setKeyPlaceholder(ui->registerEmailLineEdit, "Email");
    setKeyText(ui->submitButton, "Register");

    setKeyText(ui->followUsButton, "FollowUs");
    setKeyText(ui->readLicenseButton, "ReadLicense");
    setKeyText(ui->clearResultHistoryButton, "ClearHistoryDialogTitle");
    setKeyText(ui->readPrivacyButton, "ReadPrivacy");
    setKeyText(ui->customResLabel, "SetOnscrResolution");
    setKeyText(ui->customResHeightLabel, "Height");
    setKeyText(ui->customResWidthLabel, "Width");
    setKeyText(ui->followUsTitleLabel, "FollowUs");
    setKeyText(ui->followUsCloseButton, "Close");
    setKeyText(ui->whatIsThisProductLabel, "FollowUsSectionBody");
    ui->productLinkButton->setText(QCoreApplication::applicationName());
    setKeyText(ui->contactusButton, "ContactUs");

    // The switches show their state as a word, so each is translated according to whether it is
    // checked now.
    for (QPushButton* button :
         {ui->databaseDownloadCheckButton, ui->customResCheckButton, ui->forceBrightnessCheckButton,
          ui->fpsCheckButton, ui->rememberCheckButton, ui->outTrafficCheckButton})
        setSwitchText(button);
}

// Serves several switches and finds the one that changed through sender(), so it has an effect
// only when called by a signal from a button.
void OptionsPage::onButtonChecked(bool checked)
{
    if (auto* button = qobject_cast<QAbstractButton*>(sender()))
        setKeyText(button, checked ? "SwitchStateOn" : "SwitchStateOff");
}

void OptionsPage::onFollowUsClicked()
{
    // The registration panel may be the one on screen instead of the right panel, so both are put
    // away.
    if (ui->registerPanel->isVisible())
        ui->registerPanel->hide();
    ui->followUsPanel->show();
    ui->rightPanel->hide();
}

void OptionsPage::onFollowUsCloseClicked()
{
    ui->followUsPanel->hide();
    ui->rightPanel->show();
}

// The password stays until the server accepts it, so a refused login can be corrected.
void OptionsPage::onLoginClicked()
{
    // The fields are checked in this order, and the first empty one gets a message and the focus;
    // no request is sent then.
    if (focusFirstEmpty({ui->userLineEdit, ui->passLineEdit}, MissingInputBox::Message))
        return;
    // Kept before the answer arrives because onLoggedIn() receives no name and greets the user
    // with this one.
    storedUserName = ui->userLineEdit->text();
    networkManager->login(ui->userLineEdit->text(), ui->passLineEdit->text());
}

void OptionsPage::onLogoutClicked()
{
    networkManager->logout();
}

void OptionsPage::onRegisterClicked()
{
    if (ui->followUsPanel->isVisible())
        ui->followUsPanel->hide();
    // The right panel stays hidden until onRegisterCloseClicked() or an accepted registration
    // brings it back.
    ui->rightPanel->hide();
    ui->registerPanel->show();
}

void OptionsPage::onRegisterCloseClicked()
{
    ui->registerPanel->hide();
    ui->rightPanel->show();
}

void OptionsPage::onReadEULAClicked()
{
    // The unique_ptr frees the dialog when the slot returns, so repeated reading does not pile up
    // dialogs.
    const std::unique_ptr<EULADialog> dialog(EULADialog::createLicenseDialog(this, true, Qt::WindowFlags()));
    dialog->exec();
}

// The first acceptance restarts the program, so every part starts again with the consent.
void OptionsPage::onReadPrivacyClicked()
{
    ResourceHandler* resourceHandler = ResourceHandler::instance();
    // Read before the dialog opens, because the decision below depends on whether consent existed
    // beforehand.
    const bool given = resourceHandler->isPrivacyAccepted();
    const std::unique_ptr<EULADialog> dialog(EULADialog::createPrivacyDialog(this, given, Qt::WindowFlags()));
    const bool accepted = dialog->exec() == QDialog::Accepted;
    // Reading the terms again after an earlier consent, or leaving the dialog without accepting,
    // changes nothing and needs no restart.
    if (given || !accepted)
        return;
    if (!resourceHandler->setPrivacyAccepted())
        showSettingsNotSaved();
    // Reads the stored consent again, so the switch and its label match it while the restart
    // message is shown.
    onPrivacyChanged();
    showInfoBox(QStringLiteral("RestartDialogTitle"), QStringLiteral("RestartDialogBody"),
                QStringLiteral("OK"), QMessageBox::NoIcon);
    // exit() returns at once; the event loop ends with this code only after control has gone back
    // to it.
    QCoreApplication::exit(restartExitCode);
}

void OptionsPage::onClearResultsClicked()
{
    // A false result means the user did not confirm, and the history stays untouched.
    if (!showMessageBox(QStringLiteral("ClearHistoryDialogTitle"), QStringLiteral("ClearHistoryDialogBody"),
                        QStringLiteral("OK"), QStringLiteral("Cancel"), QMessageBox::NoIcon))
        return;
    ResourceHandler::instance()->clearResults(true);
    // Emitted after clearResults() has returned, so a listener that reads the history again does
    // so after the deletion.
    emit resultsDeleted();
}

void OptionsPage::onExternalLinkClicked()
{
    // sender() is null when the slot is called directly rather than by a signal; nothing is opened
    // then.
    if (QObject* button = sender())
        QDesktopServices::openUrl(QUrl(button->property("link").toString(), QUrl::TolerantMode));
}

void OptionsPage::onBrightnessButtonClicked(bool checked)
{
    auto* clicked = qobject_cast<QPushButton*>(sender());
    // A click that unchecks the active button ends here, so chosenBrightness keeps its last value.
    if (clicked == nullptr || !checked)
        return;
    // Makes the buttons exclude one another: with 75 checked, a click on 25 unchecks 75 and stores
    // 25. setChecked() does not emit clicked, so this slot is not entered again for the other
    // buttons.
    for (QPushButton* button : brightnessButtons())
        if (button != clicked)
            button->setChecked(false);
    chosenBrightness = clicked->property("brightness").toInt();
}

// Only enables or disables the buttons; the checked one and chosenBrightness survive switching off
// and on again.
void OptionsPage::forceBrightness(bool state)
{
    for (QPushButton* button : brightnessButtons())
        button->setEnabled(state);
}

// Sent passwords stay until the server answers, so a refused form is corrected, not retyped;
// different ones are emptied at once.
void OptionsPage::onSubmitButtonClicked()
{
    if (focusFirstEmpty({ui->registerUserLineEdit, ui->registerPassLineEdit1, ui->registerPassLineEdit2,
                         ui->registerEmailLineEdit},
                        MissingInputBox::Info))
        return;
    if (ui->registerPassLineEdit1->text() == ui->registerPassLineEdit2->text())
    {
        // The e-mail address goes first and the user name second, the reverse of the order in
        // which the fields are checked above. All three are strings, so the compiler would not
        // notice a swap.
        networkManager->registerUser(ui->registerEmailLineEdit->text(), ui->registerUserLineEdit->text(),
                                     ui->registerPassLineEdit1->text());
        return;
    }
    showInfoBox(QStringLiteral("PasswordMismatchDialogTitle"), QStringLiteral("PasswordMismatchDialogBody"),
                QStringLiteral("OK"), QMessageBox::NoIcon);
    clearRegistrationPasswords();
    ui->registerPassLineEdit1->setFocus();
}

void OptionsPage::clearRegistrationPasswords()
{
    ui->registerPassLineEdit1->clear();
    ui->registerPassLineEdit2->clear();
}

// Returns true when a field was empty, which tells the caller to stop. Only the first empty field
// in the order of the list is reported, so the user sees one box per attempt. Text made only of
// spaces counts as filled.
bool OptionsPage::focusFirstEmpty(std::initializer_list<QLineEdit*> fields, MissingInputBox box)
{
    for (QLineEdit* field : fields)
    {
        if (!field->text().isEmpty())
            continue;
        const QString title = QStringLiteral("MissingParametersDialogTitle");
        const QString body = QStringLiteral("MissingParametersDialogBody");
        if (box == MissingInputBox::Message)
            showMessageBox(title, body, QStringLiteral("OK"), QString(), QMessageBox::NoIcon);
        else
            showInfoBox(title, body, QStringLiteral("OK"), QMessageBox::NoIcon);
        field->setFocus();
        return true;
    }
    return false;
}

// Switching off sends 0 and 0 but leaves the typed numbers in the fields, and switching on again
// sends them without retyping. With "1920" and "1080" entered, the receiver gets 1920 x 1080, then
// 0 x 0, then 1920 x 1080.
void OptionsPage::onCustomResChecked(bool enable)
{
    ui->customResWidget->setEnabled(enable);
    ui->customResHeightEdit->setEnabled(enable);
    ui->customResWidthEdit->setEnabled(enable);
    if (enable)
        emit sendCustomRes(fieldValue(ui->customResWidthEdit), fieldValue(ui->customResHeightEdit));
    else
        emit sendCustomRes(0, 0);
}

// Sends both values whichever field changed. Typing 800 as the width with an empty height sends 8,
// 80 and 800 in turn, each with height 0, so a receiver must cope with unfinished numbers.
void OptionsPage::onCustomResEdited()
{
    emit sendCustomRes(fieldValue(ui->customResWidthEdit), fieldValue(ui->customResHeightEdit));
}

void OptionsPage::onOutTrafficClicked()
{
    onReadPrivacyClicked();
}

// Each set bit is its own verdict; the other bits belong to the manager's other listeners.
void OptionsPage::onNetworkError(int code, const std::string& /*errorString*/)
{
    // The tests are independent, not an else chain: a code with both UserNameTaken and EmailTaken
    // set runs both handlers, and the later one decides which field has the focus at the end.
    if (code & servlo::UserNameTaken)
        onUserNameTaken();
    if (code & servlo::EmailTaken)
        onEmailTaken();
    if (code & servlo::InvalidEmail)
        onInvalidEmail();
    if (code & servlo::InvalidCredentials)
        onInvalidCredentials();
}

void OptionsPage::showRetryBox(const char* titleKey, const char* bodyKey, QLineEdit* focusField)
{
    showInfoBox(QString::fromLatin1(titleKey), QString::fromLatin1(bodyKey), QStringLiteral("Retry"),
                QMessageBox::NoIcon);
    // Set after the box has been requested, so the user can go straight to correcting the field
    // that was refused.
    focusField->setFocus();
}

void OptionsPage::onUserNameTaken()
{
    showRetryBox("UsernameTakenDialogTitle", "UsernameTakenDialogBody", ui->registerUserLineEdit);
}

void OptionsPage::onEmailTaken()
{
    showRetryBox("EmailTakenDialogTitle", "EmailTakenDialogBody", ui->registerEmailLineEdit);
}

void OptionsPage::onInvalidEmail()
{
    showRetryBox("InvalidEmailDialogTitle", "InvalidEmailDialogBody", ui->registerEmailLineEdit);
}

void OptionsPage::onInvalidCredentials()
{
    // The refusal does not say here which of the two entries was wrong, so the focus goes to the
    // user name, the first of them.
    showRetryBox("LoginFailedDialogTitle", "LoginFailedDialogBody", ui->userLineEdit);
}

void OptionsPage::onRegistrationSucceeded()
{
    showInfoBox(QStringLiteral("RegistrationFeedbackDialogTitle"),
                QStringLiteral("RegistrationFeedbackDialogBody"), QStringLiteral("OK"), QMessageBox::NoIcon);
    // An accepted password is not kept in a hidden field; name and e-mail stay.
    clearRegistrationPasswords();
    ui->registerPanel->hide();
    ui->rightPanel->show();
}

// Reached both from the manager's signal and from the constructor, and may run more than once for
// the same login; each step leaves the same result when repeated.
void OptionsPage::onLoggedIn()
{
    ui->loggedInLabel->show();
    // An accepted password is not kept in the hidden field.
    ui->passLineEdit->clear();
    ui->userLineEdit->hide();
    ui->passLineEdit->hide();
    ui->registerButton->hide();
    // The form has nothing left to do for a logged-in user, and a refused password goes with it.
    clearRegistrationPasswords();
    // isHidden() rather than isVisible(), so an open form is also closed when the answer arrives
    // while the page is off screen.
    if (!ui->registerPanel->isHidden())
        onRegisterCloseClicked();
    // Must follow the hiding of the register button, whose state it reads.
    updateFollowUsClose();
    // The key has to change before localize(), which puts it on the button.
    loginButtonKey = QStringLiteral("Logout");
    localize();
    // Exactly one of the two slots is wired at any time, however many answers arrive.
    disconnect(ui->loginButton, &QPushButton::clicked, this, &OptionsPage::onLoginClicked);
    disconnect(ui->loginButton, &QPushButton::clicked, this, &OptionsPage::onLogoutClicked);
    connect(ui->loginButton, &QPushButton::clicked, this, &OptionsPage::onLogoutClicked);
}

// Reverses onLoggedIn() for the account row. The register button is shown before
// updateFollowUsClose(), so a pinned follow-us panel loses its close button again and registration
// is once more the way out.
void OptionsPage::onLoggedOut()
{
    ui->loggedInLabel->hide();
    ui->userLineEdit->show();
    ui->passLineEdit->show();
    ui->registerButton->show();
    updateFollowUsClose();
    loginButtonKey = QStringLiteral("Login");
    localize();
    // Removing both slots before adding one keeps a repeated signal from wiring the login twice,
    // which would send two requests per click.
    disconnect(ui->loginButton, &QPushButton::clicked, this, &OptionsPage::onLogoutClicked);
    disconnect(ui->loginButton, &QPushButton::clicked, this, &OptionsPage::onLoginClicked);
    connect(ui->loginButton, &QPushButton::clicked, this, &OptionsPage::onLoginClicked);
}

// The switch and its label are offered only while consent is missing, and the state is read afresh
// on each call.
void OptionsPage::onPrivacyChanged()
{
    const bool given = ResourceHandler::instance()->isPrivacyAccepted();
    ui->outTrafficCheckButton->setVisible(!given);
    ui->outTrafficLabel->setVisible(!given);
}

void OptionsPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Brings the switch up to date each time the page appears, so a consent given while it was
    // hidden is noticed.
    onPrivacyChanged();
}

} // namespace QtUI
