#pragma once

#include "qtuimodule/common/test/gui/GuiTest.h"
#include "qtuimodule/common/widgets/ScrollWidget.h"

#include <QCoreApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <gtest/gtest.h>
#include <initializer_list>

namespace comparedriver
{

// Whether every shown list has laid out its rows: its content as high as its rows, its scroll
// range set for them.
inline bool laidOut(std::initializer_list<ScrollWidget*> lists)
{
    for (ScrollWidget* list : lists)
    {
        if (!list->isVisible())
            continue;
        QScrollArea* area = list->findChild<QScrollArea*>();
        const int needed = list->contentHeight();
        if (area->widget()->height() < needed ||
            area->verticalScrollBar()->maximum() < needed - area->viewport()->height())
            return false;
    }
    return true;
}

// Until the page's pending events have run and its lists are laid out: what the screen shows.
inline void settle(std::initializer_list<ScrollWidget*> lists)
{
    EXPECT_TRUE(guitest::waitUntil(
        [&]
        {
            QCoreApplication::processEvents();
            return laidOut(lists);
        }));
}

// The window's own drawing: other test programs' windows on the same display never cover it.
inline void screenshot(QWidget* window, std::initializer_list<ScrollWidget*> lists, const QString& name)
{
    settle(lists);
    guitest::grabWidget(window, name);
}

} // namespace comparedriver
