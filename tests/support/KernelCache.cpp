#include "tests/support/KernelCache.h"

#include <algorithm>
#include <cstdlib>
#include <random>
#include <stdexcept>
#include <system_error>

FreshKernelCache::FreshKernelCache()
{
    std::random_device random;
    path_ = std::filesystem::temp_directory_path() / ("corvane_kernel_cache_" + std::to_string(random()));
    std::filesystem::create_directories(path_);
    if (setenv("POCL_CACHE_DIR", path_.c_str(), 1) != 0)
        throw std::runtime_error("cannot set POCL_CACHE_DIR");
}

FreshKernelCache::~FreshKernelCache()
{
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> FreshKernelCache::compiledKernels() const
{
    std::vector<std::string> kernels;
    std::error_code error;
    // The runtime's temporary files come and go while it works; a walk that met one vanishing
    // stopped short and starts again (a few times: an error that stays is not such a file).
    constexpr int attempts = 20;
    for (int attempt = 0; attempt < attempts; ++attempt)
    {
        kernels.clear();
        error.clear();
        for (auto it = std::filesystem::recursive_directory_iterator(path_, error);
             !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
        {
            const std::filesystem::path& file = it->path();
            if (file.extension() != ".so")
                continue;
            const std::filesystem::path shape = file.parent_path();
            kernels.push_back(shape.parent_path().filename().string() + "/" + shape.filename().string());
        }
        if (!error)
            break;
    }
    std::sort(kernels.begin(), kernels.end());
    return kernels;
}
