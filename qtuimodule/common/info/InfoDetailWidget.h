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
    void setColumnStretch(int keyStretch, int valueStretch);
    // The narrowest the key and the value columns can be without cutting a word.
    QSize columnMinimums() const;
    // What a row takes beside its two columns: its margins and the line between them.
    int frameWidth() const;
    // Rows of one list share their columns' minimums, so that they line up whatever their texts.
    void setColumnMinimums(const QSize& minimums);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fitValueToColumn();

    std::unique_ptr<Ui::InfoDetailWidget> ui;
    QString value;
};
