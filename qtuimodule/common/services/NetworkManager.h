#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <string>
#include <vector>

class QThread;

namespace QtUI
{

class NetworkThread;
class ResourceHandler;

// Holds no data: its construction initialises the network-services library
// with the output folder and the compiled-in certificate bundle.
class NetworkServices
{
public:
    explicit NetworkServices(ResourceHandler* resourceHandler);

    bool isLoggedIn() const;
    std::string getStoredUserName() const;
};

// The host's gateway to the product server. Each request runs as a thread
// making one blocking library call; requests run one at a time in the order
// they were asked for, and report back on the GUI thread through signals.
class NetworkManager : public QObject
{
    Q_OBJECT

public:
    static NetworkManager* instance();

    // The program uses instance(); tests make managers of their own over a
    // resource handler of their own.
    explicit NetworkManager(ResourceHandler* resourceHandler);
    ~NetworkManager() override;

    void configure(const std::vector<std::string>& serverUrls, const std::string& platform,
                   const std::string& productId, const std::string& applicationVersion);
    void handshake();
    void updateSystemInfo();
    void login(const QString& userName, const QString& password);
    void logout();
    void registerUser(const QString& email, const QString& userName, const QString& password);
    bool isLoggedIn() const;
    QString getStoredUserName() const;

signals:
    void sendSystemInfoUpdate(const std::string& systemInfo);
    void sendSyncUrls(const std::vector<std::string>& syncUrls);
    void networkError(int code, const std::string& errorString);
    void connected();
    void registrationSucceeded();
    void loggedIn();
    void loggedOut();

public slots:
    void onLocalSystemInfoReceived(const std::string& systemInfo);
    void onDeviceNameReceived(const std::string& deviceName);
    void onLogoutOnCloseToggled(bool enable);

private slots:
    void startNetworkThread();
    void onConnected();

private:
    void enqueue(NetworkThread* thread);
    // Exit: drops waiting requests and lets the running one end.
    void clearQueue();

    ResourceHandler* resourceHandler;
    std::vector<std::string> serverUrls;
    std::string platform;
    std::string productId;
    std::string applicationVersion;
    NetworkServices services;
    std::string localSystemInfo;
    std::string deviceName;
    std::string email;
    std::string userName;
    // Handed to the request and wiped at once; never kept beyond that.
    std::string password;
    QList<QThread*> requestQueue;
    bool isConnected = false;
    bool logoutOnExit = true;
};

} // namespace QtUI
