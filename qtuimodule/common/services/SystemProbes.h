#pragma once

#include <QString>
#include <string>

// The machine's power state; a level of -1.0 means no system battery.
struct BatteryStatus
{
    bool charging = false;
    bool powerOnline = false;
    double level = -1.0;
};

// The server this client talks to: $CORVANE_SERVER_URL, else the setting "serverUrl",
// else the loopback server.
QString configuredServerUrl();
bool isLoopbackServer(const QString& serverUrl);

// Connected when the configured server runs on this machine or an up interface other
// than the loopback carries a default route. root stands in for "/" in tests.
bool isInternetConnected();
bool isInternetConnected(const QString& serverUrl, const std::string& root = "/");

bool hasBattery(const std::string& root = "/");
// Leaves the record as it was when the machine has no system battery.
void queryBatteryStatus(BatteryStatus& status, const std::string& root = "/");
