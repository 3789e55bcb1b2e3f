#pragma once

#include "qtuimodule/common/options/OptionsPage.h"
#include "qtuimodule/common/services/Dictionary.h"
#include "qtuimodule/common/services/ResourceHandler.h"
#include "qtuimodule/common/test/gui/GuiTest.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QWidget>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

// The options page in a window of the display's size, as the main window shows it, and the
// page's controls found, typed into and clicked where a user does.
namespace optionsdriver
{

class OptionsPageFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        resourceHandler = QtUI::ResourceHandler::instance();
        resourceHandler->loadDictionaries();
        window.resize(1280, 720);
        page = new QtUI::OptionsPage(&window);
        page->resize(window.size());
    }

    void show()
    {
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, guitest::windowWaitMs));
    }

    template <typename Widget = QWidget> Widget* child(const char* name) const
    {
        Widget* found = page->findChild<Widget*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QAbstractButton* button(const char* name) const { return child<QAbstractButton>(name); }
    QLineEdit* field(const char* name) const { return child<QLineEdit>(name); }
    bool visible(const char* name) const { return child(name)->isVisible(); }

    void click(const char* name)
    {
        QAbstractButton* target = button(name);
        ASSERT_TRUE(target->isVisible()) << name;
        QTest::mouseClick(target, Qt::LeftButton);
    }

    // Replaces the field's text as a user does: select all, then type.
    void type(const char* name, const QString& text)
    {
        QLineEdit* target = field(name);
        target->setFocus();
        target->selectAll();
        if (text.isEmpty())
            QTest::keyClick(target, Qt::Key_Delete);
        else
            QTest::keyClicks(target, text);
    }

    static QString lookup(const char* key) { return QtUI::Dictionary::lookup(QString::fromLatin1(key)); }

    QtUI::ResourceHandler* resourceHandler = nullptr;
    QWidget window;
    QtUI::OptionsPage* page = nullptr;
};

// Answers the next count modal boxes, one after the other, through the button of that name and
// notes their titles.
inline void answerBoxes(QStringList& titles, int count = 1, const char* buttonName = "acceptButton")
{
    guitest::withModalBox(
        [&titles, count, buttonName](QWidget* box)
        {
            titles << box->windowTitle();
            if (auto* answer = box->findChild<QAbstractButton*>(QString::fromLatin1(buttonName)))
                answer->click();
            if (count > 1)
                answerBoxes(titles, count - 1, buttonName);
        });
}

} // namespace optionsdriver
