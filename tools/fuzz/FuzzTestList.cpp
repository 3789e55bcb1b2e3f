// The test-list reader.
#include "testfw/TestList.h"
#include "tools/fuzz/FuzzInput.h"

// Passes the input as text to parseTestList; a rejected list is a normal outcome.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    tfw::TestList list;
    std::string error;
    tfw::parseTestList(corvane::fuzz::text(data, size), list, &error);
    return 0;
}
