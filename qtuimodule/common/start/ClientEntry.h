#pragma once

#include <QtGlobal>

class QMessageLogContext;
class QString;

namespace QtUI
{

// The exit code with which a cycle asks for the next one.
constexpr int restartExitCode = 8888;

// The program: reads the command line, installs the message handler and runs start-up
// cycles until one ends with a code other than restartExitCode.
int runDesktopClient(int argc, char** argv);
// One cycle: a fresh application object, the OpenCL and licence checks, the start-up and
// the event loop; its exit code, 0 once the program was told to end (EndRequest).
int runClientCycle(int& argc, char** argv);

} // namespace QtUI

void qtMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message);
void setQtMessagesEnabled(bool enabled);
