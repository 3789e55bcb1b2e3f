#pragma once

#include "cvx/cl/ConfigurationList.h"

#include <QMainWindow>
#include <QMap>
#include <QSize>
#include <QTimer>
#include <memory>
#include <string>
#include <vector>

class QGLWidget;
class QPushButton;

namespace Ui
{
class MainWindow;
}

namespace QtUI
{

class BenchmarkPage;
class ComparePage;
class HomePage;
class InfoPage;
class NetworkManager;
class OptionsPage;
class ResourceHandler;
class ResultsPage;

// The program's window after start-up: one page at a time above a menu of five
// buttons, the benchmark page hidden until a run starts. It is where the pages and
// the process-wide managers are wired to each other.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    void setDeviceList(const std::vector<ConfigInfo>& configs);

    BenchmarkPage* benchmarkPage() const { return benchmark; }
    HomePage* homePage() const { return home; }
    ResultsPage* resultsPage() const { return results; }
    ComparePage* comparePage() const { return compare; }
    InfoPage* infoPage() const { return info; }
    OptionsPage* optionsPage() const { return options; }
    // The page the menu shows now.
    QWidget* currentPage() const;
    // Stops a run as Escape stops it, for an end of the program that the user's session asked for.
    void stopRunAsTold();

signals:
    void resized(QSize newSize);
    void closed();
    void connectionLost();
    void forwardTestList(std::vector<std::string> testList);
    void forwardDeviceList(std::vector<std::string> deviceList);
    void forwardGlWidget(const QGLWidget* glWidget);

public slots:
    void menuButtonClicked();
    void setMenuButtonsEnabled(bool enabled);
    void onScreenResized(int screen);
    void onScreenCountChanged(int newCount);
    void checkConnection();
    void onBenchmarkStarted();
    void onBenchmarkClosed();
    void onBenchmarkFocusLost();
    void onBenchmarkNetworkError();
    void localize();
    void immediateClose();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void createPages();
    void wirePages();
    void watchScreens();
    bool isBenchmarkRunning() const;

    std::unique_ptr<Ui::MainWindow> ui;
    double pixelRatio;
    BenchmarkPage* benchmark = nullptr;
    HomePage* home = nullptr;
    ResultsPage* results = nullptr;
    ComparePage* compare = nullptr;
    InfoPage* info = nullptr;
    OptionsPage* options = nullptr;
    QMap<QPushButton*, QWidget*> pageMap;
    QList<QPushButton*> menuButtons;
    QPushButton* currentButton = nullptr;
    QTimer connectionTimer;
    NetworkManager* networkManager;
    ResourceHandler* resourceHandler;
    bool closeWithoutConfirmation = false;
    bool userFullScreen = false;
};

} // namespace QtUI
