#include "qtuimodule/common/info/InfoPage.h"

#include "qtuimodule/common/info/InfoDetailWidget.h"
#include "qtuimodule/common/info/InfoSummary.h"
#include "qtuimodule/common/info/InfoWidget.h"
#include "qtuimodule/common/info/SystemInfoLoaderThread.h"
#include "qtuimodule/common/services/Dictionary.h"
#include "qtuimodule/common/services/Logger.h"
#include "qtuimodule/common/services/ResourceHandler.h"
#include "qtuimodule/common/services/SystemProbes.h"
#include "sysinfo/Keys.h"
#include "ui_InfoPage.h"

#include <QCoreApplication>
#include <algorithm>
#include <cmath>

namespace keys = sysinfo::keys;

namespace QtUI
{

namespace
{

constexpr int kBatteryIntervalMs = 5000;
constexpr int kFeaturesPerRow = 4;
// The most of a detail row that its key takes; the value, often a list of long names, has the rest.
constexpr double kKeyShare = 0.4;

// The collector's 8-bit texts are in the system's own encoding.
QString fromStore(const std::string& text)
{
    return QString::fromLocal8Bit(text.c_str(), int(text.size()));
}

std::string configurationKey(size_t index, const std::string& suffix)
{
    return sysinfo::makeKey(keys::API_CL + "/" + keys::API_CL_CONFIGURATIONS, int32_t(index), suffix);
}

QString displayValue(const std::string& value)
{
    return value == "-1" ? QStringLiteral("N/A") : fromStore(value);
}

QMap<QString, QVariant> featureMap(const InfoSummaryRow& row)
{
    QMap<QString, QVariant> features;
    for (const InfoFeatureFlag& flag : row.getFeatures())
        features.insert(InfoPage::featureKey(fromStore(flag.name)), QVariant(flag.present));
    return features;
}

} // namespace

InfoPage::InfoPage(QWidget* parent) : QWidget(parent), ui(new Ui::InfoPage)
{
    ui->setupUi(this);
    resourceHandler = ResourceHandler::instance();
    ui->detailPanel->hide();
    connect(ui->detailCloseButton, &QPushButton::clicked, this, &InfoPage::onDetailCloseButtonClicked);
    connect(ui->systemInfoDetailsScrollWidget, &ScrollWidget::rowWidthChanged, this,
            &InfoPage::alignDetailColumns);
    batteryTimer.setParent(this);
    batteryTimer.setObjectName("batteryTimer");
    batteryTimer.setInterval(kBatteryIntervalMs);
    connect(&batteryTimer, &QTimer::timeout, this, &InfoPage::onTimeout);
    localize();
}

// A collection still running writes into the store: it ends before the store goes.
InfoPage::~InfoPage()
{
    for (SystemInfoLoaderThread* thread : findChildren<SystemInfoLoaderThread*>())
        thread->wait();
}

QString InfoPage::featureKey(const QString& name)
{
    if (name == "camera (face)")
        return "FrontCamera";
    if (name == "camera (back)")
        return "BackCamera";
    if (name == "nfc" || name == "gps")
        return "Feature" + name.toUpper();
    const QString capitalised = name.left(1).toUpper() + name.mid(1);
    if (name == "lightsensor" || name == "proximity")
        return "Feature" + QString(capitalised).replace("sensor", "Sensor");
    static const QStringList plain = {"accelerometer", "altimeter", "barometer",
                                      "bluetooth",     "compass",   "gyroscope"};
    if (plain.contains(name))
        return "Feature" + capitalised;
    return name;
}

void InfoPage::startCollecting()
{
    loaderThread = new SystemInfoLoaderThread(this);
    connect(loaderThread, &QThread::finished, loaderThread, &QObject::deleteLater);
    connect(loaderThread, &SystemInfoLoaderThread::dataCollected, this, &InfoPage::onDataCollected);
    connect(loaderThread, &SystemInfoLoaderThread::wmiError, this, &InfoPage::wmiError);
    loaderThread->start();
}

void InfoPage::onDataCollected()
{
    const std::string json = description.toJson(true);
    refreshInfo();
    const bool consent = resourceHandler->isPrivacyAccepted();
    emit sendLocalSystemInfo(consent ? json : std::string("{}"));
    if (resourceHandler->isPrivacyAccepted())
        emit sendDeviceName(deviceName());
    announceGLVersion();
    emit dataCollected();
}

// Without a device name: renderer and first processor, so the server can still tell machines
// apart.
std::string InfoPage::deviceName() const
{
    const std::string name = description.getString(keys::DEVICE_NAME);
    if (!name.empty())
        return name;
    return "#" + description.getString(keys::API_GL_FEATURES_GL_RENDERER) + "#" +
           description.getString(sysinfo::makeKey(keys::CPU, 0, keys::CPU_ITEM_NAME));
}

void InfoPage::announceGLVersion()
{
    const QString version = fromStore(description.getString(keys::API_GL_FEATURES_GL_VERSION));
    const int major = version.mid(0, 1).toInt(nullptr, 10);
    const int minor = version.mid(2, 1).toInt(nullptr, 10);
    if (major >= 1 && major <= 9 && minor >= 0 && minor <= 9)
        emit sendMaxGL(major, minor);
}

void InfoPage::onSystemInfoUpdateReceived(const std::string& systemInfo)
{
    description.fromJson(systemInfo);
    merged = true;
    Logger::log("[InfoPage]: system info\n" + description.toJson(true) + "\n");
    refreshInfo();
}

void InfoPage::refreshInfo()
{
    if (merged)
        renameConfigurations();
    ui->systemInfoScrollWidget->clear();
    batteryRow = nullptr;
    lastClickedRow = nullptr;
    addSummaryRows();
}

void InfoPage::renameConfigurations()
{
    const int count = description.getInt(keys::API_CL + "/" + keys::API_CL_CONFIGURATION_COUNT);
    if (count != int(configs.size()))
    {
        Logger::log("[InfoPage]: DeviceStrings count is not equal.", true);
        return;
    }
    for (size_t i = 0; i < configs.size(); ++i)
    {
        configs[i].name = description.getString(configurationKey(i, keys::API_CL_CONFIGURATIONS_ITEM_NAME));
        configs[i].type = description.getString(configurationKey(i, keys::API_CL_CONFIGURATIONS_ITEM_TYPE));
    }
    emit sendUpdatedConfigs(configs);
}

// The features row is shown with its grid whenever it has a flag, even without texts.
void InfoPage::addSummaryRows()
{
    for (const InfoSummaryRow& summary : buildSystemInfoSummary(description))
    {
        const QString title = fromStore(summary.getTitle());
        const bool isFeatures = title.contains("Features");
        const bool hasText = !summary.getMajor().empty() || !summary.getMinor().empty();
        if (isFeatures ? !hasText && summary.getFeatures().empty() : !hasText)
            continue;
        auto* row =
            new InfoWidget(title, title, fromStore(summary.getMajor()), fromStore(summary.getMinor()), this);
        if (isFeatures)
            row->setFeatures(featureMap(summary), kFeaturesPerRow);
        if (title.contains("Battery"))
        {
            batteryRow = row;
            updateBattery();
        }
        if (title.contains("API"))
            row->setArrowVisible(true);
        connect(row, &InfoWidget::clicked, this, &InfoPage::onInfoClicked);
        ui->systemInfoScrollWidget->addWidget(row);
    }
}

void InfoPage::onInfoClicked()
{
    auto* row = qobject_cast<InfoWidget*>(sender());
    if (!row)
        return;
    if (row == lastClickedRow)
    {
        toggleDetailPanel();
        return;
    }
    ui->systemInfoDetailsScrollWidget->clear();
    fillDetails(row);
    detailRowTitle = row->getTitle();
    showDetailTitle();
    // Another row's details start at their top, not where the previous list was left.
    ui->systemInfoDetailsScrollWidget->scrollToTop();
    lastClickedRow = row;
    openDetailPanel();
}

// A hidden panel is laid out while it becomes visible, and its list tells its resize before its
// scroll area has taken the new width: the columns are sized once the panel shows, every time.
void InfoPage::openDetailPanel()
{
    ui->detailPanel->show();
    alignDetailColumns();
}

void InfoPage::fillDetails(const InfoWidget* row)
{
    const QString title = row->getTitle();
    if (title == "3D API")
    {
        for (const auto& entry : buildOpenGLFeatureList(description))
            addDetailRow(entry.first, entry.second);
        return;
    }
    if (title != "CL API")
        return;
    for (const InfoDetailSection& section : buildOpenCLDetails(description))
    {
        if (fromStore(section.title) != row->getMinor())
            continue;
        for (const InfoDetailGroup& group : section.groups)
        {
            if (fromStore(group.title) != row->getMajor())
                continue;
            for (const auto& entry : group.entries)
                addDetailRow(entry.first, entry.second);
        }
    }
}

// The title names what the panel shows; until a row was opened the product decides.
void InfoPage::showDetailTitle()
{
    const QString key = detailTitleKey();
    if (!key.isEmpty())
        ui->detailTitleLabel->setText(Dictionary::lookup(key));
}

QString InfoPage::detailTitleKey() const
{
    if (detailRowTitle == "3D API")
        return "TabGlInfo";
    if (detailRowTitle == "CL API")
        return "TabClInfo";
    const QString application = QCoreApplication::applicationName().toLower();
    if (application.contains("pyrathe"))
        return "TabGlInfo";
    if (application.contains("corvane"))
        return "TabClInfo";
    return QString();
}

void InfoPage::addDetailRow(const std::string& key, const std::string& value)
{
    ui->systemInfoDetailsScrollWidget->addWidget(
        InfoDetailWidget::create(fromStore(key), displayValue(value), ui->systemInfoDetailsScrollWidget));
}

// The key column is as wide as the list's keys need, up to its share of the row, at every width,
// and is one width in every row so the rows line up; the values take the rest of the row, which is
// the list's width less its scroll bar. A key wider than the share breaks after its underscores, and
// so does a long name (an OpenGL extension) that does not fit the rest.
void InfoPage::alignDetailColumns()
{
    ScrollWidget* list = ui->systemInfoDetailsScrollWidget;
    std::vector<InfoDetailWidget*> details;
    for (int i = 0; i < list->count(); ++i)
        if (auto* detail = qobject_cast<InfoDetailWidget*>(list->widgetAt(i)))
            details.push_back(detail);
    if (details.empty())
        return;
    int keysNeed = 0;
    for (const InfoDetailWidget* detail : details)
        keysNeed = std::max(keysNeed, detail->keyWidthNeeded());
    const int room = list->rowWidth() - details.front()->frameWidth();
    const int keyWidth = std::max(0, std::min(keysNeed, static_cast<int>(room * kKeyShare)));
    for (InfoDetailWidget* detail : details)
        detail->setKeyColumnWidth(keyWidth);
}

// The panel's visibility follows its list's, so it shows when closed and hides when open.
void InfoPage::toggleDetailPanel()
{
    if (ui->systemInfoDetailsScrollWidget->isVisible())
        ui->detailPanel->hide();
    else
        openDetailPanel();
}

void InfoPage::onDetailCloseButtonClicked()
{
    toggleDetailPanel();
}

void InfoPage::onTimeout()
{
    updateBattery();
}

void InfoPage::updateBattery()
{
    if (!batteryRow)
        return;
    BatteryStatus status;
    queryBatteryStatus(status, systemRoot);
    if (status.level == -1.0)
        return;
    const int percent = int(std::floor(status.level * 100.0 + 0.5));
    QString state = "BatteryUnplugged";
    if (status.powerOnline)
        state = status.charging ? "BatteryCharging" : "BatteryPlugged";
    batteryRow->setMajor(QString::number(percent) + "%, " + state);
}

void InfoPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    updateBattery();
    batteryTimer.start();
}

void InfoPage::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    batteryTimer.stop();
}

void InfoPage::onConfigsReceived(const std::vector<ConfigInfo>& configList)
{
    configs = configList;
}

void InfoPage::localize()
{
    ui->sectionTitleLabel->setText(Dictionary::lookup("TabInfo"));
    ui->detailCloseButton->setText(Dictionary::lookup("Close"));
    showDetailTitle();
    for (int i = 0; i < ui->systemInfoScrollWidget->count(); ++i)
        if (auto* row = qobject_cast<InfoWidget*>(ui->systemInfoScrollWidget->widgetAt(i)))
            row->localize();
}

} // namespace QtUI
