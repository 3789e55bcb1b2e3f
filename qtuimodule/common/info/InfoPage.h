#pragma once

#include "cvx/cl/ConfigurationList.h"
#include "sysinfo/Store.h"

#include <QString>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

class InfoWidget;

namespace Ui
{
class InfoPage;
}

namespace QtUI
{

class ResourceHandler;
class SystemInfoLoaderThread;

// The machine description of this computer: collected once at start-up, shown as one row per
// category with OpenCL and OpenGL details on request, handed to the server and merged with its
// answer.
class InfoPage : public QWidget
{
    Q_OBJECT

public:
    explicit InfoPage(QWidget* parent = nullptr);
    ~InfoPage() override;

    void startCollecting();
    std::vector<ConfigInfo> getConfigs() const { return configs; }
    // Written by the collection thread until it reports; read on the GUI thread afterwards.
    sysinfo::Store& store() { return description; }
    // The folder that stands in for "/" where the machine's battery is read (tests).
    void setSystemRoot(const std::string& root) { systemRoot = root; }

    // The dictionary key under which a feature flag's name is shown.
    static QString featureKey(const QString& name);

signals:
    void sendLocalSystemInfo(const std::string& systemInfo);
    void sendDeviceName(const std::string& deviveName);
    void sendMaxGL(int major, int minor);
    void dataCollected();
    void wmiError();
    void sendUpdatedConfigs(const std::vector<ConfigInfo>& configList);

public slots:
    void onSystemInfoUpdateReceived(const std::string& systemInfo);
    void localize();
    void onConfigsReceived(const std::vector<ConfigInfo>& configList);
    void onDataCollected();
    void onInfoClicked();
    void onDetailCloseButtonClicked();
    void onTimeout();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refreshInfo();
    void renameConfigurations();
    void addSummaryRows();
    void alignDetailColumns();
    void openDetailPanel();
    void fillDetails(const InfoWidget* row);
    void showDetailTitle();
    QString detailTitleKey() const;
    void addDetailRow(const std::string& key, const std::string& value);
    void updateBattery();
    std::string deviceName() const;
    void announceGLVersion();
    void toggleDetailPanel();

    std::unique_ptr<Ui::InfoPage> ui;
    QTimer batteryTimer;
    SystemInfoLoaderThread* loaderThread = nullptr;
    ResourceHandler* resourceHandler;
    sysinfo::Store description;
    InfoWidget* lastClickedRow = nullptr;
    InfoWidget* batteryRow = nullptr;
    // The title of the row whose details the panel holds; kept across rebuilds of the rows.
    QString detailRowTitle;
    std::vector<ConfigInfo> configs;
    bool merged = false;
    std::string systemRoot = "/";
};

} // namespace QtUI
