#pragma once

#include "qtuimodule/common/options/OptionsPage.h"
#include "qtuimodule/common/start/MainWindow.h"
#include "qtuimodule/common/test/gui/GuiTest.h"

#include <QAbstractButton>
#include <QPushButton>
#include <functional>
#include <gtest/gtest.h>

// The settings page of the main window with each of its right-hand panels as a user reaches
// them: the follow-us panel it opens on, the registration form, and the display settings once
// the form is closed. The check runs once each panel shows and the page's scroll bars have come
// or gone for it.
inline void forEachSettingsPanel(QtUI::MainWindow& window,
                                 const std::function<void(const char* panel)>& check)
{
    window.findChild<QPushButton*>("settingsButton")->click();
    QtUI::OptionsPage* page = window.optionsPage();
    const struct
    {
        const char* panel;
        const char* openedBy;
    } steps[] = {
        {"followUsPanel", nullptr},
        {"registerPanel", "registerButton"},
        {"rightPanel", "registerCloseButton"},
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.panel);
        if (step.openedBy)
            page->findChild<QAbstractButton*>(step.openedBy)->click();
        QWidget* panel = page->findChild<QWidget*>(step.panel);
        ASSERT_TRUE(guitest::waitUntil([&] { return panel->isVisible() && guitest::scrollBarsSettled(page); },
                                       guitest::windowWaitMs));
        check(step.panel);
    }
}
