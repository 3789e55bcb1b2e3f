#include "qtuimodule/common/benchmark/BenchmarkPage.h"

#include "platform/x11/InputFocus.h"
#include "qtuimodule/common/benchmark/LoadingScreen.h"
#include "qtuimodule/common/services/Dictionary.h"
#include "qtuimodule/common/services/Logger.h"
#include "qtuimodule/common/services/NetworkManager.h"
#include "qtuimodule/common/services/ResourceHandler.h"
#include "qtuimodule/common/services/TestMode.h"
#include "testfw/TestBase.h"
#include "testfw/TestQuestion.h"
#include "testfw/hostapp/qt/GLWidget.h"
#include "testfw/hostapp/qt/PlainName.h"
#include "testfw/hostapp/qt/Runner.h"
#include "testfw/hostapp/qt/TestFactory.h"
#include "ui_BenchmarkPage.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QThread>
#include <QWindow>
#include <algorithm>
#include <cstdint>
#include <vector>

namespace QtUI
{

namespace
{
const QString kBatteryTestId = QStringLiteral("battery");
constexpr int kStartDelayMs = 3000;
constexpr int kStopDelayMs = 1000;
constexpr int kSignalDelayMs = 500;

void log(const std::string& text)
{
    Logger::log(text, true);
}

QSize primaryScreenSize()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry().size() : QSize(1280, 720);
}
} // namespace

BenchmarkPage::BenchmarkPage(QWidget* parent) : QWidget(parent), ui(new Ui::BenchmarkPage)
{
    ui->setupUi(this);
    resize(primaryScreenSize());
    if (devicePixelRatioF() > 1.0)
    {
        ui->logoLabel->setStyleSheet(QStringLiteral(
            "QLabel#logoLabel{ border-image: url(:/retina_logo.png) 0 0 0 0 stretch stretch; }"));
        ui->stopButton->setStyleSheet(retinaButtonStyle(QStringLiteral("stop")));
        ui->skipButton->setStyleSheet(retinaButtonStyle(QStringLiteral("skip")));
    }
    // Skip and stop are reached through the keys only.
    ui->topLine->hide();
    ui->controlPanel->hide();

    resourceHandler = ResourceHandler::instance();
    networkManager = NetworkManager::instance();
    testMode = TestMode::instance();

    connect(ui->stopButton, &QPushButton::clicked, this, &BenchmarkPage::onStopClicked);
    connect(ui->skipButton, &QPushButton::clicked, this, &BenchmarkPage::onSkipClicked);
    connect(this, &BenchmarkPage::testTerminated, this, &BenchmarkPage::startNextTest, Qt::DirectConnection);
    progressTimer.setParent(this);
    progressTimer.setObjectName(QStringLiteral("progressTimer"));
    progressTimer.setInterval(50);
    connect(&progressTimer, &QTimer::timeout, this, &BenchmarkPage::onTimeout);
    brightnessTimer.setInterval(100);
    connect(&brightnessTimer, &QTimer::timeout, this, &BenchmarkPage::onBrightTimeout);
    startTimer.setParent(this);
    startTimer.setObjectName(QStringLiteral("startTimer"));
    startTimer.setSingleShot(true);
    startTimer.setInterval(kStartDelayMs);
    connect(&startTimer, &QTimer::timeout, this, &BenchmarkPage::singleShotStarter);
    ui->progressBar->setRange(0, 100);
    setFocusPolicy(Qt::StrongFocus);
    focusCheckTimer.setParent(this);
    focusCheckTimer.setObjectName(QStringLiteral("focusCheckTimer"));
    focusCheckTimer.setSingleShot(true);
    focusCheckTimer.setInterval(kSignalDelayMs);
    connect(&focusCheckTimer, &QTimer::timeout, this, &BenchmarkPage::checkFocus);

    focusAction = new QAction(this);
    focusAction->setShortcut(QKeySequence(Qt::META, Qt::Key_Tab));
    connect(focusAction, &QAction::triggered, this, &BenchmarkPage::onFocusLost);
    addAction(focusAction);

    // A window manager grants full screen some time after it is asked, and the user may
    // resize the window: the page covers the window at every size it takes.
    if (parent)
        parent->installEventFilter(this);
}

