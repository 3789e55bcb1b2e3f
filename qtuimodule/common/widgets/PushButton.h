#pragma once

#include <QPushButton>

// A push button painted from the border images and the text colour of its own style
// sheet: the "pressed" picture while pressed under the mouse, the "hover" one under it.
class PushButton : public QPushButton
{
    Q_OBJECT

public:
    explicit PushButton(QWidget* parent = nullptr);

    // The picture the next paint uses.
    QString currentPicture() const;

protected:
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool pressed = false;
    bool hovered = false;
};
