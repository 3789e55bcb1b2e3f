#pragma once

#include "platform/guard/SysfsTree.h"
#include "platform/wmi/ResultObject.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace wmi
{

// Status codes in the form and with the values WMI uses: negative means failure.
namespace status
{
constexpr int32_t ok = 0;
// The walk has reached the end of the results.
constexpr int32_t noMoreObjects = 1;
// The root folder cannot be opened: the service cannot start.
constexpr int32_t serviceUnavailable = int32_t(0x80080005);
// A property the object does not have.
constexpr int32_t notFound = int32_t(0x80041002);
constexpr int32_t invalidNamespace = int32_t(0x8004100E);
constexpr int32_t invalidQuery = int32_t(0x80041017);
} // namespace status

// The forward-only result of one query.
class Enumerator
{
public:
    explicit Enumerator(ResultSet results);

    // ok with the next object, or noMoreObjects with null.
    int32_t next(const ResultObject*& object);

private:
    ResultSet m_results;
    size_t m_position = 0;
};

struct QueryRecord
{
    std::string nameSpace;
    std::string query;

    bool operator==(const QueryRecord& other) const
    {
        return nameSpace == other.nameSpace && query == other.query;
    }
};

// Answers the machine-description queries from the kernel's files below a root folder
// (sysfs, procfs, /etc/os-release). Only the exact texts of wmi::queries are known; any other
// query fails. Every query asked is recorded, in order.
class QueryService
{
public:
    explicit QueryService(std::string root = "/");

    const std::string& root() const { return m_tree.root(); }

    // Whether the service can run at all: the root folder must be readable.
    int32_t start() const;
    int32_t connect(const std::string& nameSpace) const;
    // On success `results` holds the answer.
    int32_t execQuery(const std::string& nameSpace, const std::string& query,
                      std::unique_ptr<Enumerator>& results);

    std::vector<QueryRecord> queries() const;

private:
    std::optional<ResultSet> answer(const std::string& nameSpace, const std::string& query) const;

    guard::SysfsTree m_tree;
    mutable std::mutex m_mutex;
    std::vector<QueryRecord> m_queries;
};

} // namespace wmi
