#pragma once

#include <QGLWidget>

// The widget a running test draws into. Its context belongs to the runner's thread
// while the test runs, so the GUI thread never paints, resizes or makes it current.
class GLWidget : public QGLWidget
{
    Q_OBJECT

public:
    GLWidget(const QGLFormat& format, QWidget* parent);
    ~GLWidget() override;

    bool isPainted() const { return painted; }

signals:
    void glInitialized();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void initializeGL() override;

private:
    bool painted = false;
};
