/*
 * Turns Qt's screen list into monitor records, keeping its order and marking the primary one by
 * comparing screen pointers.
 */
#include "platform/guard/ScreenList.h"

#include <QGuiApplication>
#include <QScreen>

namespace guard
{

std::optional<std::vector<MonitorInfo>> listMonitors()
{
    // Qt has no screens to list before the application object exists.
    if (!qGuiApp)
        return std::nullopt;
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screens.isEmpty())
        return std::nullopt;
    const QScreen* primary = QGuiApplication::primaryScreen();
    std::vector<MonitorInfo> monitors;
    for (int index = 0; index < screens.size(); ++index)
    {
        MonitorInfo monitor;
        // List index 0 becomes "DISPLAY1".
        monitor.deviceName = "DISPLAY" + std::to_string(index + 1);
        monitor.primary = screens[index] == primary;
        monitor.friendlyName = screens[index]->model().toStdString();
        monitors.push_back(std::move(monitor));
    }
    return monitors;
}

} // namespace guard
