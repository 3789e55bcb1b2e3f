// The descriptor reader: any text gives a descriptor or an error text, nothing else.
#include "testfw/Descriptor.h"
#include "tools/fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    tfw::Descriptor descriptor;
    std::string error;
    tfw::parseDescriptor(corvane::fuzz::text(data, size), descriptor, &error);
    return 0;
}
