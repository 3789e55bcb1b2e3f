/*
 * Works out which server the client talks to, whether that server can be reached, and how the
 * system battery stands. The connection check builds on the configured address and the loopback
 * test, and looks at routes only for a remote server. The battery check runs the status query on a
 * fresh record and sees whether its level moved.
 */
#include "qtuimodule/common/services/SystemProbes.h"

#include "platform/guard/NetworkRoutes.h"
#include "platform/guard/PowerSupplies.h"
#include "qtuimodule/common/services/SettingsStore.h"

#include <QHostAddress>
#include <QUrl>
#include <cstdlib>

namespace
{
// The local corvane_server's default account endpoint.
const char* const defaultServerUrl = "https://127.0.0.1:48443/client";
const char* const serverUrlSetting = "serverUrl";
} // namespace

QString configuredServerUrl()
{
    const char* url = std::getenv("CORVANE_SERVER_URL");
    // A variable that is set but empty counts as unset, so the setting is asked next.
    if (url && *url)
        return QString::fromUtf8(url);
    return QtUI::SettingsStore::value(QLatin1String(serverUrlSetting), QString::fromLatin1(defaultServerUrl))
        .toString();
}

bool isLoopbackServer(const QString& serverUrl)
{
    // An address typed without a scheme still yields a host here.
    const QString host = QUrl::fromUserInput(serverUrl.trimmed()).host().toLower();
    if (host == QLatin1String("localhost") || host.endsWith(QLatin1String(".localhost")))
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

bool isInternetConnected()
{
    return isInternetConnected(configuredServerUrl());
}

bool isInternetConnected(const QString& serverUrl, const std::string& root)
{
    return isLoopbackServer(serverUrl) || guard::NetworkRoutes(root).hasDefaultRoute();
}

void queryBatteryStatus(BatteryStatus& status, const std::string& root)
{
    const auto batteries = guard::PowerSupplies(root).batteries();
    if (!batteries)
        return;
    double fullCapacity = 0.0;
    double remainingCapacity = 0.0;
    // Later batteries overwrite what earlier ones left: the last answering one wins.
    for (const guard::BatteryDevice& battery : *batteries)
    {
        // Empty slots and the batteries of mice and pads say nothing about the machine.
        if (!battery.present || !battery.systemBattery)
            continue;
        if (battery.fullCapacity)
            fullCapacity = *battery.fullCapacity;
        if (battery.state)
        {
            status.charging = battery.state->charging;
            status.powerOnline = battery.state->powerOnline;
            if (battery.state->remainingCapacity)
                remainingCapacity = *battery.state->remainingCapacity;
        }
    }
    // Without a known full capacity the level stays untouched, which also avoids dividing by zero.
    // 30 left of 40 gives 0.75.
    if (fullCapacity != 0.0)
        status.level = float(remainingCapacity) / float(fullCapacity);
}

bool hasBattery(const std::string& root)
{
    BatteryStatus status;
    status.level = -1.0;
    queryBatteryStatus(status, root);
    return status.level != -1.0;
}
