#pragma once

#include "testfw/Descriptor.h"
#include "testfw/TestResult.h"

#include <QString>
#include <QTimer>
#include <QWidget>
#include <list>
#include <memory>
#include <string>
#include <vector>

class GLWidget;
class LoadingScreen;
class QAction;
class QLabel;
class Runner;
class TestMode;

namespace tfw
{
class TestBase;
}

namespace Ui
{
class BenchmarkPage;
}

namespace QtUI
{

class NetworkManager;
class ResourceHandler;

// Runs the chosen tests one after another, full screen: a loading screen while each
// test is prepared, then the test drawing into a GL widget from its runner's thread.
// Space skips the running test, Escape stops the run; results go to the open session.
class BenchmarkPage : public QWidget
{
    Q_OBJECT

public:
    explicit BenchmarkPage(QWidget* parent = nullptr);
    ~BenchmarkPage() override;

    // The running test's objects, null between tests.
    GLWidget* glWidget() const { return currentGlWidget.get(); }
    LoadingScreen* loadingScreen() const { return currentLoadingScreen.get(); }
    // The last picture of the test a question interrupted, shown until the run goes on; null
    // when none shows.
    QLabel* heldPicture() const { return heldRunPicture.get(); }
    bool isStopped() const { return stopped; }

    // Holds the run while a question is asked over it: the pointer shows, the running test
    // is cancelled as Space cancels it, so no timing overlaps the question, and no test
    // starts. The run stays in sight behind the question: the test's last picture, or its
    // loading screen saying that the run waits for the answer. False when no run is open.
    bool pauseRun();
    // Goes on with a run held by pauseRun, unless it was stopped meanwhile.
    void resumeRun();
    // Stops the run as Escape stops it, nothing of it saved, because the user's session told the
    // program to end; the log says so, and the loading screen that the program is ending.
    void stopAsTold();

signals:
    void skipClicked();
    void stopClicked();
    void testTerminated();
    void testStarted();
    void enableStartButton(bool enable);
    void benchmarkFinished(const tfw::TestResultList& results);
    void benchmarkStarted();
    void benchmarkClosed();
    void focusLost();
    void networkError();
    void resized();

public slots:
    void onStartButtonClicked(const std::vector<std::string>& testIdList);
    void onDeviceIndexReceived(int device);
    void onDeviceNameReceived(const QString& deviceName);
    void onDescriptorReceived(const std::string& testId, const std::string& desc);
    void onResultValidationReceived(const std::string& testId);
    void onNetworkError(int code, const std::string& errorString);
    void onNetworkError();
    void onFocusLost();
    void onConnectionLost();
    void onTestStarted();
    void onTestFinished(tfw::TestBase* test);
    void onTestCancelled(tfw::TestBase* test);
    void onTestFailed(tfw::TestBase* test);
    void onTestTerminated(tfw::TestBase* test);
    void onTestInitialized(tfw::TestBase* test);
    void onMaxGLReceived(int major, int minor);
    void onCustomResReceived(int width, int height);
    bool onStopClicked();
    void onSkipClicked();
    void startNextTest();
    void singleShotStarter();
    void onTimeout();
    void onBrightTimeout();
    void startTest(const tfw::Descriptor& descriptor);
    void preloadTest(const std::string& testId);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // An OpenGL version a descriptor asks for; major 0 when it names none.
    struct GlVersion
    {
        int major = 0;
        int minor = 0;
    };

    // The steps of startTest, in their order.
    static GlVersion requiredGlVersion(const tfw::Descriptor& descriptor);
    void stopWithoutVersion();
    void createGlWidget(const tfw::GraphicsConfig& config, GlVersion required);
    bool glWidgetMeets(GlVersion required) const;
    void failRequirement(const tfw::Descriptor& descriptor, GlVersion required);
    void placeGlWidget();
    void setProgressTitle(const std::string& testId);
    bool createTest(const tfw::Descriptor& descriptor);
    tfw::Descriptor runtimeDescriptor(const tfw::Descriptor& descriptor) const;
    void configureTest(const tfw::Descriptor& filled);
    void createRunner();
    void handContextToRunner();
    void startPolling();
    void startRunner();

    // A test that could not start ends as FAILED and the run goes on.
    void failFactory(const tfw::Descriptor& descriptor);
    void failToCreate(const tfw::Descriptor& descriptor);
    void finishFailedStart();

    void setProgressText(const QString& text, int index, int count, float progress);
    void requestDescriptor(const std::string& testId);
    std::vector<tfw::TestResult> makeResultList(const tfw::Descriptor& descriptor,
                                                tfw::TestResult::Status status, const std::string& errorText,
                                                int deviceIndex) const;
    std::vector<tfw::TestResult> readTestResults(tfw::TestBase* test) const;
    void takeResults(const std::vector<tfw::TestResult>& list);
    void showPreparationStep();
    void showStoppingOnLoadingScreen();
    void showRunHeld();
    bool showLastPicture();
    void removeHeldPicture();
    void cancelRunningTest();
    void removeGlWidget();
    void releaseTest();
    void showStartedTest();
    void bringWindowToFront();
    void checkFocus();
    bool isPending(const std::string& testId) const;
    static QString retinaButtonStyle(const QString& name);
    static QString versionText(int major, int minor);

    std::unique_ptr<Ui::BenchmarkPage> ui;
    QTimer progressTimer;
    QTimer brightnessTimer;
    // Dropped by a stop, so that no test starts once the run is over.
    QTimer startTimer;
    // Looks, a while after the page lost the focus, whether another program has it.
    QTimer focusCheckTimer;
    // The current test's objects. The page deletes them: the runner once its thread has
    // ended, then the test, then the GL widget, which the runner's thread draws into and
    // which is the runner's Qt parent. Declared in the reverse order, so that destruction
    // keeps it too. The GL widget is the page's Qt child, in contentWidget's layout while
    // shown; the test is made by its plug-in and deleted through its virtual destructor.
    std::unique_ptr<GLWidget> currentGlWidget;
    std::unique_ptr<tfw::TestBase> test;
    std::unique_ptr<Runner> runner;
    // The page's Qt child, laid over the page, deleted by the page when the test is over.
    std::unique_ptr<LoadingScreen> currentLoadingScreen;
    // The page's Qt child, laid over the page while a question holds the run.
    std::unique_ptr<QLabel> heldRunPicture;
    std::vector<std::string> runTestIds;
    std::list<std::string> pendingIds;
    std::vector<tfw::TestResult> currentResults;
    tfw::TestResultList runResults;
    tfw::Descriptor descriptor;
    int index = -1;
    int count = 0;
    bool stopped = true;
    bool skipping = false;
    bool stopRequested = false;
    // The run stops because the program ends: the user's quit, or its session told it to end.
    bool programEnding = false;
    bool waitingForStart = false;
    bool connectionLost = false;
    bool paused = false;
    // What a pause held back, done when the run goes on.
    bool nextTestHeld = false;
    bool startHeld = false;
    float lastProgress = -1.0f;
    QString progressTitle;
    QString currentTestId;
    int deviceIndex = -1;
    int customWidth = 0;
    int customHeight = 0;
    int maxGLMajor = 0;
    int maxGLMinor = 0;
    QString deviceName;
    ResourceHandler* resourceHandler;
    NetworkManager* networkManager;
    TestMode* testMode;
    QAction* focusAction;
};

} // namespace QtUI
