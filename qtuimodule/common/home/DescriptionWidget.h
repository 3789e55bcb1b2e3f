#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>
#include <memory>
#include <string>

namespace Ui
{
class DescriptionWidget;
}

// The panel that describes one test: title bar with a close button, the test's screenshot and
// its description text.
class DescriptionWidget : public QWidget
{
    Q_OBJECT

public:
    explicit DescriptionWidget(QWidget* parent = nullptr);
    ~DescriptionWidget() override;

    void setTitle(const QString& titleKey);
    void setDescription(const QString& key, const QStringList& arguments);
    void setPicture(const std::string& testId);

signals:
    void closeClicked();

public slots:
    void localize();

private:
    std::unique_ptr<Ui::DescriptionWidget> ui;
    QString titleKey;
    QString descriptionKey;
    QStringList descriptionArguments;
};
