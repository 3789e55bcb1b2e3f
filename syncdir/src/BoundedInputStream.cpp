/*
 * Hands on a source stream in buffers of up to 8192 bytes, never asking for more than the bound
 * has left: a bound of 10000 is read as 8192, then 1808.
 */
#include "syncdir/src/BoundedInputStream.h"

#include <algorithm>

namespace syncdir
{

BoundedStreamBuf::BoundedStreamBuf(std::istream& source, std::int64_t limit)
    : source(source), remaining(std::max<std::int64_t>(0, limit))
{
    setg(buffer.data(), buffer.data(), buffer.data());
}

BoundedStreamBuf::int_type BoundedStreamBuf::underflow()
{
    if (gptr() < egptr())
        return traits_type::to_int_type(*gptr());
    if (remaining <= 0)
        return traits_type::eof();
    source.read(buffer.data(),
                static_cast<std::streamsize>(std::min<std::int64_t>(remaining, buffer.size())));
    const std::streamsize n = source.gcount();
    if (n <= 0)
        return traits_type::eof();
    remaining -= n;
    setg(buffer.data(), buffer.data(), buffer.data() + n);
    return traits_type::to_int_type(*gptr());
}

void BoundedStreamBuf::skipRest()
{
    // Drops buffered bytes even when remaining is 0, so a later read meets the end.
    setg(buffer.data(), buffer.data(), buffer.data());
    while (remaining > 0 && underflow() != traits_type::eof())
        setg(buffer.data(), buffer.data(), buffer.data());
}

BoundedInputStream::BoundedInputStream(std::istream& source, std::int64_t limit)
    : std::istream(nullptr), buf(source, limit)
{
    // The base is built before buf exists; setting the buffer here also clears the bad state a
    // null one leaves.
    rdbuf(&buf);
}

} // namespace syncdir
