// corvane_memcpy_bench [THREADS [MIB [REPEATS]]]: a plain multi-threaded memcpy between two
// buffers, the host's own copy rate. Prints the best rate in MiB/s of bytes copied.
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace
{

int argument(int argc, char** argv, int index, int fallback)
{
    if (argc <= index)
        return fallback;
    int value = 0;
    const char* end = argv[index] + std::strlen(argv[index]);
    const auto [last, error] = std::from_chars(argv[index], end, value);
    if (error != std::errc() || last != end || value < 1)
    {
        std::fprintf(stderr, "corvane_memcpy_bench: not a positive number: %s\n", argv[index]);
        std::exit(2);
    }
    return value;
}

// Each thread copies its own slice.
void copyAll(std::vector<char>& to, const std::vector<char>& from, int threads)
{
    std::vector<std::thread> workers;
    const size_t slice = (from.size() + threads - 1) / threads;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back(
            [&, t]
            {
                const size_t begin = std::min(from.size(), slice * t);
                const size_t end = std::min(from.size(), begin + slice);
                std::memcpy(to.data() + begin, from.data() + begin, end - begin);
            });
    for (std::thread& worker : workers)
        worker.join();
}

} // namespace

int main(int argc, char** argv)
{
    const int threads =
        argument(argc, argv, 1, static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
    const int mib = argument(argc, argv, 2, 64);
    const int repeats = argument(argc, argv, 3, 20);
    // Both buffers are written once before timing: first touches of fresh pages are slow.
    std::vector<char> from(size_t(mib) << 20, 1);
    std::vector<char> to(from.size(), 0);
    copyAll(to, from, threads);

    double best = 0;
    for (int r = 0; r < repeats; ++r)
    {
        const auto start = std::chrono::steady_clock::now();
        copyAll(to, from, threads);
        const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
        best = std::max(best, mib / seconds.count());
    }
    std::printf("%.0f\n", best);
    return 0;
}