BenchmarkPage::~BenchmarkPage()
{
    startTimer.stop();
    if (test)
    {
        cancelRunningTest();
        releaseTest();
    }
    removeGlWidget();
    currentLoadingScreen.reset();
}

void BenchmarkPage::onStartButtonClicked(const std::vector<std::string>& testIdList)
{
    connect(networkManager, qOverload<int, const std::string&>(&NetworkManager::networkError), this,
            qOverload<int, const std::string&>(&BenchmarkPage::onNetworkError), Qt::UniqueConnection);
    stopRequested = false;
    programEnding = false;
    resourceHandler->startSession(static_cast<int>(testIdList.size()));
    currentResults.clear();
    runResults.clear();
    pendingIds.assign(testIdList.begin(), testIdList.end());
    setProgressText(QString(), 0, 1, 0.0f);
    stopped = false;
    skipping = false;
    paused = false;
    nextTestHeld = false;
    startHeld = false;
    runTestIds = testIdList;
    index = -1;
    count = static_cast<int>(testIdList.size());
    startNextTest();
    // After the first loading screen is drawn: the desktop's settings may take a while to answer.
    // A run that ended at once has closed the page, and left the test mode, already.
    if (!stopped)
        testMode->enter();
}

void BenchmarkPage::onDeviceIndexReceived(int device)
{
    deviceIndex = device;
}

void BenchmarkPage::onDeviceNameReceived(const QString& name)
{
    deviceName = name;
    if (deviceName.startsWith(QLatin1String("Apple: ")))
        deviceName.remove(QStringLiteral("Apple: "));
}

void BenchmarkPage::startNextTest()
{
    if (paused && !stopped)
    {
        nextTestHeld = true;
        return;
    }
    ++index;
    if (stopped)
        return;
    if (index < count)
    {
        const std::string& id = runTestIds[static_cast<size_t>(index)];
        preloadTest(id);
        // A stop while the loading screen was first drawn (Escape, or the program told to end) took
        // the test away.
        if (stopped || !currentLoadingScreen)
            return;
        requestDescriptor(id);
        return;
    }
    setProgressText(QStringLiteral("Benchmark finished!"), count, count, 0.0f);
    emit benchmarkFinished(runResults);
    stopped = true;
    onStopClicked();
}

void BenchmarkPage::preloadTest(const std::string& testId)
{
    const QString name = QString::fromStdString(resourceHandler->getTestInfo(testId).title);
    QString idText = QString::fromStdString(testId);
    // The screen's left half says what the test does; an off-screen run says which test it is.
    QString descriptionKey = QString::fromStdString(resourceHandler->getTestInfo(testId).description);
    QStringList arguments;
    if (idText.contains(QLatin1String("_off")))
    {
        descriptionKey = QStringLiteral("TestLoading");
        idText.remove(QStringLiteral("_off"));
        arguments << Dictionary::lookup(
            QString::fromStdString(resourceHandler->getTestInfo(idText.toStdString()).title));
    }

    removeHeldPicture();
    // Made and shown before the page shows, so that the page's first paint is the loading screen:
    // showing the page lets the event loop paint, and the window manager's answer to full screen
    // may take seconds on a loaded machine, which would leave the page's black behind it in sight.
    currentLoadingScreen = std::make_unique<LoadingScreen>(this);
    currentLoadingScreen->setTestId(idText);
    currentLoadingScreen->setName(name);
    currentLoadingScreen->setDescription(descriptionKey, arguments);
    currentLoadingScreen->setProgress(-1.0f);
    currentLoadingScreen->setGeometry(rect());
    currentLoadingScreen->show();

    show();
    bringWindowToFront();
    // Escape and Space reach the page while the test prepares, never the button that started it.
    setFocus(Qt::OtherFocusReason);
    emit benchmarkStarted();
    QCoreApplication::processEvents();
}

