#pragma once

#include <QString>
#include <QWidget>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

class QLineEdit;
class QPushButton;

namespace Ui
{
class OptionsPage;
}

namespace QtUI
{

class NetworkManager;

// The settings tab: the user's online account, the display settings handed to the tests,
// the result history, the licence and terms of use, and the follow-us panel.
class OptionsPage : public QWidget
{
    Q_OBJECT

public:
    explicit OptionsPage(QWidget* parent = nullptr);
    ~OptionsPage() override;

signals:
    void resultsDeleted();
    void logoutOnClose(bool enable);
    void sendCustomRes(int width, int height);
    void sendCustomOffRes(int width, int height);

public slots:
    void localize();

private slots:
    void onButtonChecked(bool checked);
    void onFollowUsClicked();
    void onFollowUsCloseClicked();
    void onLoginClicked();
    void onLogoutClicked();
    void onRegisterClicked();
    void onRegisterCloseClicked();
    void onReadEULAClicked();
    void onReadPrivacyClicked();
    void onClearResultsClicked();
    void onExternalLinkClicked();
    void onBrightnessButtonClicked(bool checked);
    void forceBrightness(bool state);
    void onSubmitButtonClicked();
    void onCustomResChecked(bool enable);
    void onCustomResEdited();
    void onOutTrafficClicked();
    void onNetworkError(int code, const std::string& errorString);
    void onUserNameTaken();
    void onEmailTaken();
    void onInvalidEmail();
    void onRegistrationSucceeded();
    void onLoggedIn();
    void onLoggedOut();
    void onInvalidCredentials();
    void onPrivacyChanged();

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Login answers missing input with a message box, registration with an info box.
    enum class MissingInputBox
    {
        Message,
        Info
    };

    void applyRetinaImages();
    void installValidators();
    void wireBrightnessButtons();
    void connectControls();
    void connectSwitchCaptions();
    void setLinks();
    void applyProductNameRule();
    void updateFollowUsClose();
    std::vector<QPushButton*> socialButtons() const;
    std::vector<QPushButton*> brightnessButtons() const;
    bool focusFirstEmpty(std::initializer_list<QLineEdit*> fields, MissingInputBox box);
    void clearRegistrationPasswords();
    void showRetryBox(const char* titleKey, const char* bodyKey, QLineEdit* focusField);

    std::unique_ptr<Ui::OptionsPage> ui;
    NetworkManager* networkManager = nullptr;
    QString storedUserName;
    QString loginButtonKey;
    // The product opens on the follow-us panel, which only the registration panel replaces.
    bool followUsPinned = false;
    double pixelRatio = 1.0;
    // Kept for the page only: nothing else reads it.
    int chosenBrightness = -1;
};

} // namespace QtUI
