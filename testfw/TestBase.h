#pragma once

#include "testfw/GraphicsContext.h"

#include <atomic>
#include <string>

namespace tfw
{

// Interface through which the host drives every test. The host and the plug-ins are
// separate modules sharing this layout: the order of the virtual operations is part
// of the contract and must not change.
class TestBase
{
public:
    virtual ~TestBase();

    virtual const std::string& config() const;
    virtual void setConfig(const std::string& text);
    virtual bool init();
    virtual GraphicsContext* graphicsContext() const;
    virtual void setGraphicsContext(GraphicsContext* context);
    virtual void run() = 0;
    virtual bool handleObject(const void* object);
    virtual std::string result() const;
    virtual void setFlag(bool value);
    virtual bool flag() const;
    virtual void setName(const char* name);
    virtual const std::string& name() const;
    virtual float progress() const;
    virtual void setUserPointer(void* pointer);
    // Notification that `cancelled` was just set.
    virtual void cancel();

    TestBase(const TestBase&) = delete;
    TestBase& operator=(const TestBase&) = delete;

protected:
    TestBase() = default;

public:
    std::string resultText;
    GraphicsContext* gfxContext = nullptr; // not owned
    void* userPointer = nullptr;           // not owned
    // Written by the GUI thread while the test runs on the runner thread.
    std::atomic<bool> cancelled{false};
    bool flagValue = true;
    std::string testName;
    std::string configText;
};

} // namespace tfw
