#pragma once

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

private:
    std::unique_ptr<Ui::InfoDetailWidget> ui;
};
