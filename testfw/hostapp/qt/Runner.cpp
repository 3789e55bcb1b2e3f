#include "testfw/hostapp/qt/Runner.h"

#include "testfw/TestBase.h"

#include <QGLWidget>
#include <QtDebug>

Runner::Runner(QGLWidget* widget, tfw::TestBase* test)
    : QThread(widget), widget(widget), graphicsContext(widget), test(test)
{
    // The reports reach the GUI thread through queued connections.
    qRegisterMetaType<tfw::TestBase*>("tfw::TestBase*");
}

Runner::~Runner()
{
    qDebug().nospace() << "exiting thread: " << QThread::currentThreadId();
}

// The GUI thread may use the widget as soon as the report arrives.
void Runner::releaseContext()
{
    widget->doneCurrent();
    widget->context()->moveToThread(thread());
}

void Runner::run()
{
    test->setGraphicsContext(&graphicsContext);
    if (test->init())
    {
        emit initialized(test);
        test->run();
        releaseContext();
        if (test->cancelled)
            emit cancelled(test);
        else
            emit finished(test);
    }
    else
    {
        releaseContext();
        qDebug().nospace().noquote() << "Failed to init test: " << QString::fromStdString(test->name());
        emit failed(test);
    }
}
