#include "qtuimodule/common/services/EndRequest.h"

#include "zu/EndSignals.h"

#include <QSocketNotifier>
#include <atomic>
#include <cstring>
#include <poll.h>
#include <thread>

namespace QtUI
{

namespace
{
std::atomic<int> signalFile{-1};
std::atomic<bool> told{false};

// A signal heard once the program ends already: a second Ctrl-C ends it at once, as in most
// programs; a second logout or closed terminal (a shell's trap sends one more) is the same quit.
void hearAgain(int signal)
{
    if (signal == SIGINT)
        zu::endAtOnce(SIGINT);
}

// While the quit is under way, by a thread of its own: a quit that holds the event loop up can
// still be ended with a second Ctrl-C.
void listenWhileEnding(int descriptor)
{
    std::thread(
        [descriptor]
        {
            pollfd waiting = {descriptor, POLLIN, 0};
            for (;;)
                if (::poll(&waiting, 1, -1) > 0)
                    hearAgain(zu::nextEndSignal(descriptor));
        })
        .detach();
}
} // namespace

void EndRequest::listen()
{
    signalFile = zu::endSignalFile();
}

void EndRequest::watch(QObject* owner, const std::function<void(const QString& signal)>& onEnd)
{
    const int descriptor = signalFile;
    if (descriptor < 0)
        return;
    auto* notifier = new QSocketNotifier(descriptor, QSocketNotifier::Read, owner);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier,
                     [descriptor, onEnd]
                     {
                         const int signal = zu::nextEndSignal(descriptor);
                         if (signal == 0)
                             return;
                         if (told.exchange(true))
                         {
                             hearAgain(signal);
                             return;
                         }
                         listenWhileEnding(descriptor);
                         const char* name = sigabbrev_np(signal);
                         onEnd(QStringLiteral("SIG") + QString::fromLatin1(name ? name : "?"));
                     });
}

bool EndRequest::received()
{
    return told;
}

} // namespace QtUI
