#pragma once

#include "cvx/cl/ConfigurationList.h"
#include "testfw/TestList.h"

#include <QMap>
#include <QWidget>
#include <map>
#include <memory>
#include <string>
#include <vector>

class DeviceWidget;
class GroupWidget;
class QButtonGroup;
class TestWidget;

namespace Ui
{
class HomePage;
}

namespace QtUI
{

class ResourceHandler;

// The page on which the user chooses a device configuration and the tests, then starts them.
class HomePage : public QWidget
{
    Q_OBJECT

public:
    explicit HomePage(QWidget* parent = nullptr);
    ~HomePage() override;

    // The configurations on display; an earlier list's device rows are replaced.
    void setConfigs(const std::vector<ConfigInfo>& configs);
    // The folder that stands in for "/" where the machine's battery is read (tests).
    void setSystemRoot(const std::string& root) { systemRoot = root; }

signals:
    void sendSelectedDeviceIndex(int index);
    void sendSelectedDeviceString(const QString& device);
    void sendConfigs(const std::vector<ConfigInfo>& configList);
    void startButtonClicked(const std::vector<std::string>& selectedTestIds);

public slots:
    void localize();
    void onTestListReceived(const tfw::TestList& testList);
    void onBatteryChecked(bool set);
    void onBenchmarkClosed();
    void onMaxGLReceived(int major, int minor);
    void onStartButtonClicked();
    void onTestSelectButtonClicked();
    void checkIfAnyCheckboxesSelected();
    void onDeviceListCurrentIndexChanged(int index);
    void onGroupClicked();
    void onTestClicked();
    void onDescriptionClicked();
    void onCloseDescription();
    void onConfigsUpdated(const std::vector<ConfigInfo>& configList);

private:
    void buildTestRows(const tfw::TestList& list);
    TestWidget* addPairRow(const tfw::TestInfo& onscreen, const tfw::TestInfo& offscreen,
                           const QStringList& args);
    TestWidget* addSingleRow(const tfw::TestInfo& entry, const QStringList& args);
    void connectRow(TestWidget* row);
    void selectAllTests();
    void applyMultiContextRule();
    bool isAnyDeviceEnabled() const;
    void clearDeviceGroup();
    void setBuildMark(TestWidget* row, const QString& statusKey);
    std::vector<std::string> orderByRunOrder(const std::vector<std::string>& ids) const;
    QString retinaButtonStyle(const QString& name) const;

    std::unique_ptr<Ui::HomePage> ui;
    ResourceHandler* resourceHandler;
    std::vector<GroupWidget*> groupHeaders;
    std::vector<TestWidget*> testRows;
    std::map<std::string, tfw::TestInfo> testInfos;
    std::map<GroupWidget*, std::vector<TestWidget*>> groupRows;
    bool listBuilt = false;
    TestWidget* batteryRow = nullptr;
    GroupWidget* specialGroup = nullptr;
    // The device rows' own panel, the selection list's first row.
    QWidget* devicePanel = nullptr;
    std::vector<DeviceWidget*> deviceRows;
    QButtonGroup* deviceGroup;
    std::vector<ConfigInfo> configs;
    int selectedConfig = -1;
    TestWidget* describedRow = nullptr;
    int maxGLMajor = 0;
    int maxGLMinor = 0;
    tfw::TestList testList;
    double pixelRatio = 1.0;
    bool configsUpdated = false;
    std::string systemRoot = "/";
    // Rows the build disabled (OpenGL minimum, consent, no battery) with their status: the
    // multi-context pass keeps them so.
    QMap<TestWidget*, QString> buildMarks;
};

} // namespace QtUI
