#pragma once

#include "testfw/graphics/QGraphicsContext.h"

#include <QThread>

class QGLWidget;

namespace tfw
{
class TestBase;
}

// The thread that drives one test: init and run on the test's graphics context,
// then one report (finished, cancelled or failed) with the context handed back.
class Runner : public QThread
{
    Q_OBJECT

public:
    // The widget is also the runner's parent; the test is not owned.
    Runner(QGLWidget* widget, tfw::TestBase* test);
    ~Runner() override;

signals:
    void finished(tfw::TestBase* test);
    void cancelled(tfw::TestBase* test);
    void failed(tfw::TestBase* test);
    void initialized(tfw::TestBase* test);

protected:
    void run() override;

private:
    void releaseContext();

    QGLWidget* widget;
    QGraphicsContext graphicsContext;
    tfw::TestBase* test;
};
