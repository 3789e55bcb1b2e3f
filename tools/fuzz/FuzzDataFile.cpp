// The engine's data-file reader on a file loaded into memory: line reads, seeks and reads over
// whatever the file holds. The input's first bytes choose the seeks.
#include "engine/files/File.h"
#include "engine/files/RunContext.h"
#include "tools/fuzz/FuzzInput.h"

#include <cstdio>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static QXE::RunContext run(corvane::fuzz::scratchFolder(), "", nullptr);
    const std::string path = corvane::fuzz::scratchFolder() + "/input.dat";
    if (FILE* out = std::fopen(path.c_str(), "wb"))
    {
        std::fwrite(data, 1, size, out);
        std::fclose(out);
    }
    try
    {
        QXE::AssetFile file(QXE::RunFolder(run), "input.dat");
        char line[64];
        while (!file.eof() && file.readLine(line, static_cast<int>(sizeof line)))
        {
        }
        std::vector<char> buffer(256);
        for (std::size_t i = 0; i + 8 <= size && i < 64; i += 8)
        {
            long offset = 0;
            std::memcpy(&offset, data + i, sizeof offset);
            file.seek(offset, static_cast<int>(data[i] % 3));
            file.read(buffer.data(), 1, buffer.size());
        }
        file.getBuffer();
    }
    catch (const std::exception&)
    {
    }
    return 0;
}
