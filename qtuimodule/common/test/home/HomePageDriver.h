#pragma once

#include "qtuimodule/common/home/DeviceWidget.h"
#include "qtuimodule/common/home/GroupWidget.h"
#include "qtuimodule/common/home/TestWidget.h"

#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>
#include <string>
#include <vector>

// Finds the home page's rows and clicks them where a user clicks.
namespace homedriver
{

template <typename Row> std::vector<Row*> rowsOf(QWidget* page)
{
    const auto found = page->findChildren<Row*>();
    return std::vector<Row*>(found.begin(), found.end());
}

inline TestWidget* testRow(QWidget* page, const std::string& id)
{
    for (TestWidget* row : rowsOf<TestWidget>(page))
        if (row->getTestId() == id)
            return row;
    return nullptr;
}

inline GroupWidget* header(QWidget* page, const QString& title)
{
    for (GroupWidget* candidate : rowsOf<GroupWidget>(page))
        if (candidate->title() == title)
            return candidate;
    return nullptr;
}

// The middle of the named part of the row: a check, a title, a device's check area.
inline void clickPart(QWidget* row, const char* part)
{
    ASSERT_NE(row, nullptr) << part;
    auto* widget = row->findChild<QWidget*>(part);
    ASSERT_NE(widget, nullptr) << part;
    QTest::mouseClick(row, Qt::LeftButton, Qt::NoModifier, widget->mapTo(row, widget->rect().center()));
}

inline void clickCheck(QWidget* row)
{
    clickPart(row, "onscreenCheckWidget");
}

inline QPushButton* button(QWidget* page, const char* name)
{
    return page->findChild<QPushButton*>(name);
}

inline bool startEnabled(QWidget* page)
{
    return button(page, "startButton")->isEnabled() && button(page, "selectorStartButton")->isEnabled();
}

} // namespace homedriver
