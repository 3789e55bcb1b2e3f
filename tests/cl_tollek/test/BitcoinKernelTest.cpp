// The mining kernel computes real double SHA-256 hashes of block headers.
#include "cvx/cl/Buffer.h"
#include "cvx/cl/CommandQueue.h"
#include "cvx/cl/Kernel.h"
#include "cvx/cl/Program.h"
#include "tests/cl_tollek/test/Sha256.h"
#include "tests/support/ClTestSupport.h"

#include <Poco/SHA2Engine.h>
#include <cstring>
#include <vector>

namespace
{

// Bitcoin's first block: its header and the nonce that makes its hash end in zero bytes.
const char* const genesisHeader = "01000000"
                                  "0000000000000000000000000000000000000000000000000000000000000000"
                                  "3ba3edfd7a7b12b27ac72c3e67768f617fc81bc3888a51323a9fb8aa4b1e5e4a"
                                  "29ab5f49"
                                  "ffff001d"
                                  "1dac2b7c";

std::vector<uint8_t> fromHex(const char* hex)
{
    std::vector<uint8_t> bytes(std::strlen(hex) / 2);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(std::stoi(std::string(hex + 2 * i, 2), nullptr, 16));
    return bytes;
}

// The twelve words, output, nonce step and digest word, as the kernel takes them.
struct Launch
{
    std::array<uint32_t, 12> words{};
    uint32_t nonceStep = 1;
    uint32_t digestWord = 7;
    size_t count = 64;
    // The launch's global offset: work-item ids run from offset to offset + count - 1.
    size_t offset = 0;
    // The work-group size; 0 leaves it to the runtime.
    size_t local = 0;
};

// A header's launch: its midstate, the three words after it, and the nonce word of item 0.
Launch launchFor(const std::vector<uint8_t>& header, uint32_t firstNonce)
{
    Launch launch;
    const sha256::State mid = sha256::midstate(header.data());
    for (int i = 0; i < 8; ++i)
        launch.words[i] = mid[i];
    for (int i = 0; i < 3; ++i)
        launch.words[8 + i] = sha256::bigEndianWord(header.data() + 64 + 4 * i);
    launch.words[11] = firstNonce;
    return launch;
}

std::array<uint8_t, 32> pocoDoubleHash(std::vector<uint8_t> header, uint32_t nonceWord)
{
    for (int i = 0; i < 4; ++i)
        header[76 + i] = static_cast<uint8_t>(nonceWord >> (24 - 8 * i));
    Poco::SHA2Engine first(Poco::SHA2Engine::SHA_256);
    first.update(header.data(), static_cast<unsigned>(header.size()));
    const Poco::DigestEngine::Digest inner = first.digest();
    Poco::SHA2Engine second(Poco::SHA2Engine::SHA_256);
    second.update(inner.data(), static_cast<unsigned>(inner.size()));
    const Poco::DigestEngine::Digest outer = second.digest();
    std::array<uint8_t, 32> digest;
    std::copy(outer.begin(), outer.end(), digest.begin());
    return digest;
}

// The kernel's two forms: the default (sixteen nonces per work-item in vectors where the
// processor has 512-bit units, else one) and the one-nonce form a build option forces.
enum class Form
{
    Default,
    Scalar,
};

std::string formName(const ::testing::TestParamInfo<Form>& info)
{
    return info.param == Form::Default ? "DefaultForm" : "ScalarForm";
}

class BitcoinKernelTest : public ClTest, public ::testing::WithParamInterface<Form>
{
protected:
    void SetUp() override
    {
        ClTest::SetUp();
        context().run = &sources;
        cvx::cl::ProgramOptions options;
        if (GetParam() == Form::Scalar)
            options.addDefine("MINING_SCALAR");
        program = cvx::cl::loadProgram(context(), {"src_cl/desktop/bitcoin/bitcoin.cl"}, false, options);
        queue = std::make_unique<cvx::cl::CommandQueue>(context(), device());
    }

    // The words of work-items offset .. offset + count - 1.
    std::vector<uint32_t> run(const Launch& launch)
    {
        const size_t end = launch.offset + launch.count;
        cvx::cl::Buffer output(context(), CL_MEM_WRITE_ONLY, end * 4);
        const cvx::cl::Kernel& kernel = program->kernel("opencl_process");
        cvx::cl::KernelArgs args(kernel);
        for (uint32_t word : launch.words)
            args.arg(word);
        args.arg(&output).arg(launch.nonceStep).arg(launch.digestWord);
        EXPECT_EQ(args.error(), CL_SUCCESS);
        const size_t offset[1] = {launch.offset};
        const size_t global[1] = {launch.count};
        const size_t local[1] = {launch.local};
        EXPECT_EQ(clEnqueueNDRangeKernel(queue->handle(), kernel.handle(), 1, offset, global,
                                         launch.local ? local : nullptr, 0, nullptr, nullptr),
                  CL_SUCCESS);
        std::vector<uint32_t> words(end);
        EXPECT_EQ(queue->readBuffer(output, words.data()), CL_SUCCESS);
        EXPECT_EQ(queue->finish(), CL_SUCCESS);
        return std::vector<uint32_t>(words.begin() + static_cast<ptrdiff_t>(launch.offset), words.end());
    }

