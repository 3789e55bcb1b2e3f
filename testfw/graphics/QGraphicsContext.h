#pragma once

#include "testfw/GraphicsContext.h"

class QGLWidget;

// The graphics context handed to a test: the OpenGL context of the test's widget.
class QGraphicsContext : public GraphicsContext
{
public:
    explicit QGraphicsContext(QGLWidget* widget);
    ~QGraphicsContext() override;

    bool isValid() override;
    bool makeCurrent() override;
    bool doneCurrent() override;
    bool swapBuffers() override;
    bool hasContext() override;
    int majorVersion() override;
    int minorVersion() override;
    bool hasProfile(int profile) override;

private:
    QGLWidget* widget; // not owned
};
