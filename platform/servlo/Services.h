#pragma once

#include "platform/servlo/Credentials.h"
#include "platform/servlo/Status.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace servlo
{

// Bounds of one request's network waits.
struct Timeouts
{
    std::chrono::milliseconds connect{10000};
    std::chrono::milliseconds receive{30000};
};

// Client of the product server's "/client" endpoint: JSON over HTTPS, the
// server's certificate checked against the bundle given to initialize().
// Every call may come from any thread; requests never hold the lock while
// they wait on the network.
class Services
{
public:
    explicit Services(Timeouts timeouts = Timeouts());
    ~Services();
    Services(const Services&) = delete;
    Services& operator=(const Services&) = delete;

    static Services& instance();

    // dataPath keeps the remembered login, logPath the request log. Returns
    // false when the bundle cannot be read or dataPath cannot be made; every
    // request then fails with NetworkError.
    bool initialize(const std::string& dataPath, const std::string& logPath,
                    const std::string& certificatePath, const Proxy& proxy);

    // Tries the URLs in order until one server answers; later requests go to it.
    Status handshake(const std::vector<std::string>& urls, const std::string& platform,
                     const std::string& productId, const std::string& version, const std::string& deviceName,
                     const std::string& locale, std::string& serverVersion, std::string& serverMessage,
                     std::vector<std::string>& syncUrls);
    Status login(const Credentials& credentials);
    // Forgets the remembered login even when the server cannot be told.
    Status logout();
    Status registerUser(const std::string& email, const Credentials& credentials);
    // Sends the machine description (flat JSON text), receives the server's.
    Status getDeviceInfo(const std::string& localInfo, std::string& serverInfo);

    // The name of the remembered login; empty when nobody is logged in.
    std::string getStoredUserName() const;

    // How long one request may wait on each step; callers bound their own waits by it.
    Timeouts timeouts() const;

private:
    struct State;
    std::unique_ptr<State> state;
};

} // namespace servlo
