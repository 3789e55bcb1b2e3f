#pragma once

#include "qtuimodule/common/test/gui/GuiTest.h"

#include <QWidget>
#include <gtest/gtest.h>

namespace QtUI
{
class BenchmarkPage;
class ResourceHandler;
} // namespace QtUI

namespace guitest
{

// A window holding the benchmark page as the main window does: hidden until a run shows it, its
// closings counted. Each run test adds the pages it looks at and wires them as the program does.
class RunFixture : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Called where the test's pages are made: the page made last lies on top.
    void addBenchmarkPage();
    void showWindow();
    // True once the page has closed, within a run's time.
    bool waitClosed();

    QtUI::ResourceHandler* resourceHandler = nullptr;
    QWidget window;
    QtUI::BenchmarkPage* benchmark = nullptr;
    int closed = 0;
};

} // namespace guitest
