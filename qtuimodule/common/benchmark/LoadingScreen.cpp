/*
 * Fills in the view laid over a parent widget while a test is being prepared. The setters store
 * the dictionary keys, arguments and flags they are given before writing the labels, so localize()
 * can rebuild the texts from that state. One preparing line serves several conditions, and
 * preparingText() alone decides which of them it names. Progress is the exception: it goes
 * straight to the bar and is not stored.
 */
#include "qtuimodule/common/benchmark/LoadingScreen.h"

#include "qtuimodule/common/services/Dictionary.h"
#include "ui_LoadingScreen.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHash>

namespace
{
// Shared by every screen; filled by the first one.
QHash<QString, QString>& pictureTable()
{
    static QHash<QString, QString> table;
    return table;
}

void fillPictureTable()
{
    QHash<QString, QString>& table = pictureTable();
    // A filled table is never empty, so this test makes repeated calls from the constructor and
    // pictureFor() harmless.
    if (!table.isEmpty())
        return;
    table.insert(QStringLiteral("cl_zarvex"), QStringLiteral("cl_zarvex_loading.png"));
    table.insert(QStringLiteral("cl_morlund"), QStringLiteral("cl_morlund_loading.png"));
    table.insert(QStringLiteral("cl_peskar"), QStringLiteral("cl_peskar_loading.png"));
    table.insert(QStringLiteral("cl_driftel"), QStringLiteral("cl_driftel_loading.png"));
    table.insert(QStringLiteral("cl_tollek"), QStringLiteral("cl_tollek_loading.png"));
}
} // namespace

LoadingScreen::LoadingScreen(QWidget* parent) : QWidget(parent), ui(new Ui::LoadingScreen)
{
    // The labels exist only after this call, and localize() writes to them.
    ui->setupUi(this);
    localize();
    fillPictureTable();
    ui->contentWidget->setStyleSheet(
        QStringLiteral("QWidget#contentWidget     {     border-image: none;     }"));
    if (parent)
    {
        setGeometry(parent->rect());
        // A child gets no event when its parent is resized, so the screen watches the parent and
        // copies its new size in eventFilter().
        parent->installEventFilter(this);
    }
}

bool LoadingScreen::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Resize && watched == parentWidget())
        setGeometry(parentWidget()->rect());
    // The event is only observed: the base class's answer lets the parent still handle its own
    // resize.
    return QWidget::eventFilter(watched, event);
}

// Defined here because deleting the Ui object through unique_ptr needs its complete type, which
// the header only forward declares.
LoadingScreen::~LoadingScreen() = default;

QString LoadingScreen::pictureFor(const QString& testId)
{
    fillPictureTable();
    return pictureTable().value(testId);
}

void LoadingScreen::localize()
{
    setTestId(testId);
    setName(nameKey);
    setDescription(descriptionKey, descriptionArguments);
    ui->loadingTextLabel->setText(
        QtUI::Dictionary::lookup(QStringLiteral("IsLoading")).arg(QCoreApplication::applicationName()));
    ui->preparingLabel->setText(preparingText());
    showPreparationStep();
}

// The order of the tests is the priority: ending, stopping, awaiting an answer, then another build
// or plain preparing. With both waitingShown and stoppingShown set, the line says that the test is
// stopping.
QString LoadingScreen::preparingText() const
{
    using QtUI::Dictionary;
    if (endingShown)
        return Dictionary::lookup(QStringLiteral("ProgramEnding"), {QCoreApplication::applicationName()});
    if (stoppingShown)
        return Dictionary::lookup(QStringLiteral("TestStopping"));
    if (answerAwaited)
        return Dictionary::lookup(QStringLiteral("TestWaitingForAnswer"));
    return Dictionary::lookup(waitingShown ? QStringLiteral("TestWaitingForBuild")
                                           : QStringLiteral("TestPreparing"));
}