void BenchmarkPage::requestDescriptor(const std::string& testId)
{
    if (testId.empty())
    {
        log("[BenchmarkPage]: Start - testId is empty.");
        // Nothing could ever end this test; the run stops as for an unusable descriptor.
        QTimer::singleShot(kStopDelayMs, this, &BenchmarkPage::onStopClicked);
        return;
    }
    const QString text = resourceHandler->getTestDescriptor(QString::fromStdString(testId));
    onDescriptorReceived(testId, text.toStdString());
}

bool BenchmarkPage::isPending(const std::string& testId) const
{
    return std::find(pendingIds.begin(), pendingIds.end(), testId) != pendingIds.end();
}

void BenchmarkPage::onDescriptorReceived(const std::string& testId, const std::string& desc)
{
    if (desc.empty())
    {
        log("[BenchmarkPage]: Descriptor is empty.");
        QTimer::singleShot(kStopDelayMs, this, &BenchmarkPage::onStopClicked);
        return;
    }
    if (!isPending(testId))
    {
        log("[BenchmarkPage]: Wrong/no descriptor.");
        QTimer::singleShot(kStopDelayMs, this, &BenchmarkPage::onStopClicked);
        return;
    }
    tfw::Descriptor parsed;
    tfw::parseDescriptor(desc, parsed, nullptr);
    descriptor = parsed;
    startTimer.start();
}

void BenchmarkPage::singleShotStarter()
{
    startTest(descriptor);
}

// A step that fails ends the test, or the run, itself.
void BenchmarkPage::startTest(const tfw::Descriptor& desc)
{
    // A stop while the start was pending leaves nothing to start.
    if (stopped)
        return;
    log("Test '" + desc.test_id + "' started.");
    const GlVersion required = requiredGlVersion(desc);
    if (required.major == 0)
    {
        stopWithoutVersion();
        return;
    }
    createGlWidget(desc.env.graphics.config, required);
    if (!glWidgetMeets(required))
    {
        failRequirement(desc, required);
        return;
    }
    placeGlWidget();
    setProgressTitle(desc.test_id);
    if (!createTest(desc))
        return;
    configureTest(runtimeDescriptor(desc));
    createRunner();
    emit enableStartButton(false);
    handContextToRunner();
    startPolling();
    startRunner();
}

// The last GL entry of the descriptor's versions wins.
BenchmarkPage::GlVersion BenchmarkPage::requiredGlVersion(const tfw::Descriptor& desc)
{
    GlVersion required;
    for (const tfw::Version& version : desc.env.graphics.versions)
    {
        if (version.type == tfw::GraphicsApi::GL)
            required = {version.major, version.minor};
    }
    return required;
}

void BenchmarkPage::stopWithoutVersion()
{
    log("[BenchmarkPage]: No versions.");
    // Nothing could ever end this test; the run stops as for an unusable descriptor.
    QTimer::singleShot(kStopDelayMs, this, &BenchmarkPage::onStopClicked);
}

void BenchmarkPage::createGlWidget(const tfw::GraphicsConfig& config, GlVersion required)
{
    QGLFormat format;
    format.setVersion(required.major, required.minor);
    format.setRedBufferSize(config.red_size);
    format.setGreenBufferSize(config.green_size);
    format.setBlueBufferSize(config.blue_size);
    format.setDepthBufferSize(config.depth_size);
    format.setAlphaBufferSize(config.alpha_size);
    format.setSamples(config.samples);
    format.setProfile(required.major == 4 ? QGLFormat::CoreProfile : QGLFormat::CompatibilityProfile);
    currentGlWidget = std::make_unique<GLWidget>(format, this);
}

// The minor version counts only when the majors are equal.
bool BenchmarkPage::glWidgetMeets(GlVersion required) const
{
    const QGLFormat actual = currentGlWidget->format();
    return actual.majorVersion() > required.major ||
           (actual.majorVersion() == required.major && actual.minorVersion() >= required.minor);
}

void BenchmarkPage::failRequirement(const tfw::Descriptor& desc, GlVersion required)
{
    const std::string needed = "Requirements not met. OpenGL " +
                               versionText(required.major, required.minor).toStdString() + " needed.";
    log("[BenchmarkPage]: " + needed);
    removeGlWidget();
    takeResults(makeResultList(desc, tfw::TestResult::FAILED, needed, deviceIndex));
    finishFailedStart();
}

