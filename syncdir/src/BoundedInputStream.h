#pragma once

#include <array>
#include <cstdint>
#include <istream>
#include <streambuf>

namespace syncdir
{

// Reads at most a given number of bytes of another stream and then reports its
// end. Lets a gzip inflater run over one member of the stream file without
// reading ahead into the entry that follows it.
class BoundedStreamBuf : public std::streambuf
{
public:
    BoundedStreamBuf(std::istream& source, std::int64_t limit);

    // Reads and drops whatever of the bound is left, so the source stands after it.
    void skipRest();

protected:
    int_type underflow() override;

private:
    std::istream& source;
    std::int64_t remaining;
    std::array<char, 8192> buffer;
};

class BoundedInputStream : public std::istream
{
public:
    BoundedInputStream(std::istream& source, std::int64_t limit);

    void skipRest() { buf.skipRest(); }

private:
    BoundedStreamBuf buf;
};

} // namespace syncdir
