#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <string>

class QWidget;

namespace QtUI
{
class MainWindow;
}

// Plays the user through the program's real start-up cycles: installed into every
// application object the cycle builds, it answers each modal box or dialog by a click on
// the button named for its title and hands the main window, once shown, to the test.
class ClientDriver
{
public:
    ClientDriver();
    ~ClientDriver();

    // Title key -> object name of the button to click ("acceptButton", "rejectButton");
    // any other box is accepted.
    std::map<QString, QString> answers;
    // Called with each box or dialog before it is answered.
    std::function<void(QWidget*)> onBox;
    // Called once per cycle when the main window is on screen.
    std::function<void(QtUI::MainWindow*)> onMainWindow;

    // "title | body" of every box and dialog, in the order they were shown.
    QStringList shown;
    int cycles = 0;
    int mainWindowsShown = 0;

    // "title | body" as a box made from the dictionary keys shows it.
    static QString box(const QString& titleKey, const QString& body);

    void startCycle();

private:
    void poll();
};

// How many of the home page's test rows carry the status, once the rows are there; -1 when none
// came. The cycle's dictionary gives its text.
int rowsWithStatus(QtUI::MainWindow* window, const char* statusKey);

// The text of every ".log" file of the logs folder of the program that the cycles run.
QString logText();

// The published folder bundle without the path tracer's data set (143 of its 154 MB), as links (or
// copies across file systems) below folder, which it returns: the server compresses every file it
// publishes as it starts and the client downloads them all, which a case about the start-up's
// questions rather than the data need not wait for.
std::string leanBundleCopy(const std::string& bundle, const std::string& folder);