void BenchmarkPage::placeGlWidget()
{
    currentGlWidget->resize(ui->contentWidget->size());
    if (QLayout* layout = ui->contentWidget->layout())
    {
        layout->addWidget(currentGlWidget.get());
        QCoreApplication::processEvents();
    }
    currentGlWidget->makeCurrent();
}

void BenchmarkPage::setProgressTitle(const std::string& testId)
{
    const tfw::TestInfo entry = resourceHandler->getTestInfo(testId);
    currentTestId = QString::fromStdString(entry.test_id);
    // "%2" stays for the percentage.
    progressTitle = QStringLiteral("%1 - %2%").arg(Dictionary::lookup(QString::fromStdString(entry.title)));
    setProgressText(progressTitle + Dictionary::lookup(QStringLiteral("Loading")), index, count, 0.0f);
}

bool BenchmarkPage::createTest(const tfw::Descriptor& desc)
{
    // The prefix becomes part of the test's read path.
    if (!desc.data_prefix.empty() && !isPlainName(desc.data_prefix))
    {
        log("[BenchmarkPage]: Refused data prefix of test: " + desc.test_id);
        failToCreate(desc);
        return false;
    }
    const TestFactory factory(desc.factory_method.c_str());
    if (!factory.isValid())
    {
        failFactory(desc);
        return false;
    }
    test.reset(factory.create());
    if (!test)
    {
        log("[BenchmarkPage]: Failed to create test: " + desc.test_id);
        failToCreate(desc);
        return false;
    }
    return true;
}

// The run-time part of the descriptor: resolution, data folders and the chosen device.
tfw::Descriptor BenchmarkPage::runtimeDescriptor(const tfw::Descriptor& desc) const
{
    tfw::Descriptor filled = desc;
    if (customWidth != 0 && customHeight != 0)
    {
        if (!filled.raw_config.isObject())
            filled.raw_config.makeObject();
        filled.raw_config["offscreen_width"] = customWidth;
        filled.raw_config["offscreen_height"] = customHeight;
        filled.raw_config["virtual_resolution"] = true;
    }
    const double ratio = currentGlWidget->devicePixelRatioF();
    filled.env.width = static_cast<int>(currentGlWidget->width() * ratio);
    filled.env.height = static_cast<int>(currentGlWidget->height() * ratio);
    std::string prefix = filled.data_prefix;
    if (prefix.empty())
        prefix = filled.test_id.substr(0, filled.test_id.find('_'));
    filled.env.read_path = resourceHandler->getDataPath().toStdString() + "/" + prefix + "/";
    filled.env.write_path = resourceHandler->getOutputPath().toStdString();
    if (deviceIndex != -1)
        filled.env.compute.config_index = deviceIndex;
    return filled;
}

void BenchmarkPage::configureTest(const tfw::Descriptor& filled)
{
    log("ReadPath: " + ResourceHandler::maskHomePathStd(filled.env.read_path));
    log("WritePath: " + ResourceHandler::maskHomePathStd(filled.env.write_path));
    const std::string text = tfw::descriptorToJson(filled, false);
    log(text);
    test->setConfig(text);
}

void BenchmarkPage::createRunner()
{
    runner = std::make_unique<Runner>(currentGlWidget.get(), test.get());
    connect(runner.get(), &Runner::finished, this, &BenchmarkPage::onTestFinished, Qt::QueuedConnection);
    connect(runner.get(), &Runner::cancelled, this, &BenchmarkPage::onTestCancelled, Qt::QueuedConnection);
    connect(runner.get(), &Runner::failed, this, &BenchmarkPage::onTestFailed, Qt::QueuedConnection);
    connect(runner.get(), &Runner::initialized, this, &BenchmarkPage::onTestInitialized,
            Qt::QueuedConnection);
}

// The context belongs to one thread at a time; the runner hands it back when the test ends.
void BenchmarkPage::handContextToRunner()
{
    currentGlWidget->doneCurrent();
    currentGlWidget->context()->moveToThread(runner.get());
}

