#include "qtuimodule/common/services/EndRequest.h"

#include "zu/EndSignals.h"

#include <QSocketNotifier>
#include <atomic>
#include <cstring>

namespace QtUI
{

namespace
{
std::atomic<int> signalPipe{-1};
std::atomic<bool> told{false};
} // namespace

void EndRequest::listen()
{
    signalPipe = zu::endSignalPipe();
}

void EndRequest::watch(QObject* owner, const std::function<void(const QString& signal)>& onEnd)
{
    const int pipe = signalPipe;
    if (pipe < 0)
        return;
    auto* notifier = new QSocketNotifier(pipe, QSocketNotifier::Read, owner);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier,
                     [pipe, onEnd]
                     {
                         const int signal = zu::nextEndSignal(pipe);
                         // A second signal finds the program ending already.
                         if (signal == 0 || told.exchange(true))
                             return;
                         const char* name = sigabbrev_np(signal);
                         onEnd(QStringLiteral("SIG") + QString::fromLatin1(name ? name : "?"));
                     });
}

bool EndRequest::received()
{
    return told;
}

} // namespace QtUI