void LoadingScreen::setWaitingForOtherBuild(bool waiting)
{
    if (waiting == waitingShown)
        return;
    waitingShown = waiting;
    ui->preparingLabel->setText(preparingText());
}

void LoadingScreen::setWaitingForAnswer(bool waiting)
{
    answerAwaited = waiting;
    ui->preparingLabel->setText(preparingText());
}

void LoadingScreen::setPreparationStep(tfw::PreparationQuestion::Answer::Step shown, int number,
                                       const QString& name)
{
    // Repeated reports of the same step end here, without a new lookup or label update.
    if (shown == step && number == stepNumber && name == stepName)
        return;
    step = shown;
    stepNumber = number;
    stepName = name;
    showPreparationStep();
}

void LoadingScreen::showPreparationStep()
{
    const QString key = stepKey(step);
    if (key.isEmpty())
    {
        ui->stepLabel->clear();
        return;
    }
    ui->stepLabel->setText(QtUI::Dictionary::lookup(key, {stepName, QString::number(stepNumber)}));
}

QString LoadingScreen::stepKey(tfw::PreparationQuestion::Answer::Step step)
{
    using Answer = tfw::PreparationQuestion::Answer;
    switch (step)
    {
    case Answer::ProgramBuild:
        return QStringLiteral("TestStepProgramBuild");
    case Answer::KernelCompile:
        return QStringLiteral("TestStepKernelCompile");
    case Answer::DeviceOpen:
        return QStringLiteral("TestStepDeviceOpen");
    case Answer::DataLoad:
        return QStringLiteral("TestStepDataLoad");
    case Answer::WarmUp:
        return QStringLiteral("TestStepWarmUp");
    case Answer::None:
        break;
    }
    return QString();
}

// The flag must be set before localize(), which reads it through preparingText(). The signal comes
// last, so its receivers find the new text in place. Nothing in this class resets the flag.
void LoadingScreen::showStopping()
{
    stoppingShown = true;
    localize();
    emit stopping();
}

void LoadingScreen::showProgramEnding()
{
    // Set first, so that the localize() inside showStopping() already picks the ending text over
    // the stopping one.
    endingShown = true;
    showStopping();
}

void LoadingScreen::setTestId(const QString& id)
{
    testId = id;
    const auto found = pictureTable().constFind(id);
    // An id without an entry is still stored but leaves the style sheet as it was; the
    // constructor's localize() comes through here with an empty id.
    if (found == pictureTable().constEnd())
        return;
    ui->contentWidget->setStyleSheet(
        QStringLiteral("QWidget#contentWidget         {             border-image: url(:/%1) 0 0 0 0 "
                       "stretch stretch;         }")
            .arg(found.value()));
}

void LoadingScreen::setName(const QString& key)
{
    nameKey = key;
    ui->testNameLabel->setText(QtUI::Dictionary::lookup(key));
}

void LoadingScreen::setDescription(const QString& key, const QStringList& arguments)
{
    descriptionKey = key;
    descriptionArguments = arguments;
    ui->descriptionLabel->setText(QtUI::Dictionary::lookup(key, arguments));
}

// A test reports 0 from its start until its timed work has begun, and a first run on a device
// compiles its kernels before that for up to minutes: all that time the bar shows work going on.
void LoadingScreen::setProgress(float progress)
{
    if (progress <= 0.0f)
    {
        // Qt draws a busy indicator when a progress bar's minimum and maximum are both 0.
        ui->progressBar->setMaximum(0);
        return;
    }
    // Leaves the busy state before the value is computed, since a maximum of 0 would turn every
    // fraction into 0.
    if (ui->progressBar->maximum() == 0)
        ui->progressBar->setMaximum(100);
    // With a maximum of 100, a progress of 0.256 gives 25.6, shown as 26.
    ui->progressBar->setValue(qRound(static_cast<float>(ui->progressBar->maximum()) * progress));
}
