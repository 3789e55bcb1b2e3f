/*
 * Maps a namespace and an exact query text to a provider, runs it at once and hands the complete
 * result to an Enumerator. execQuery records each query before answering it, so rejected ones are
 * recorded too. The mutex guards that record alone; providers run outside it. start and connect
 * only check their input and change nothing, so execQuery does not depend on them.
 */
#include "platform/wmi/QueryService.h"

#include "platform/wmi/Providers.h"
#include "platform/wmi/Queries.h"

#include <functional>
#include <map>
#include <sys/stat.h>

namespace wmi
{

Enumerator::Enumerator(ResultSet results) : m_results(std::move(results)) {}

// The object stays owned by the enumerator, so the pointer must not outlive it. Past the end,
// further calls keep returning noMoreObjects.
int32_t Enumerator::next(const ResultObject*& object)
{
    if (m_position == m_results.size())
    {
        object = nullptr;
        return status::noMoreObjects;
    }
    object = &m_results[m_position++];
    return status::ok;
}

QueryService::QueryService(std::string root) : m_tree(std::move(root)) {}

int32_t QueryService::start() const
{
    struct stat info
    {
    };
    if (stat(m_tree.root().c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return status::serviceUnavailable;
    return status::ok;
}

int32_t QueryService::connect(const std::string& nameSpace) const
{
    if (nameSpace == queries::cimv2Namespace || nameSpace == queries::wmiNamespace)
        return status::ok;
    return status::invalidNamespace;
}

int32_t QueryService::execQuery(const std::string& nameSpace, const std::string& query,
                                std::unique_ptr<Enumerator>& results)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_queries.push_back({nameSpace, query});
    }
    auto answered = answer(nameSpace, query);
    // On failure `results` is left as the caller passed it.
    if (!answered)
        return status::invalidQuery;
    results = std::make_unique<Enumerator>(std::move(*answered));
    return status::ok;
}

std::vector<QueryRecord> QueryService::queries() const
{
    // The copy is made under the lock, so the caller can read it while other threads add queries.
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_queries;
}

std::optional<ResultSet> QueryService::answer(const std::string& nameSpace, const std::string& query) const
{
    using Provider = ResultSet (*)(const guard::SysfsTree&);
    // Built once, on the first call. Keys are compared as whole strings, so a change in case or
    // spacing makes a query unknown.
    static const std::map<std::string, Provider> cimv2 = {
        {queries::computerSystem, providers::computerSystem},
        {queries::processors, providers::processors},
        {queries::memoryModules, providers::memoryModules},
        {queries::diskDrives, providers::diskDrives},
        {queries::videoControllers, providers::videoControllers},
        {queries::wirelessAdapters, providers::wirelessAdapters},
        {queries::bluetoothAdapters, providers::bluetoothAdapters},
        {queries::accelerometers, providers::accelerometers},
        {queries::webcams, providers::webcams},
        {queries::batteries, providers::batteries},
    };
    if (nameSpace == queries::wmiNamespace)
    {
        if (query == queries::monitorIds)
            return providers::monitorIds(m_tree);
        return std::nullopt;
    }
    if (nameSpace != queries::cimv2Namespace)
        return std::nullopt;
    if (const auto found = cimv2.find(query); found != cimv2.end())
        return found->second(m_tree);
    const std::string& prefix = queries::portableBatteryPrefix;
    // A query shorter than the prefix simply compares unequal. What follows the prefix must be one
    // complete literal; otherwise the query falls through to the failure below.
    if (query.compare(0, prefix.size(), prefix) == 0)
    {
        if (const auto name = queries::unquoteString(query.substr(prefix.size())))
            return providers::portableBatteries(m_tree, *name);
    }
    return std::nullopt;
}

} // namespace wmi
