#pragma once

#include <QString>
#include <functional>

class QObject;

namespace QtUI
{

// The user's session telling the program to end (zu/EndSignals.h: a logout, a closed terminal,
// Ctrl-C, Ctrl-\): read by a thread of its own from the start and handed to the event loop of each
// cycle's application object, it ends the program as the user's quit ends it. A second Ctrl-C ends
// the process at once, whatever the event loop is doing (a quit under way, a wait for a lock); any
// other signal after the first is the same quit. From then on nobody is there to answer: no box
// shows, and each of the program's own questions is taken as answered by its refusing button ("No",
// "Cancel"), so that nothing is started, downloaded or removed on the way out; the question whether
// to quit is not asked, the program quits.
class EndRequest
{
public:
    // Hears the end signals from now on, for the rest of the process: those blocked by main
    // (zu::blockEndSignals), read by one thread of its own. Once; later calls do nothing.
    static void listen();
    // Once told to end (also when told before), calls onEnd once in the owner's thread, from its event
    // loop, with the first signal's name ("SIGTERM"); nothing unless the process listens.
    static void watch(QObject* owner, const std::function<void(const QString& signal)>& onEnd);
    // True once the program was told to end.
    static bool received();
};

} // namespace QtUI
