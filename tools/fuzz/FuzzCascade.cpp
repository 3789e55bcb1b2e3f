// The face detector's cascade documents.
#include "tests/cl_peskar/HaarCascade.h"
#include "tools/fuzz/FuzzInput.h"

#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Construction and parsing share the try, so a runtime_error from either is a refusal; other
    // exception types still escape.
    try
    {
        HaarCascade cascade(corvane::fuzz::text(data, size));
        cascade.parse();
    }
    catch (const std::runtime_error&)
    {
    }
    return 0;
}
