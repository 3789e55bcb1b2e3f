#pragma once

#include "GuiTest.h"
#include "qtuimodule/common/ScrollWidget.h"

#include <QCoreApplication>
#include <QScrollArea>
#include <QScrollBar>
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
        QScrollArea* area = list->findChild<QScrollArea*>();
        QWidget* content = area->widget();
        EXPECT_TRUE(guitest::waitUntil(
            [&]
            {
                const int needed = list->contentHeight();
                return content->height() >= needed &&
                       area->verticalScrollBar()->maximum() >= needed - area->viewport()->height();
            },
            5000));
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
