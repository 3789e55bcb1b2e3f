#include "testfw/hostapp/qt/GLWidget.h"

#include <QtDebug>

GLWidget::GLWidget(const QGLFormat& format, QWidget* parent) : QGLWidget(format, parent) {}

GLWidget::~GLWidget()
{
    qDebug() << "~GLWidget()";
}

// Only the first paint is answered; the test draws and swaps from its own thread.
void GLWidget::paintEvent(QPaintEvent*)
{
    if (painted)
        return;
    initializeGL();
    painted = true;
}

// QGLWidget's own handling would make the context current in the GUI thread.
void GLWidget::resizeEvent(QResizeEvent*) {}

void GLWidget::initializeGL()
{
    emit glInitialized();
}
