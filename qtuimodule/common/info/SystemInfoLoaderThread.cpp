/*
 * Fills the page's store on the worker thread in a fixed order: the collector's data, then keys
 * that identify the running application, then a name and type for each device configuration. These
 * steps write through the same store reference, and dataCollected follows only after the last one.
 * If the collected WMI entry reads ERROR, the run ends with wmiError and the later steps are
 * skipped.
 */
#include "qtuimodule/common/info/SystemInfoLoaderThread.h"

#include "qtuimodule/common/info/InfoPage.h"
#include "qtuimodule/common/services/SettingsStore.h"
#include "sysinfo/Collector.h"
#include "sysinfo/Keys.h"

#include <QCoreApplication>
#include <QLocale>

namespace keys = sysinfo::keys;

namespace QtUI
{

namespace
{

// Reverse-domain identifiers of the two products; settings, so a build for a store can set
// its own.
QString applicationIdentifier(const QString& settingKey, const QString& fallback)
{
    return SettingsStore::value(settingKey, fallback).toString();
}

} // namespace

// The page is also the QObject parent and deletes this thread with itself, so run() must have
// ended by then: a QThread must not be destroyed while running.
SystemInfoLoaderThread::SystemInfoLoaderThread(InfoPage* page) : QThread(page), page(page) {}

void SystemInfoLoaderThread::run()
{
    sysinfo::Store& store = page->store();
    sysinfo::collect(store);
    if (store.getString(keys::WMI) == "ERROR")
    {
        emit wmiError();
        return;
    }
    addApplicationKeys();
    addConfigurations();
    emit dataCollected();
}

void SystemInfoLoaderThread::addApplicationKeys()
{
    sysinfo::Store& store = page->store();
    // Lower case makes the match ignore capitals. The fallback "example.corvane" becomes the
    // package name "example.corvanewin"; if neither name matches, no benchmark_id is written.
    const QString name = QCoreApplication::applicationName().toLower();
    QString identifier;
    if (name.contains("pyrathe"))
    {
        store.setString("appinfo/benchmark_id", "pyrat30");
        identifier = applicationIdentifier("appinfo/sisterIdentifier", "example.pyrathe");
    }
    else if (name.contains("corvane"))
    {
        store.setString("appinfo/benchmark_id", "corva20");
        identifier = applicationIdentifier("appinfo/identifier", "example.corvane");
    }
    store.setString("appinfo/installername", "com.microsoft.windowsstore");
    store.setString("appinfo/packagename", (identifier + "win").toStdString());
    store.setString("appinfo/locale", QLocale::system().name().toStdString());
    store.setString("appinfo/version", QCoreApplication::applicationVersion().toStdString());
}

void SystemInfoLoaderThread::addConfigurations()
{
    sysinfo::Store& store = page->store();
    const std::vector<ConfigInfo> configs = page->getConfigs();
    const std::string prefix = keys::API_CL + "/" + keys::API_CL_CONFIGURATIONS;
    // Entries are numbered from 0 to count - 1, so two configurations give a count of 2 and the
    // indices 0 and 1.
    store.setInt(keys::API_CL + "/" + keys::API_CL_CONFIGURATION_COUNT, int32_t(configs.size()));
    for (size_t i = 0; i < configs.size(); ++i)
    {
        store.setString(sysinfo::makeKey(prefix, int32_t(i), keys::API_CL_CONFIGURATIONS_ITEM_NAME),
                        configs[i].name);
        store.setString(sysinfo::makeKey(prefix, int32_t(i), keys::API_CL_CONFIGURATIONS_ITEM_TYPE),
                        configs[i].type);
    }
}

} // namespace QtUI