void BenchmarkPage::startPolling()
{
    setProgressText(progressTitle + QStringLiteral(" Loading..."), index, count, 0.0f);
    if (currentTestId.contains(kBatteryTestId))
        brightnessTimer.start();
    progressTimer.start();
}

// The test's thread gets the machine; the page only polls.
void BenchmarkPage::startRunner()
{
    runner->start(QThread::InheritPriority);
    runner->setPriority(QThread::TimeCriticalPriority);
    QThread::currentThread()->setPriority(QThread::LowestPriority);
}

void BenchmarkPage::failFactory(const tfw::Descriptor& desc)
{
    log("[BenchmarkPage]: Failed to create factory for test: " + desc.test_id);
    takeResults(makeResultList(desc, tfw::TestResult::FAILED, "STATUS_CANNOT_CREATE_TEST", deviceIndex));
    log("Failed to create factory for test: " + desc.test_id);
    removeGlWidget();
    finishFailedStart();
}

void BenchmarkPage::failToCreate(const tfw::Descriptor& desc)
{
    takeResults(makeResultList(desc, tfw::TestResult::FAILED, "STATUS_CANNOT_CREATE_TEST", deviceIndex));
    removeGlWidget();
    finishFailedStart();
}

void BenchmarkPage::finishFailedStart()
{
    setProgressText(progressTitle + QStringLiteral(" Failed!"), index, count, 0.0f);
    onTestStarted();
    emit testTerminated();
}

void BenchmarkPage::onTestInitialized(tfw::TestBase*)
{
    skipping = false;
    // A test cancelled by a pause never shows over the question.
    waitingForStart = !paused;
    lastProgress = 1.0f;
    setProgressText(progressTitle, index, count, test ? test->progress() : 0.0f);
    QCoreApplication::processEvents();
}

void BenchmarkPage::onTimeout()
{
    if (!test)
        return;
    const float progress = test->progress();
    if (progress != lastProgress && currentLoadingScreen)
        currentLoadingScreen->setProgress(progress);
    if (currentLoadingScreen)
    {
        // A wait for another process's build may last minutes: the screen says what it waits for.
        const tfw::TestQuestion waiting{tfw::TestQuestion::WaitingForOtherBuild};
        currentLoadingScreen->setWaitingForOtherBuild(test->handleObject(&waiting));
        showPreparationStep();
    }
    // The loading screen stays until the timed work has begun: after its init a test still
    // prepares, and a first run on a device compiles its kernels then, for up to minutes.
    if (waitingForStart && progress > 0.0f)
    {
        waitingForStart = false;
        onTestStarted();
    }
    lastProgress = progress;
    setProgressText(progressTitle, index, count, progress);
}

// A first run compiles for minutes: the screen says which step of its preparation is under way,
// and nothing once it has ended and no other has begun.
void BenchmarkPage::showPreparationStep()
{
    tfw::PreparationQuestion::Answer answer;
    const tfw::PreparationQuestion asked{{tfw::TestQuestion::PreparationStep}, &answer};
    if (!test->handleObject(&asked))
        answer = tfw::PreparationQuestion::Answer();
    answer.name[sizeof answer.name - 1] = '\0';
    currentLoadingScreen->setPreparationStep(answer.step, answer.number, QString::fromUtf8(answer.name));
}

void BenchmarkPage::showStartedTest()
{
    show();
    bringWindowToFront();
    setFocus(Qt::OtherFocusReason);
    if (currentLoadingScreen)
        currentLoadingScreen->hide();
    QCoreApplication::processEvents();
}

void BenchmarkPage::onTestStarted()
{
    if (connectionLost)
    {
        onStopClicked();
        return;
    }
    showStartedTest();
}

void BenchmarkPage::onTestFinished(tfw::TestBase* ended)
{
    onTestTerminated(ended);
}

void BenchmarkPage::onTestCancelled(tfw::TestBase* ended)
{
    onTestTerminated(ended);
}

void BenchmarkPage::onTestFailed(tfw::TestBase* ended)
{
    onTestTerminated(ended);
}

void BenchmarkPage::onTestTerminated(tfw::TestBase* ended)
{
    if (runner && runner->isRunning())
        runner->setPriority(QThread::LowestPriority);
    QThread::currentThread()->setPriority(QThread::NormalPriority);
    progressTimer.stop();
    takeResults(readTestResults(ended));
    releaseTest();
    emit testTerminated();
}

