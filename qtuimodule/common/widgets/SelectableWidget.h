#pragma once

#include <QWidget>

// A list row that a click inside it selects: press and release both inside the row.
class SelectableWidget : public QWidget
{
    Q_OBJECT

public:
    explicit SelectableWidget(QWidget* parent = nullptr);

    bool isSelected = false;
    bool pressedInside = false;

signals:
    void selected();
    void deselected();

public slots:
    void select();
    void deselect();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};

Q_DECLARE_METATYPE(SelectableWidget*)
