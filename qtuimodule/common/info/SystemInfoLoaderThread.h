#pragma once

#include <QThread>

namespace QtUI
{

class InfoPage;

// Collects the machine description into the page's store once, off the GUI thread, then adds
// the application keys and the device configurations. The page leaves its store alone until
// dataCollected arrives.
class SystemInfoLoaderThread : public QThread
{
    Q_OBJECT

public:
    explicit SystemInfoLoaderThread(InfoPage* page);

signals:
    void dataCollected();
    void wmiError();

protected:
    void run() override;

private:
    void addApplicationKeys();
    void addConfigurations();

    InfoPage* page;
};

} // namespace QtUI
