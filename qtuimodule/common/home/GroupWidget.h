/*
 * Declares a clickable group header with static factories for its variants; it keeps its
 * dictionary key so that the title can be translated again.
 */
#pragma once

#include <QString>
#include <QWidget>
#include <memory>

namespace Ui
{
class GroupWidget;
}

// A test group's header: its title, optionally a check picture for the whole group and the
// "Onscreen"/"Offscreen" column labels.
class GroupWidget : public QWidget
{
    Q_OBJECT

public:
    GroupWidget(const QString& titleKey, QWidget* parent = nullptr);
    ~GroupWidget() override;

    static GroupWidget* createPlain(const QString& titleKey, QWidget* parent);
    static GroupWidget* createWithColumns(const QString& titleKey, QWidget* parent);
    static GroupWidget* createCheckable(const QString& titleKey, QWidget* parent);
    static GroupWidget* createCheckableWithColumns(const QString& titleKey, QWidget* parent);

    void setChecked(bool checked);
    bool isChecked() const { return checked; }
    // Qt delivers no mouse input to a disabled widget, so a disabled header cannot be clicked.
    void setGroupDisabled(bool disabled) { setEnabled(!disabled); }
    QString checkPictureStyle(bool checked) const;
    // Gives the dictionary key, not the translated text on screen.
    QString title() const { return titleKey; }

signals:
    void toggled(bool checked);
    // Comes after toggled, so isChecked already holds the new state.
    void clicked();

public slots:
    void localize();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    static GroupWidget* create(const QString& titleKey, QWidget* parent, bool checkable, bool columns);

    std::unique_ptr<Ui::GroupWidget> ui;
    // Agrees with the picture that the constructor sets.
    bool checked = true;
    bool pressed = false;
    QString titleKey;
    double pixelRatio = 1.0;
};
