/*
 * Supplies default behaviour for a test, mostly plain storage of what the host sets. A concrete
 * test must add run and may override the rest; the defaults let init succeed, report no progress
 * and decline objects.
 */
#include "testfw/TestBase.h"

namespace tfw
{

TestBase::~TestBase() = default;

const std::string& TestBase::config() const
{
    return configText;
}

void TestBase::setConfig(const std::string& text)
{
    configText = text;
}

bool TestBase::init()
{
    return true;
}

GraphicsContext* TestBase::graphicsContext() const
{
    return gfxContext;
}

void TestBase::setGraphicsContext(GraphicsContext* context)
{
    gfxContext = context;
}

bool TestBase::handleObject(const void*)
{
    return false;
}

std::string TestBase::result() const
{
    return resultText;
}

void TestBase::setFlag(bool value)
{
    flagValue = value;
}

bool TestBase::flag() const
{
    return flagValue;
}

void TestBase::setName(const char* name)
{
    // A null name is stored as empty text, since building a std::string from null is undefined.
    testName = name ? name : "";
}

const std::string& TestBase::name() const
{
    return testName;
}

float TestBase::progress() const
{
    return 0.0f;
}

void TestBase::setUserPointer(void* pointer)
{
    userPointer = pointer;
}

// Does nothing by default; a test can poll the cancelled flag instead.
void TestBase::cancel() {}

} // namespace tfw
