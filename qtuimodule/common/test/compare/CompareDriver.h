#pragma once

#include "GuiTest.h"
#include "qtuimodule/common/ScrollWidget.h"

#include <QCoreApplication>
#include <QScrollArea>
#include <gtest/gtest.h>
#include <initializer_list>

namespace comparedriver
{

// Until the shown lists have laid out their new rows, then the window drawn again: what the
// screen shows once the page's events have run.
inline void settle(QWidget* window, std::initializer_list<ScrollWidget*> lists)
{
    for (ScrollWidget* list : lists)
    {
        if (!list->isVisible())
            continue;
        QWidget* content = list->findChild<QScrollArea*>()->widget();
        EXPECT_TRUE(guitest::waitUntil(
            [&] { return content->height() >= content->minimumSizeHint().height(); }, 5000));
    }
    window->repaint();
    QCoreApplication::processEvents();
}

// The window's own drawing: other test programs' windows on the same display never cover it.
inline void screenshot(QWidget* window, std::initializer_list<ScrollWidget*> lists, const QString& name)
{
    settle(window, lists);
    guitest::grabWidget(window, name);
}

} // namespace comparedriver
