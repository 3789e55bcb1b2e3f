#pragma once

#include <QThread>
#include <string>
#include <vector>

namespace servlo
{
class Services;
class Status;
} // namespace servlo

namespace QtUI
{

class NetworkManager;

// The process-wide network-services library, taken once before main runs.
servlo::Services& networkLibrary();

// Base of every server request. Its failure signal is relayed by the manager.
class NetworkThread : public QThread
{
    Q_OBJECT

public:
    explicit NetworkThread(NetworkManager* manager);

    // "[name]: Success" or "[name]: Failed <text>, code <n>", to the log and standard output.
    static void logStatus(const char* threadName, const servlo::Status& status);

signals:
    void networkError(int code, const std::string& errorString);

protected:
    void run() override {}
    void emitFailure(const servlo::Status& status);
};

class HandshakeThread : public NetworkThread
{
    Q_OBJECT

public:
    HandshakeThread(NetworkManager* manager, std::vector<std::string> serverUrls, std::string platform,
                    std::string productId, std::string applicationVersion, std::string deviceName);

signals:
    void connected();
    void sendSyncUrls(const std::vector<std::string>& syncUrls);

protected:
    void run() override;

private:
    const std::vector<std::string> serverUrls;
    const std::string platform;
    const std::string productId;
    const std::string applicationVersion;
    const std::string deviceName;
};

class LoginThread : public NetworkThread
{
    Q_OBJECT

public:
    LoginThread(NetworkManager* manager, std::string userName, std::string password);
    ~LoginThread() override;

signals:
    void loggedIn();

protected:
    void run() override;

private:
    const std::string userName;
    std::string password;
};

class LogoutThread : public NetworkThread
{
    Q_OBJECT

public:
    explicit LogoutThread(NetworkManager* manager);

    // The logout at exit, on the calling thread; true when the status is good.
    static bool logoutNow();

signals:
    void loggedOut();

protected:
    void run() override;
};

class RegisterUserThread : public NetworkThread
{
    Q_OBJECT

public:
    RegisterUserThread(NetworkManager* manager, std::string email, std::string userName,
                       std::string password);
    ~RegisterUserThread() override;

signals:
    void registrationSucceeded();

protected:
    void run() override;

private:
    const std::string email;
    const std::string userName;
    std::string password;
};

class UpdateSystemInfoThread : public NetworkThread
{
    Q_OBJECT

public:
    UpdateSystemInfoThread(NetworkManager* manager, std::string localSystemInfo);

signals:
    void systemInfoDownloaded(const std::string& systemInfo);

protected:
    void run() override;

private:
    const std::string localSystemInfo;
};

} // namespace QtUI