    // The authored kernel's run.
    QXE::RunContext sources{CORVANE_DATA_SOURCE_DIR "/sync/data/cvx/", "", nullptr};
    std::unique_ptr<cvx::cl::Program> program;
    std::unique_ptr<cvx::cl::CommandQueue> queue;
};

INSTANTIATE_TEST_SUITE_P(Forms, BitcoinKernelTest, ::testing::Values(Form::Default, Form::Scalar), formName);

const std::vector<uint8_t> genesis = fromHex(genesisHeader);
const uint32_t genesisNonce = sha256::bigEndianWord(genesis.data() + 76);

TEST_P(BitcoinKernelTest, GenesisNonceGivesTheBlocksHashEndingInZeros)
{
    // Work-item 5 hashes the real nonce; the block's hash is
    // 6fe28c0ab6f1b372c1a6a246ae63f74f931e8365e15a089c68d6190000000000 in digest byte order.
    const uint32_t expected[8] = {0x6fe28c0a, 0xb6f1b372, 0xc1a6a246, 0xae63f74f,
                                  0x931e8365, 0xe15a089c, 0x68d61900, 0x00000000};
    for (uint32_t word = 0; word < 8; ++word)
    {
        Launch launch = launchFor(genesis, genesisNonce - 5);
        launch.digestWord = word;
        EXPECT_EQ(run(launch)[5], expected[word]) << "digest word " << word;
    }
}

TEST_P(BitcoinKernelTest, EveryWorkItemMatchesPocoSha256)
{
    struct Case
    {
        uint32_t firstNonce;
        uint32_t nonceStep;
        uint32_t digestWord;
        size_t count;
        size_t offset;
        size_t local;
    };
    // Global sizes that are not multiples of sixteen and non-zero offsets leave partial groups
    // of sixteen at either end. The words do not depend on how the range is split into
    // work-groups, while each new work-group size costs the CPU runtime a compile of the kernel
    // of seconds: the odd sizes run in work-groups of one, so every group of sixteen spans
    // sixteen of them; the others in the work-groups the runtime chooses.
    const Case cases[] = {
        {genesisNonce - 20, 1, 7, 64, 0, 0}, // around the winning nonce
        {0, 1, 0, 64, 0, 0},                 // nonce words from zero
        {0xffffffe0, 1, 6, 64, 0, 0},        // the nonce wraps past 2^32
        {12345, 3, 3, 64, 0, 0},             // a stride between work-items
        {99, 1, 14, 64, 0, 0},               // the word index is taken modulo 8
        {7, 1, 1, 1, 0, 1},                  // a single work-item
        {7, 1, 2, 15, 0, 1},
        {7, 1, 4, 17, 0, 1},
        {0xfffffff0, 5, 5, 45, 3, 1}, // an offset and wrap-around together
        {1000, 1, 7, 33, 16, 1},
        {1000, 2, 3, 100, 1, 1},
        // More work-items than one work-group holds, in work-groups whose size is not a multiple
        // of sixteen (3 * 4103 has no divisor from 1120 to 4096), so groups of sixteen straddle
        // work-group edges; the range holds the winning nonce. An e word and an a word.
        {genesisNonce - 6000, 1, 6, 3 * 4103, 5, 0},
        {genesisNonce - 6000, 1, 1, 3 * 4103, 5, 0},
    };
    for (const Case& c : cases)
    {
        Launch launch = launchFor(genesis, c.firstNonce);
        launch.nonceStep = c.nonceStep;
        launch.digestWord = c.digestWord;
        launch.count = c.count;
        launch.offset = c.offset;
        launch.local = c.local;
        const std::vector<uint32_t> words = run(launch);
        for (size_t i = 0; i < launch.count; ++i)
        {
            const size_t n = launch.offset + i;
            const uint32_t nonce = c.firstNonce + static_cast<uint32_t>(n) * c.nonceStep;
            const std::array<uint8_t, 32> digest = pocoDoubleHash(genesis, nonce);
            ASSERT_EQ(words[i], sha256::bigEndianWord(digest.data() + 4 * (c.digestWord % 8)))
                << "first nonce " << c.firstNonce << ", offset " << c.offset << ", work-item " << n;
        }
    }
}

TEST_P(BitcoinKernelTest, TestsWorkUnitHashesFromItsMidstate)
{
    // The mining test's fixed twelve words: a midstate, three header words and the first nonce.
    Launch launch;
    launch.words = {0x950, 0x5e92, 0x20b, 0xeb, 0x8702, 0x15e4e, 0x4da, 0x18c9, 0x4d2, 0xcad, 0x6, 0x929};
    launch.digestWord = 6;
    launch.count = 256;
    const std::vector<uint32_t> words = run(launch);
    sha256::State mid;
    std::copy(launch.words.begin(), launch.words.begin() + 8, mid.begin());
    for (uint32_t n = 0; n < launch.count; ++n)
        ASSERT_EQ(words[n],
                  sha256::doubleHash(mid, launch.words[8], launch.words[9], launch.words[10], 0x929 + n)[6])
            << "work-item " << n;
}

} // namespace
