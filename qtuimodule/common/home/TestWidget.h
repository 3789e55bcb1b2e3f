/*
 * Declares a list row that can stand for two tests at once, an onscreen one and an offscreen one,
 * with an id, a check flag and a result column for each. Rows come from static factories that fix
 * which columns a row has, while ids, checks, results and texts are set afterwards. Title and
 * subtitle are held as dictionary keys next to their arguments, which leaves what is needed to
 * build the texts again after a language change. Mouse positions are sorted into areas of the row,
 * and the signals tell a click on the description or on a result from one on the row.
 */
#pragma once

#include "qtuimodule/common/widgets/SelectableWidget.h"
#include "testfw/TestList.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <string>
#include <vector>

namespace Ui
{
// Only declared here, so files that include this header do not depend on the generated form class.
class TestWidget;
}

// One test of a list: icon, title and description, then one or two checks (home page), one or
// two scores (results page) or nothing but the selectable row (compare page).
class TestWidget : public SelectableWidget
{
    Q_OBJECT

public:
    TestWidget(const QString& titleKey, const QString& subtitleKey, const QStringList& arguments,
               QWidget* parent = nullptr);
    // Has to be defined where Ui::TestWidget is complete, because destroying the unique_ptr
    // deletes the form; an inline default here would not compile for includers that see only the
    // forward declaration.
    ~TestWidget() override;

    static TestWidget* createSelection(const QString& titleKey, const QString& subtitleKey,
                                       const QStringList& arguments, QWidget* parent);
    static TestWidget* createSelectionWithOffscreen(const QString& titleKey, const QString& subtitleKey,
                                                    const QStringList& arguments, QWidget* parent);
    static TestWidget* createResult(const QString& titleKey, const QString& subtitleKey,
                                    const QStringList& arguments, QWidget* parent);
    static TestWidget* createResultWithOffscreen(const QString& titleKey, const QString& subtitleKey,
                                                 const QStringList& arguments, QWidget* parent);
    static TestWidget* createSelectable(const QString& titleKey, const QString& subtitleKey,
                                        const QStringList& arguments, QWidget* parent);
    // The dictionary arguments of a test's rows: "OpenGL <major>.<minor>" of the entry's last
    // OpenGL minimum, twice; none when it names no OpenGL minimum.
    static QStringList openGLArguments(const tfw::TestInfo& entry);

    // The row's two ids are separate strings, both empty until set.
    void setTestId(const std::string& id);
    std::string getTestId() const { return testId; }
    void setOffscreenTestId(const std::string& id);
    std::string offscreenTestId() const { return offscreenId; }
    // Stays -1 until it is set, which keeps 0 free as a real index.
    void setSubresultIndex(int index) { subresultIndex = index; }
    int getSubresultIndex() const { return subresultIndex; }

    void setOnscreenChecked(bool on);
    void setOffscreenChecked(bool on);
    void setChecked(bool on);
    bool isAnyChecked() const;
    bool isFullyChecked() const;
    // Returns a list because one row holds two ids, each with a check flag of its own.
    std::vector<std::string> selectedTestIds() const;

    void setTitleKey(const QString& key);
    void setSubtitleKey(const QString& key);
    void refreshTexts();
    void setStatusText(const QString& text);
    QString statusText() const { return status; }
    // Gives back the stored key, not the text on screen; translatedSubtitle() is the one that
    // returns a translation.
    QString titleKey() const { return title; }
    QString subtitleKey() const { return subtitle; }
    QStringList arguments() const { return args; }
    QString translatedSubtitle() const;

    void setOnscreenResult(const QString& major, const QString& minor);
    void setOffscreenResult(const QString& major, const QString& minor);
    QString onscreenResultText() const;
    QString offscreenResultText() const;
    bool isOnscreenArrowVisible() const;
    void setOnscreenArrowVisible(bool visible);
    void setOffscreenArrowVisible(bool visible);
    void setOffscreenResultVisible(bool visible);

    // Where a click lands, in row coordinates: the description and the two check or result columns.
    QRect descriptionArea() const;
    QRect firstColumnArea() const;
    QRect secondColumnArea() const;

signals:
    void toggled(bool checked);
    void clicked();
    void descriptionClicked();
    // Carries a test id because a row may show two results, which the sender alone could not tell
    // apart.
    void resultClicked(const std::string& testId);

public slots:
    void localize();
    void clickCheckOnscreen();
    void clickCheckOffscreen();
    void clickResultOnscreen();
    void clickResultOffscreen();
    void clickDescription();
    void onSelected();
    void onDeselected();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    enum class Area
    {
        None,
        Description,
        FirstColumn,
        SecondColumn
    };

    // The three flags describe the row's columns, so one function can serve selection, result and
    // plain selectable rows.
    static TestWidget* create(const QString& titleKey, const QString& subtitleKey,
                              const QStringList& arguments, QWidget* parent, bool checks, bool results,
                              bool offscreen);
    void showCheck(QWidget* checkWidget, const QString& name, bool on);
    void setIcon(const QString& id);
    Area areaAt(const QPoint& pos) const;

    // Owns the form object, but the widgets inside it belong to the Qt parent chain.
    std::unique_ptr<Ui::TestWidget> ui;
    std::string testId;
    std::string offscreenId;
    // Both flags start as true, whatever columns the row has, so a flag alone does not prove that
    // its check is shown.
    bool onscreenChecked = true;
    bool offscreenChecked = true;
    // A two-check row brings its offscreen check back when it is enabled again.
    bool offscreenColumn = false;
    // Lives in the row because a press and its release arrive as two separate events.
    Area pressedArea = Area::None;
    QString title;
    QString subtitle;
    QString status;
    QStringList args;
    bool selectable = false;
    int subresultIndex = -1;
    double pixelRatio = 1.0;
};
