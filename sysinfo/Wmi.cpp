/*
 * Runs queries against the WMI query service and reads typed properties out of the result objects.
 * wmiQuery starts the service, connects and executes; the WmiConnection it returns carries the
 * state that wmiNext advances and wmiClose releases, and wmiForEach ties the three together. The
 * read functions fetch one property by name and return false when it is absent or of an unsuitable
 * type. Text properties are filtered by systemText, and text held as UTF-16 units is converted by
 * systemTextFromUnits.
 */
#include "sysinfo/Wmi.h"

#include "sysinfo/CollectorSettings.h"

#include <charconv>
#include <iostream>

namespace sysinfo
{

namespace
{

void printFailure(const char* message, int32_t status)
{
    // std::cout keeps its number base between statements, so std::dec has to follow the status or
    // later integers would print in hexadecimal. Status -2146959355 reads 80080005.
    std::cout << message << std::hex << uint32_t(status) << std::dec << std::endl;
}

bool isControl(uint32_t c)
{
    return c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0);
}

// Expects a code point up to 0x10FFFF that is no surrogate; nothing here checks it. 0xE9 takes the
// two-byte branch and becomes 0xC3 0xA9.
void appendUtf8(std::string& text, uint32_t c)
{
    if (c < 0x80)
    {
        text += char(c);
    }
    else if (c < 0x800)
    {
        text += char(0xC0 | (c >> 6));
        text += char(0x80 | (c & 0x3F));
    }
    else if (c < 0x10000)
    {
        text += char(0xE0 | (c >> 12));
        text += char(0x80 | ((c >> 6) & 0x3F));
        text += char(0x80 | (c & 0x3F));
    }
    else
    {
        text += char(0xF0 | (c >> 18));
        text += char(0x80 | ((c >> 12) & 0x3F));
        text += char(0x80 | ((c >> 6) & 0x3F));
        text += char(0x80 | (c & 0x3F));
    }
}

} // namespace

WmiConnection wmiQuery(const std::string& nameSpace, const std::string& query)
{
    WmiConnection connection;
    connection.locator = queryService();
    connection.status = connection.locator->start();
    if (connection.status < 0)
    {
        printFailure("Failed to create IWbemLocator object. Err code = 0x", connection.status);
        connection.locator.reset();
        return connection;
    }
    connection.status = connection.locator->connect(nameSpace);
    if (connection.status < 0)
    {
        printFailure("Could not connect. Error code = 0x", connection.status);
        // The enumerator is still empty here, so wmiNext on this connection returns false at once.
        return connection;
    }
    connection.services = nameSpace;
    std::cout << "Connected to WMI namespace" << std::endl;
    connection.status = connection.locator->execQuery(nameSpace, query, connection.enumerator);
    if (connection.status < 0)
        printFailure("Query failed. Error code = 0x", connection.status);
    return connection;
}

bool wmiNext(WmiConnection& connection)
{
    // Cleared first, so that after the last object no pointer to an earlier one remains.
    connection.current = nullptr;
    if (!connection.enumerator)
        return false;
    const wmi::ResultObject* object = nullptr;
    connection.status = connection.enumerator->next(object);
    if (connection.status < 0 || connection.status == wmi::status::noMoreObjects || !object)
        return false;
    connection.current = object;
    return true;
}

void wmiClose(WmiConnection& connection)
{
    connection.current = nullptr;
    // The result goes before the service that produced it.
    connection.enumerator.reset();
    connection.services.clear();
    connection.locator.reset();
}

void wmiForEach(const std::string& nameSpace, const std::string& query,
                const std::function<void(const wmi::ResultObject&)>& visit)
{
    // A failed query simply visits nothing; the caller gets no status, only the printed line.
    WmiConnection connection = wmiQuery(nameSpace, query);
    while (wmiNext(connection))
        visit(*connection.current);
    wmiClose(connection);
}

bool readWmiString(const wmi::ResultObject& object, const std::string& name, std::string& value)
{
    const wmi::Variant* property = object.get(name);
    if (!property || property->type != wmi::VariantType::String)
        return false;
    value = systemText(property->text);
    return true;
}

bool readWmiUInt64(const wmi::ResultObject& object, const std::string& name, uint64_t& value)
{
    const wmi::Variant* property = object.get(name);
    if (!property)
        return false;
    if (property->type == wmi::VariantType::UInt64)
    {
        value = property->uint64;
        return true;
    }
    if (property->type != wmi::VariantType::String)
        return false;
    uint64_t parsed = 0;
    // Conversion stops at the first non-digit, so "512 MB" gives 512. Text without leading digits,
    // or a number too large, leaves parsed at 0 and still counts as read.
    std::from_chars(property->text.data(), property->text.data() + property->text.size(), parsed);
    value = parsed;
    return true;
}

bool readWmiInt32(const wmi::ResultObject& object, const std::string& name, int32_t& value)
{
    const wmi::Variant* property = object.get(name);
    if (!property || property->type != wmi::VariantType::Int32)
        return false;
    value = property->int32;
    return true;
}

std::string systemText(const std::string& text)
{
    std::string kept;
    for (size_t i = 0; i < text.size(); ++i)
    {
        // char may be signed; without the cast 0xC2 would compare as a negative number.
        const auto byte = static_cast<unsigned char>(text[i]);
        // C1 controls arrive as 0xC2 followed by 0x80..0x9F.
        if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0 &&
            static_cast<unsigned char>(text[i + 1]) >= 0x80)
        {
            ++i;
            continue;
        }
        // Only single-byte characters are tested here. Bytes from 0x80 up belong to longer
        // sequences: "Å" is 0xC3 0x85, and isControl alone would drop its second byte.
        if (byte < 0x80 && isControl(byte))
            continue;
        kept += text[i];
    }
    return kept;
}

std::string systemTextFromUnits(const std::vector<int32_t>& units)
{
    std::string text;
    for (size_t i = 0; i < units.size(); ++i)
    {
        uint32_t c = uint32_t(units[i]) & 0xFFFF;
        if (c == 0)
            break;
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < units.size())
        {
            const uint32_t low = uint32_t(units[i + 1]) & 0xFFFF;
            if (low >= 0xDC00 && low < 0xE000)
            {
                // 0xD83D followed by 0xDE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600; the extra
                // increment skips the low half.
                appendUtf8(text, 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        // Only surrogates without a partner get here; as code points they have no valid UTF-8
        // form.
        if (c >= 0xD800 && c < 0xE000)
            c = ' ';
        if (!isControl(c))
            appendUtf8(text, c);
    }
    return text;
}

} // namespace sysinfo
