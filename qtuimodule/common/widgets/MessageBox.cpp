#include "qtuimodule/common/widgets/MessageBox.h"

#include "qtuimodule/common/services/Dictionary.h"
#include "qtuimodule/common/services/EndRequest.h"
#include "qtuimodule/common/services/ResourceHandler.h"
#include "qtuimodule/common/services/SettingsStore.h"

#include <QApplication>
#include <QPushButton>
#include <QSet>
#include <QWindow>

// Resources compiled into a static library are registered by hand.
static void initStyleResources()
{
    static const bool registered = []
    {
        Q_INIT_RESOURCE(styles);
        return true;
    }();
    (void)registered;
}

namespace QtUI
{

namespace
{
// A window manager may keep a full-screen window above every window but that window's own dialogs
// (fluxbox does, to keep it above its toolbar): a box asked while a window of ours is full screen, as
// a run's is, becomes its dialog, or it would open unseen below it.
void keepAboveFullScreen(QMessageBox& box)
{
    for (const QWidget* window : QApplication::topLevelWidgets())
    {
        if (!window->isVisible() || !window->isFullScreen() || !window->windowHandle())
            continue;
        box.createWinId();
        box.windowHandle()->setTransientParent(window->windowHandle());
        return;
    }
}
} // namespace

bool showMessageBox(const QString& titleKey, const QString& bodyKey, const QString& acceptKey,
                    const QString& rejectKey, QMessageBox::Icon icon, const QString& detail)
{
    // The program ends as told: nobody is there to answer.
    if (EndRequest::received())
        return false;
    initStyleResources();
    QMessageBox box;
    box.setWindowTitle(Dictionary::lookup(titleKey));
    box.setModal(true);
    box.setIcon(icon);
    box.setText(Dictionary::lookup(bodyKey));
    if (!detail.isEmpty())
    {
        box.setInformativeText(detail);
        // So that it can be copied into a question to the support.
        box.setTextInteractionFlags(Qt::TextSelectableByMouse);
    }
    QPushButton* accept = box.addButton(Dictionary::lookup(acceptKey), QMessageBox::AcceptRole);
    accept->setObjectName(QStringLiteral("acceptButton"));
    if (!rejectKey.isNull())
    {
        QPushButton* reject = box.addButton(Dictionary::lookup(rejectKey), QMessageBox::RejectRole);
        reject->setObjectName(QStringLiteral("rejectButton"));
    }
    else
    {
        // Escape and the window frame close a one-button box through that button.
        box.setEscapeButton(accept);
    }
    QString style;
    if (ResourceHandler::readTextFile(QStringLiteral(":/QMessageBox.css"), style))
        box.setStyleSheet(style);

    box.setWindowFlags(box.windowFlags() | Qt::WindowStaysOnTopHint);
    keepAboveFullScreen(box);
    box.exec();
    box.setWindowFlags(box.windowFlags() & ~Qt::WindowStaysOnTopHint);
    // Closed unanswered because the program was told to end meanwhile: as the refusing button.
    return box.clickedButton() == accept && !EndRequest::received();
}

bool showInfoBox(const QString& titleKey, const QString& bodyKey, const QString& buttonKey,
                 QMessageBox::Icon icon, const QString& detail)
{
    return showMessageBox(titleKey, bodyKey, buttonKey, QString(), icon, detail);
}

void showSettingsNotSaved()
{
    // Once for each cause in a run: a second choice that meets it holds as the first does.
    static QSet<QString> told;
    const QString why = SettingsStore::lastFailure();
    if (told.contains(why))
        return;
    told.insert(why);
    showInfoBox(QStringLiteral("SettingsNotSavedDialogTitle"), QStringLiteral("SettingsNotSavedDialogBody"),
                QStringLiteral("OK"), QMessageBox::Warning,
                ResourceHandler::settingsFileName() +
                    (why.isEmpty() ? QString() : QStringLiteral(": ") + why));
}

} // namespace QtUI