void BenchmarkPage::onResultValidationReceived(const std::string& testId)
{
    if (isPending(testId) && !currentResults.empty())
    {
        runResults.push_back(currentResults);
        resourceHandler->storeTestResult(testId, tfw::writeTestResultList(currentResults, false));
        pendingIds.erase(std::find(pendingIds.begin(), pendingIds.end(), testId));
        return;
    }
    log("[BenchmarkPage]: Result is empty or status is not OK.");
    onStopClicked();
}

void BenchmarkPage::onSkipClicked()
{
    // Before its test exists there is nothing to skip: the wait before the start is short.
    if (!test || !ui->skipButton->isEnabled() || skipping)
        return;
    skipping = true;
    waitingForStart = false;
    setProgressText(progressTitle + QStringLiteral(" Cancelling..."), index, count, test->progress());
    showStoppingOnLoadingScreen();
    cancelRunningTest();
    emit skipClicked();
}

bool BenchmarkPage::onStopClicked()
{
    stopRequested = true;
    waitingForStart = false;
    if (!ui->stopButton->isEnabled())
        return false;
    if (stopped)
    {
        emit stopClicked();
        emit enableStartButton(true);
    }
    else
    {
        setProgressText(progressTitle + QStringLiteral(" Stopping benchmark..."), count, count, 0.0f);
        stopped = true;
        startTimer.stop();
        resourceHandler->abortSession();
        showStoppingOnLoadingScreen();
        cancelRunningTest();
        currentLoadingScreen.reset();
        removeHeldPicture();
        emit enableStartButton(true);
        emit stopClicked();
    }
    return close();
}

void BenchmarkPage::stopAsTold()
{
    if (stopped)
        return;
    log("[BenchmarkPage] The run was stopped: the program was told to end. Nothing of it was saved.");
    programEnding = true;
    onStopClicked();
}

bool BenchmarkPage::pauseRun()
{
    if (stopped || paused)
        return false;
    paused = true;
    // Before the cancel, while the test's last picture is still its own.
    showRunHeld();
    if (startTimer.isActive())
    {
        startTimer.stop();
        startHeld = true;
    }
    if (test)
    {
        skipping = true;
        waitingForStart = false;
        setProgressText(progressTitle + QStringLiteral(" Cancelling..."), index, count, test->progress());
        // Not waited for: the question shows at once, and the runner's report of the
        // cancelled test arrives while it is open.
        test->cancelled = true;
        test->cancel();
    }
    if (isVisible())
        QGuiApplication::restoreOverrideCursor();
    return true;
}

void BenchmarkPage::resumeRun()
{
    if (!paused)
        return;
    paused = false;
    if (stopped)
        return;
    if (currentLoadingScreen)
        currentLoadingScreen->setWaitingForAnswer(false);
    if (isVisible())
        QGuiApplication::setOverrideCursor(Qt::BlankCursor);
    if (startHeld)
    {
        startHeld = false;
        startTimer.start();
    }
    if (nextTestHeld)
    {
        nextTestHeld = false;
        startNextTest();
    }
}

void BenchmarkPage::onNetworkError(int, const std::string&)
{
    onNetworkError();
}

void BenchmarkPage::onNetworkError()
{
    onStopClicked();
    QTimer::singleShot(kSignalDelayMs, this, [this] { emit networkError(); });
}

void BenchmarkPage::onFocusLost()
{
    onStopClicked();
    QTimer::singleShot(kSignalDelayMs, this, [this] { emit focusLost(); });
}

void BenchmarkPage::onConnectionLost()
{
    connectionLost = true;
    onStopClicked();
}

void BenchmarkPage::onMaxGLReceived(int major, int minor)
{
    maxGLMajor = major;
    maxGLMinor = minor;
}

void BenchmarkPage::onCustomResReceived(int width, int height)
{
    customWidth = width;
    customHeight = height;
}

void BenchmarkPage::onBrightTimeout()
{
    testMode->setBrightness(0.5);
}

