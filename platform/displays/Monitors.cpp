/*
 * Answers questions about an X display's monitors, primary output and windows. Each public
 * function opens its own connection through connectTo, and a display that cannot be opened yields
 * an empty result instead of an error. The RandR queries first ask hasMonitorList, and lists
 * handed out by Xlib or RandR are freed before the function returns.
 */
#include "platform/displays/Monitors.h"

#include "platform/x11/DisplayConnection.h"

#include <X11/extensions/Xrandr.h>

namespace displays
{

namespace
{

using x11::DisplayConnection;

// An empty name is no display here, never that of $DISPLAY.
DisplayConnection connectTo(const std::string& name)
{
    if (name.empty())
        return nullptr;
    return x11::openDisplay(name);
}

bool hasMonitorList(Display* display)
{
    int eventBase = 0;
    int errorBase = 0;
    int major = 0;
    int minor = 0;
    // Monitor objects arrived with RandR 1.5.
    return XRRQueryExtension(display, &eventBase, &errorBase) && XRRQueryVersion(display, &major, &minor) &&
           (major > 1 || (major == 1 && minor >= 5));
}

} // namespace

std::vector<MonitorRect> monitors(const std::string& displayName)
{
    const DisplayConnection display = connectTo(displayName);
    if (!display)
        return {};
    const Window root = DefaultRootWindow(display.get());
    std::vector<MonitorRect> found;
    // A RandR older than 1.5 takes this way as well.
    if (!hasMonitorList(display.get()))
    {
        // Without RandR the screen is the one monitor.
        const int screen = DefaultScreen(display.get());
        found.push_back({0, 0, DisplayWidth(display.get(), screen), DisplayHeight(display.get(), screen)});
        return found;
    }
    int count = 0;
    // True asks for active monitors only.
    XRRMonitorInfo* list = XRRGetMonitors(display.get(), root, True, &count);
    // A monitor at x = 1920 with width 1280 gets left 1920 and right 3200, so neighbours share an
    // edge value without overlapping.
    for (int i = 0; i < count; ++i)
        found.push_back({list[i].x, list[i].y, list[i].x + list[i].width, list[i].y + list[i].height});
    if (list)
        XRRFreeMonitors(list);
    return found;
}

std::optional<int> primaryOutputIndex(const std::string& displayName)
{
    const DisplayConnection display = connectTo(displayName);
    if (!display || !hasMonitorList(display.get()))
        return std::nullopt;
    const Window root = DefaultRootWindow(display.get());
    const RROutput primary = XRRGetOutputPrimary(display.get(), root);
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display.get(), root);
    if (!resources)
        return std::nullopt;
    std::optional<int> index;
    // With no primary output the loop does not run, and the resources are still freed below. The
    // index counts all outputs of the screen, connected or not, so it need not match a position in
    // the result of monitors.
    for (int i = 0; i < resources->noutput && primary != None; ++i)
    {
        if (resources->outputs[i] == primary)
        {
            index = i;
            break;
        }
    }
    XRRFreeScreenResources(resources);
    return index;
}

unsigned long firstTopLevelWindow(const std::string& displayName)
{
    const DisplayConnection display = connectTo(displayName);
    if (!display)
        return 0;
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display.get(), DefaultRootWindow(display.get()), &root, &parent, &children, &count))
        return 0;
    // XQueryTree lists children from the bottom of the stacking order, so this is the lowest
    // window. It is read before the list is freed.
    const unsigned long first = count > 0 ? children[0] : 0;
    if (children)
        XFree(children);
    return first;
}

} // namespace displays
