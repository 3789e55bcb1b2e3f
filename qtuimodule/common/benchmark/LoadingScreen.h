#pragma once

#include "testfw/TestQuestion.h"

#include <QString>
#include <QStringList>
#include <QWidget>
#include <memory>

namespace Ui
{
class LoadingScreen;
}

// The view shown while a test is prepared: its picture, its name, a description line, a line
// saying that the test is being prepared, the step of its preparation under way, and a progress
// bar that stays busy until the test reports progress above zero. It covers its parent exactly,
// whatever size the window has, so that the picture and the texts show whole.
class LoadingScreen : public QWidget
{
    Q_OBJECT

public:
    explicit LoadingScreen(QWidget* parent = nullptr);
    ~LoadingScreen() override;

    void setTestId(const QString& testId);
    void setName(const QString& nameKey);
    void setDescription(const QString& key, const QStringList& arguments);
    // -1.0 (nothing known) and 0 (nothing done yet) make the bar busy; otherwise a fraction of the whole.
    void setProgress(float progress);
    // The preparing line says that the test is stopping: it ends once the step under way is done.
    void showStopping();
    // The preparing line says that the program is ending, which it does once a kernel build under
    // way is over: the OpenCL compiler does not let the test go before. Stopping, as showStopping.
    void showProgramEnding();
    // While the test waits for another process's program build the preparing line says so; a
    // stopping test says that it stops.
    void setWaitingForOtherBuild(bool waiting);
    // While the program asks the user a question over the run, the preparing line says that the
    // run waits for the answer.
    void setWaitingForAnswer(bool waiting);
    // The step of its preparation under way, under the test's name: the program it builds, the
    // kernel it compiles, the device it opens, the data it loads or the part it warms up, and how
    // many steps it has taken. A step of None (between steps) shows nothing: the preparing line
    // says what the test does.
    void setPreparationStep(tfw::PreparationQuestion::Answer::Step step, int number, const QString& name);
    void localize();

    // The picture shown for a test id; empty for an id without one.
    static QString pictureFor(const QString& testId);

signals:
    // The screen said that its test is stopping; the page waits for the test next.
    void stopping();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The preparing line's text, from the dictionary.
    QString preparingText() const;
    void showPreparationStep();
    // The dictionary key of a step's line; empty for None.
    static QString stepKey(tfw::PreparationQuestion::Answer::Step step);

    std::unique_ptr<Ui::LoadingScreen> ui;
    QString testId;
    QString nameKey;
    QString descriptionKey;
    QStringList descriptionArguments;
    bool stoppingShown = false;
    bool endingShown = false;
    bool waitingShown = false;
    bool answerAwaited = false;
    tfw::PreparationQuestion::Answer::Step step = tfw::PreparationQuestion::Answer::None;
    int stepNumber = 0;
    QString stepName;
};
