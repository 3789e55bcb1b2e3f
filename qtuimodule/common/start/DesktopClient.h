#pragma once

#include <QApplication>

class SplashScreen;

namespace QtUI
{

class MainWindow;
class NetworkManager;
class ResourceHandler;

// The application object of one start-up cycle: it builds the main window with its
// pages and the splash screen that drives the start-up, and owns both.
class DesktopClient : public QApplication
{
public:
    DesktopClient(int& argc, char** argv);
    ~DesktopClient() override;

    // False when the machine has no OpenCL device configuration: the event loop is
    // then not to be run.
    bool init();
    void createComponents();

    MainWindow* window() const { return mainWindow; }

private:
    // The user's session told the program to end: it ends as the user's quit ends it.
    void endAsTold(const QString& signal);

    MainWindow* mainWindow;
    SplashScreen* splashScreen;
    NetworkManager* networkManager = nullptr;
    ResourceHandler* resourceHandler = nullptr;
};

} // namespace QtUI