// While the loading screen shows as while the test draws: a first run prepares for minutes. A key
// acts when it is pressed in the page: a release alone may end a press another window took (a
// window manager's menu closed with Escape). A held key acts once.
void BenchmarkPage::keyPressEvent(QKeyEvent* event)
{
    if (event->key() != Qt::Key_Space && event->key() != Qt::Key_Escape)
    {
        QWidget::keyPressEvent(event);
        return;
    }
    if (event->isAutoRepeat())
        return;
    if (event->key() == Qt::Key_Space)
        onSkipClicked();
    else
        onStopClicked();
}

void BenchmarkPage::focusOutEvent(QFocusEvent*)
{
    if (stopRequested)
        return;
    // The focus moves between the page and its own loading screen, and a display without
    // a window manager reports such moves too: only a loss to another program stops the run.
    focusCheckTimer.start();
}

void BenchmarkPage::checkFocus()
{
    if (stopRequested || QApplication::activeWindow() != nullptr)
        return;
    // Between two windows of the program (its close question gone, a loading screen shown) the
    // focus rests with nobody until the window manager passes it on, which a loaded machine may
    // take seconds to do: the page looks again until one of its windows or another program has it.
    std::vector<std::uint32_t> own;
    for (const QWindow* window : QGuiApplication::allWindows())
    {
        if (window->handle())
            own.push_back(static_cast<std::uint32_t>(window->winId()));
    }
    const x11::FocusHolder holder = QGuiApplication::platformName() == QLatin1String("xcb")
                                        ? x11::inputFocusHolder(own)
                                        : x11::FocusHolder::Unknown;
    if (holder == x11::FocusHolder::Nobody || holder == x11::FocusHolder::Own)
    {
        focusCheckTimer.start();
        return;
    }
    onFocusLost();
}

// Only the main window closes the page while its run goes on: the user quits the program.
void BenchmarkPage::closeEvent(QCloseEvent* event)
{
    if (!stopped)
    {
        programEnding = true;
        onStopClicked();
        event->ignore();
        return;
    }
    testMode->leave();
    if (currentTestId.contains(kBatteryTestId))
        brightnessTimer.stop();
    QGuiApplication::restoreOverrideCursor();
    QCoreApplication::processEvents();
    emit benchmarkClosed();
    disconnect(networkManager, qOverload<int, const std::string&>(&NetworkManager::networkError), this,
               qOverload<int, const std::string&>(&BenchmarkPage::onNetworkError));
    event->accept();
}

void BenchmarkPage::showEvent(QShowEvent*)
{
    QGuiApplication::setOverrideCursor(Qt::BlankCursor);
    QCoreApplication::processEvents();
    if (QWidget* parent = parentWidget())
    {
        parent->showFullScreen();
        QCoreApplication::processEvents();
        setGeometry(parent->rect());
    }
    bringWindowToFront();
}

// The run's window goes above every other, the panels a window manager keeps on top included:
// the manager stacks a full-screen window over them once it is raised and has the focus.
void BenchmarkPage::bringWindowToFront()
{
    window()->raise();
    activateWindow();
}

void BenchmarkPage::hideEvent(QHideEvent*)
{
    QGuiApplication::restoreOverrideCursor();
    QCoreApplication::processEvents();
}

bool BenchmarkPage::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Resize && watched == parentWidget())
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

void BenchmarkPage::resizeEvent(QResizeEvent*)
{
    if (heldRunPicture)
        heldRunPicture->setGeometry(rect());
}

void BenchmarkPage::changeEvent(QEvent*) {}

void BenchmarkPage::setProgressText(const QString& text, int at, int total, float progress)
{
    if (!ui->progressBar->isVisible())
        return;
    const float share = 100.0f / static_cast<float>(static_cast<quint32>(total));
    const int percent = qRound(static_cast<float>(static_cast<quint32>(at)) * share + share * progress);
    ui->progressBar->setFormat(QStringLiteral("    ") + text.arg(percent));
    ui->progressBar->setValue(percent);
    QCoreApplication::processEvents();
}

