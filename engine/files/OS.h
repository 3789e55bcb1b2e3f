#pragma once

#include <string>

namespace QXE
{

// The scene engine's window to the operating system. Only the path tracer creates one;
// everywhere else QXE::currentOS stays null and engine notes go nowhere. The slots without a
// caller keep their place so the interface stays in its fixed order.
class OS
{
public:
    virtual int getProcessorCount() { return 0; }
    virtual int reservedQueryA() { return 0; }
    virtual int reservedQueryB() { return 0; }
    virtual int reservedQueryC() { return 0; }
    virtual void sleep(unsigned int milliseconds) = 0;
    virtual double getTimeMs() = 0;
    virtual const char* getDeviceName() = 0;
    virtual void reservedHookA() = 0;
    // printf-style note from the engine.
    virtual void log(const char* format, ...) __attribute__((format(printf, 2, 3))) = 0;
    virtual int reservedQueryD() { return 0; }
    virtual void reservedHookB() {}
    // Charge as a fraction, 1.0 = full.
    virtual double getBatteryLevel() { return -1.0; }
    virtual double reservedRealQuery() { return -1.0; }
    virtual void reservedHookC() {}
    virtual void setRealOption(double) {}
    virtual void setIntegerOption(bool) {}
    virtual bool getIntegerOption() { return true; }
    virtual std::string reservedTextQuery() { return std::string(); }
    virtual void reservedHookD() {}
    virtual int getFreeMemoryMB() { return -1; }
    // Loaders stop between files once this turns false.
    virtual bool isRunning() { return !stopRequested; }
    virtual ~OS();

protected:
    bool stopRequested = false;
};

// The engine-wide object, null while none exists.
extern OS* currentOS;

// The object the application creates before it loads a scene; the engine owns it until
// releaseOS.
OS* createOS(const char* deviceName);
// Deletes the object of the holder that createOS made and sets the holder to null.
void releaseOS(OS** holder);

// An engine note through the current OS object, when there is one.
void note(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Whether loaders go on: true while no OS object asks them to stop.
bool running();

} // namespace QXE
