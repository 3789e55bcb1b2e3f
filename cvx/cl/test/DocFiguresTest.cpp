// The kernel cache's room that the README and the testing notes state is the room the program
// checks for: a change of the constants fails here until the documents say the new figures.
#include "cvx/cl/ProgramBuildLock.h"
#include "zu/testing/DocText.h"

#include <gtest/gtest.h>
#include <string>

namespace
{

std::string megabytes(unsigned long long bytes)
{
    return std::to_string(bytes >> 20) + " MB";
}

TEST(DocFigures, TheKernelCacheRoomTheDocumentsStateIsTheRoomChecked)
{
    using namespace cvx::cl;
    const struct
    {
        const char* document;
        std::string phrase;
    } cases[] = {
        {"README.md", "has " + megabytes(cacheRoomPerBuild) +
                          " free, and before each kernel's first launch in a "
                          "new launch shape " +
                          megabytes(cacheRoomPerKernelCompile) + ", with a file-size limit of at least " +
                          megabytes(largestCacheFile)},
        {"docs/testing.md", "(" + megabytes(cacheRoomPerKernelCompile) +
                                " free and a file-size limit of at least " + megabytes(largestCacheFile) +
                                ")"},
        {"docs/testing.md", megabytes(cacheRoomPerBuild) + " free before a program build"},
    };
    for (const auto& c : cases)
        EXPECT_NE(zutest::docText(c.document).find(c.phrase), std::string::npos)
            << c.document << " does not say: " << c.phrase;
}

} // namespace
