#pragma once

#include <QSize>
#include <QString>
#include <QWidget>
#include <memory>

namespace Ui
{
class InfoDetailWidget;
}

// One key and its value in the information page's detail panel.
class InfoDetailWidget : public QWidget
{
    Q_OBJECT

public:
    explicit InfoDetailWidget(QWidget* parent = nullptr);
    ~InfoDetailWidget() override;

    static InfoDetailWidget* create(const QString& key, const QString& value, QWidget* parent);
    // The width the key column needs to show the key on one line.
    int keyWidthNeeded() const;
    // What a row takes beside its two columns: its margins and the line between them.
    int frameWidth() const;
    // Rows of one list share their key column's width, so that they line up whatever their keys;
    // the value takes the rest of the row.
    void setKeyColumnWidth(int width);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::unique_ptr<Ui::InfoDetailWidget> ui;
    QString key;
    QString value;
};
