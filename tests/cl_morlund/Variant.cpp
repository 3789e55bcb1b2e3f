/*
 * Reads a script value by asking for each accepted kind in turn; nothing is parsed, so a text
 * holding digits still gives 0 as a number.
 */
#include "tests/cl_morlund/Variant.h"

bool Variant::toBool() const
{
    if (const bool* value = get<bool>())
        return *value;
    if (const int* value = get<int>())
        return *value != 0;
    return false;
}

int Variant::toInt() const
{
    if (const int* value = get<int>())
        return *value;
    if (const float* value = get<float>())
    {
        // Outside the int range (or not a number) the truncation has no value: take 0.
        const float truncated = *value;
        // The next float below -2147483648 is 256 away, so the strict comparison still admits the
        // smallest int itself; a NaN fails both tests.
        if (!(truncated > -2147483904.0f && truncated < 2147483648.0f))
            return 0;
        return static_cast<int>(truncated);
    }
    return 0;
}

float Variant::toFloat() const
{
    if (const float* value = get<float>())
        return *value;
    if (const int* value = get<int>())
        return static_cast<float>(*value);
    return 0.0f;
}

std::string Variant::toString() const
{
    if (const std::string* value = get<std::string>())
        return *value;
    return std::string();
}
