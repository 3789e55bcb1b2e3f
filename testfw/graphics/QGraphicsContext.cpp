/*
 * Adapts a QGLWidget to the GraphicsContext interface by forwarding each call to it. The widget
 * must be non-null at construction and outlive its use here. The version and profile queries first
 * ask isValid, while the calls that bind, release or swap go straight to the widget.
 */
#include "testfw/graphics/QGraphicsContext.h"

#include "zu/Require.h"

#include <QGLWidget>

QGraphicsContext::QGraphicsContext(QGLWidget* widget) : widget(widget)
{
    ZU_REQUIRE(widget);
}

QGraphicsContext::~QGraphicsContext()
{
    widget = nullptr;
}

bool QGraphicsContext::isValid()
{
    return widget && widget->isValid();
}

bool QGraphicsContext::makeCurrent()
{
    // Qt's call returns nothing, so true means only that it was made; the same holds for
    // doneCurrent and swapBuffers.
    widget->makeCurrent();
    return true;
}

bool QGraphicsContext::doneCurrent()
{
    widget->doneCurrent();
    return true;
}

bool QGraphicsContext::swapBuffers()
{
    widget->swapBuffers();
    return true;
}

bool QGraphicsContext::hasContext()
{
    return isValid();
}

int QGraphicsContext::majorVersion()
{
    return isValid() ? widget->format().majorVersion() : -1;
}

int QGraphicsContext::minorVersion()
{
    return isValid() ? widget->format().minorVersion() : -1;
}

bool QGraphicsContext::hasProfile(int profile)
{
    if (!isValid() || (profile != QGLFormat::CoreProfile && profile != QGLFormat::CompatibilityProfile))
        return false;
    return widget->format().profile() == profile;
}
