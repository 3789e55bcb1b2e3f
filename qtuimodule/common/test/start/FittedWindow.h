#pragma once

#include "qtuimodule/common/test/gui/GuiTest.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>
#include <string>

// A window as the window manager frames it and fits it into the screen's usable area.
namespace fittedwindow
{

// True once the window manager has framed the window, the window lies with its frame inside the
// screen's usable area, and Qt has learnt where the manager put it: the pages are laid out for the
// window as it shows.
inline bool framedInside(const QWidget& window)
{
    const QRect frame = guitest::frameOnScreen(&window);
    const QRect shown = guitest::windowOnScreen(&window);
    return frame != shown && QGuiApplication::primaryScreen()->availableGeometry().contains(frame) &&
           window.geometry() == shown;
}

inline std::string framedAt(const QWidget& window)
{
    return "frame " + guitest::describe(guitest::frameOnScreen(&window)) + " around " +
           guitest::describe(guitest::windowOnScreen(&window)) +
           " (Qt: " + guitest::describe(window.geometry()) + "), usable area " +
           guitest::describe(QGuiApplication::primaryScreen()->availableGeometry());
}

// Shows the window and waits until the window manager has framed it and fitted it into the screen.
inline void showFitted(QWidget& window)
{
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, guitest::windowWaitMs));
    ASSERT_TRUE(guitest::waitUntil([&] { return framedInside(window); }, guitest::runTimeoutMs))
        << framedAt(window);
}

} // namespace fittedwindow
