#pragma once

#include <QString>
#include <functional>

class QObject;

namespace QtUI
{

// The user's session telling the program to end (zu/EndSignals.h: a logout, a closed terminal,
// Ctrl-C): heard in the event loop of each cycle's application object, it ends the program as the
// user's quit ends it. From then on nobody is there to answer: no box shows, and the program's own
// questions before it leaves are taken as the user's "Yes".
class EndRequest
{
public:
    // Hears the end signals from now on, for the rest of the process.
    static void listen();
    // Once told to end, calls onEnd in the owner's thread with the signal's name ("SIGTERM"), for as
    // long as the owner lives; nothing unless the process listens.
    static void watch(QObject* owner, const std::function<void(const QString& signal)>& onEnd);
    // True once the program was told to end.
    static bool received();
};

} // namespace QtUI
