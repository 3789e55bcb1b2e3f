#include "qtuimodule/common/services/EndRequest.h"

#include "zu/EndSignals.h"

#include <QSocketNotifier>
#include <atomic>
#include <cstring>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <thread>

namespace QtUI
{

namespace
{
std::atomic<bool> told{false};
std::atomic<int> firstSignal{0};
// Readable once told, and for good: each cycle's event loop watches it.
int toldFile = -1;

// A signal heard once the program ends already: a second Ctrl-C ends it at once, as in most
// programs; a second logout or closed terminal (a shell's trap sends one more) is the same quit.
void hearAgain(int signal)
{
    if (signal == SIGINT)
        zu::endAtOnce(SIGINT);
}

// The one reader, from the start on, whatever the event loop is doing: a second Ctrl-C ends the
// process even while the event loop is held up, before it read the first.
void readEndSignals(int descriptor)
{
    pollfd waiting = {descriptor, POLLIN, 0};
    for (;;)
    {
        if (::poll(&waiting, 1, -1) <= 0)
            continue;
        const int signal = zu::nextEndSignal(descriptor);
        if (signal == 0)
            continue;
        if (told.exchange(true))
        {
            hearAgain(signal);
            continue;
        }
        firstSignal = signal;
        eventfd_write(toldFile, 1);
    }
}
} // namespace

void EndRequest::listen()
{
    static std::once_flag once;
    std::call_once(once,
                   []
                   {
                       const int descriptor = zu::endSignalFile();
                       if (descriptor < 0)
                           return;
                       toldFile = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
                       if (toldFile >= 0)
                           std::thread(readEndSignals, descriptor).detach();
                   });
}

void EndRequest::watch(QObject* owner, const std::function<void(const QString& signal)>& onEnd)
{
    if (toldFile < 0)
        return;
    auto* notifier = new QSocketNotifier(toldFile, QSocketNotifier::Read, owner);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier,
                     [notifier, onEnd]
                     {
                         notifier->setEnabled(false);
                         const char* name = sigabbrev_np(firstSignal);
                         onEnd(QStringLiteral("SIG") + QString::fromLatin1(name ? name : "?"));
                     });
}

bool EndRequest::received()
{
    return told;
}

} // namespace QtUI