std::vector<tfw::TestResult> BenchmarkPage::makeResultList(const tfw::Descriptor& desc,
                                                           tfw::TestResult::Status status,
                                                           const std::string& errorText, int device) const
{
    tfw::TestResult result;
    result.test_id = desc.test_id;
    result.status = status;
    result.error_string = errorText;
    if (device >= 0)
        result.compute_result.configId = device;
    return {result};
}

std::vector<tfw::TestResult> BenchmarkPage::readTestResults(tfw::TestBase* ended) const
{
    std::vector<tfw::TestResult> list;
    std::string error;
    if (!tfw::parseTestResultList(ended->result(), list, &error))
        log("[BenchmarkPage]: TestResult json parse error: " + error);
    return list;
}

void BenchmarkPage::takeResults(const std::vector<tfw::TestResult>& list)
{
    currentResults = list;
    onResultValidationReceived(pendingIds.empty() ? std::string() : pendingIds.front());
}

// Said before the page waits for the test: a kernel compile under way is not interrupted, and a
// quit waits for it with nothing else on the screen.
void BenchmarkPage::showStoppingOnLoadingScreen()
{
    if (!test || !currentLoadingScreen || !currentLoadingScreen->isVisible())
        return;
    if (programEnding)
        currentLoadingScreen->showProgramEnding();
    else
        currentLoadingScreen->showStopping();
    currentLoadingScreen->repaint();
}

// An empty screen behind the question would look as if the program had crashed.
void BenchmarkPage::showRunHeld()
{
    const bool drawing = currentGlWidget && currentGlWidget->isVisible() &&
                         !(currentLoadingScreen && currentLoadingScreen->isVisible());
    if (drawing && showLastPicture())
        return;
    if (!currentLoadingScreen)
        return;
    currentLoadingScreen->setWaitingForAnswer(true);
    currentLoadingScreen->show();
    currentLoadingScreen->raise();
}

// The page as the X server shows it: the GUI thread cannot read the test's drawing from its
// context, which the runner's thread holds. False where the platform gives no picture.
bool BenchmarkPage::showLastPicture()
{
    QScreen* shownOn = screen();
    const QPixmap picture = shownOn ? shownOn->grabWindow(winId()) : QPixmap();
    if (picture.isNull())
        return false;
    heldRunPicture = std::make_unique<QLabel>(this);
    heldRunPicture->setObjectName(QStringLiteral("heldPictureLabel"));
    heldRunPicture->setScaledContents(true);
    heldRunPicture->setPixmap(picture);
    // Above the GL widget's own X window only a window of its own shows.
    heldRunPicture->setAttribute(Qt::WA_NativeWindow);
    heldRunPicture->setGeometry(rect());
    heldRunPicture->show();
    heldRunPicture->raise();
    return true;
}

void BenchmarkPage::removeHeldPicture()
{
    heldRunPicture.reset();
}

void BenchmarkPage::cancelRunningTest()
{
    if (!test)
        return;
    test->cancelled = true;
    test->cancel();
    if (runner)
        runner->wait();
}

void BenchmarkPage::removeGlWidget()
{
    // Never while a runner exists: the runner is the widget's Qt child.
    if (!currentGlWidget)
        return;
    if (QLayout* layout = ui->contentWidget->layout())
        layout->removeWidget(currentGlWidget.get());
    currentGlWidget.reset();
}

void BenchmarkPage::releaseTest()
{
    waitingForStart = false;
    connectionLost = false;
    if (runner)
    {
        runner->wait();
        runner.reset();
    }
    test.reset();
    // A question holds the run: the loading screen that says so stays until the run goes on.
    if (!paused)
        currentLoadingScreen.reset();
    removeGlWidget();
}

QString BenchmarkPage::retinaButtonStyle(const QString& name)
{
    return QStringLiteral(
               "QPushButton#%1Button{ border-image: url(:/retina_%1.png) 0 0 0 0 stretch stretch; }"
               "QPushButton#%1Button:hover{ border-image: url(:/retina_%1_hover.png) 0 0 0 0 "
               "stretch stretch; }")
        .arg(name);
}

QString BenchmarkPage::versionText(int major, int minor)
{
    return QString::number(major) + QLatin1Char('.') + QString::number(minor);
}

} // namespace QtUI
