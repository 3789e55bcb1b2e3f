// The result-list reader.
#include "testfw/TestResult.h"
#include "tools/fuzz/FuzzInput.h"

#include <vector>

// Runs parseTestResultList over the input as text; results and error are discarded, whatever the
// parser reports.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<tfw::TestResult> results;
    std::string error;
    tfw::parseTestResultList(corvane::fuzz::text(data, size), results, &error);
    return 0;
}
