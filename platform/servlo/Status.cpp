/*
 * Builds request outcomes and words them for display, so that a failure without a message still
 * reads as something.
 */
#include "platform/servlo/Status.h"

#include <utility>

namespace servlo
{

Status::Status(std::uint32_t code, std::string message) : code(code), message(std::move(message)) {}

Status Status::success()
{
    return Status();
}

std::string Status::toString() const
{
    if (good())
        return "OK";
    return message.empty() ? std::string("Request failed") : message;
}

} // namespace servlo
