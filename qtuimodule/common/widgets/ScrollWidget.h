#pragma once

#include <QList>
#include <QSize>
#include <QWidget>
#include <memory>

class QSpacerItem;
class QVBoxLayout;

namespace Ui
{
class ScrollWidget;
}

// A vertical list of row widgets in a styled scroll area; the rows stay packed at the
// top above a spacer and belong to the list.
class ScrollWidget : public QWidget
{
    Q_OBJECT

public:
    explicit ScrollWidget(QWidget* parent = nullptr);
    ~ScrollWidget() override;

    void addWidget(QWidget* row);
    void clear();
    // Back to the first row, as a list refilled with other rows is read from its top.
    void scrollToTop();
    int contentHeight() const;
    // The width the rows are laid out in: the list's less its vertical scroll bar.
    int rowWidth() const;
    // The width the list needs to show its widest row whole beside its vertical scroll bar: a
    // narrower list cuts its rows' right ends off, as it never scrolls sideways.
    int widthForWholeRows() const;
    int count() const;
    // The caller passes an index below count().
    QWidget* widgetAt(int index) const;

signals:
    // 0 at the top, 1 at the bottom; 0 while there is nothing to scroll.
    void scrolled(double value);
    void resized(QSize size);
    // The width the rows are laid out in changed: the list's own, or its scroll bar came or went.
    void rowWidthChanged(int width);

public slots:
    void onSliderValueChanged(int value);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

    std::unique_ptr<Ui::ScrollWidget> ui;
    QList<QWidget*> rows;
    int rowCount = 0;
    QSpacerItem* bottomSpacer;
    QVBoxLayout* contentLayout;
};
