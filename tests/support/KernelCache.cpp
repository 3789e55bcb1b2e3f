/*
 * Observes which kernels the OpenCL runtime has compiled by listing the files in a private cache
 * folder. FreshKernelCache points the runtime at the folder, and KernelCacheWatch takes a listing
 * at each observer call. Comparing the listings at the start and end of a timing shows whether
 * compilation fell inside it.
 */
#include "tests/support/KernelCache.h"

#include "cvx/LocalSizeTuning.h"
#include "cvx/MeasuredRegion.h"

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

namespace
{
// The runtime's temporary files and folders come and go while it works: an entry that vanishes
// during the walk is passed over instead of ending it.
void listKernels(const std::filesystem::path& folder, std::vector<std::string>& kernels)
{
    std::error_code error;
    // The error_code overloads keep the walk from throwing; an error while stepping ends the walk
    // of this folder only, and the caller's loop goes on.
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
    {
        const std::filesystem::path& entry = it->path();
        std::error_code typeError;
        if (it->is_directory(typeError))
            listKernels(entry, kernels);
        else if (!typeError && entry.extension() == ".so")
        {
            // For <hash>/blur/8-1/blur.so this yields "blur/8-1". The hash is dropped, so the same
            // kernel and shape from two programs appear twice.
            const std::filesystem::path shape = entry.parent_path();
            kernels.push_back(shape.parent_path().filename().string() + "/" + shape.filename().string());
        }
    }
}
} // namespace

std::vector<std::string> FreshKernelCache::compiledKernels() const
{
    std::vector<std::string> kernels;
    listKernels(path_, kernels);
    // Directory order is unspecified; sorting lets two listings be compared with ==.
    std::sort(kernels.begin(), kernels.end());
    return kernels;
}

KernelCacheWatch::KernelCacheWatch(const FreshKernelCache& cache)
{
    // Both observers keep references to this object and to the cache, so the cache must outlive
    // the watch.
    cvx::setMeasuredRegionObserver([this, &cache] { atRegionStarts.push_back(cache.compiledKernels()); });
    cvx::setCandidateTimingObserver(
        [this, &cache](std::size_t candidate, cvx::CandidateTiming point)
        {
            if (point == cvx::CandidateTiming::starts)
                atTimingStarts.push_back(cache.compiledKernels());
            else
            {
                atTimingEnds.push_back(cache.compiledKernels());
                // A start of {blur/8} and an end of {blur/8, blur/16} records the candidate. An
                // end without any start before it is recorded too.
                if (atTimingStarts.empty() || atTimingEnds.back() != atTimingStarts.back())
                    compiledWhileTimed.push_back(candidate);
            }
        });
}

KernelCacheWatch::~KernelCacheWatch()
{
    // Empty observers replace the ones that captured this, which would otherwise be called on a
    // destroyed object.
    cvx::setMeasuredRegionObserver({});
    cvx::setCandidateTimingObserver({});
}

std::vector<std::string> KernelCacheWatch::lastRegionStart() const
{
    return atRegionStarts.empty() ? std::vector<std::string>{} : atRegionStarts.back();
}

std::vector<std::string> KernelCacheWatch::lastTimingStart() const
{
    return atTimingStarts.empty() ? std::vector<std::string>{} : atTimingStarts.back();
}
