/*
 * Talks to the product server on behalf of its callers and keeps what one request leaves for the
 * next: the endpoint of the last good handshake and the remembered login. The order is
 * initialize(), which loads certificates, folders and any saved login, then handshake(), which
 * picks the endpoint, then the other requests. These go through State::send, which copies what it
 * needs under the lock, exchanges without it and logs the outcome. The answer's object is read
 * only once its status shows no error.
 */
#include "platform/servlo/Services.h"

#include "platform/servlo/SessionFile.h"
#include "platform/servlo/Transport.h"
#include "zu/Log.h"

#include <Poco/Exception.h>
#include <Poco/JSON/Array.h>
#include <Poco/JSON/Stringifier.h>
#include <mutex>
#include <sstream>

namespace servlo
{

using detail::Answer;
using detail::Connection;
using detail::RequestBody;

// Two locks split the work: mutex guards the settings and the login, logMutex guards logFailure
// and keeps appended lines apart. log() takes both, one after the other, so it must not be called
// with mutex held: std::mutex is not recursive and the thread would block on itself.
struct Services::State
{
    explicit State(Timeouts timeouts) : timeouts(timeouts) {}

    // Copies what a request needs, so the lock is not held on the network.
    Connection connection() const
    {
        std::lock_guard<std::mutex> guard(mutex);
        // Without a successful initialize() the authorities go out empty, even when the bundle was
        // read but a folder could not be made, so requests fail alike in both cases.
        return Connection{ready ? authorities : std::string(), proxy, timeouts};
    }

    std::string currentEndpoint() const
    {
        std::lock_guard<std::mutex> guard(mutex);
        return endpoint;
    }

    void log(const RequestBody& body, const Status& status) const
    {
        log(body.request() + " " + std::to_string(status.code) + " " + status.toString());
    }

    // A line for the request log when there is one. A line that must be heard goes to the
    // program's log when the request log cannot take it; a failing request log is told there once.
    void log(const std::string& line, bool mustBeHeard = false) const
    {
        // Copied out under mutex, so that a slow disk holds up other log lines but not the threads
        // that need the settings.
        zu::DataFolder folder;
        bool logging = false;
        {
            std::lock_guard<std::mutex> guard(mutex);
            folder = logs;
            logging = !logPath.empty();
        }
        std::lock_guard<std::mutex> guard(logMutex);
        const zu::FileWritten written = logging ? detail::appendRequestLog(folder, line) : zu::FileWritten();
        // Warns only when the error text differs from the last outcome: the same failure on ten
        // requests in a row gives one warning, a different one gives another.
        if (logging && !written && written.error != logFailure)
            zu::log::dispatch(zu::log::WARN, "servlo: " + written.error);
        logFailure = written.error;
        if (!written && mustBeHeard)
            zu::log::dispatch(zu::log::WARN, "servlo: " + line);
    }

    // Sends to the endpoint of the last handshake.
    Answer send(const RequestBody& body) const
    {
        const std::string url = currentEndpoint();
        // The endpoint is empty until a handshake has succeeded, and again after each
        // initialize(). Such a request fails here without touching the network, but is still
        // logged.
        Answer answer = url.empty() ? Answer{Status(NetworkError, "Not connected to a server"), nullptr}
                                    : detail::exchange(connection(), url, body);
        log(body, answer.status);
        return answer;
    }

    const Timeouts timeouts;
    mutable std::mutex mutex;
    mutable std::mutex logMutex;
    // The last failure of the request log, told once.
    mutable std::string logFailure;
    bool ready = false;
    zu::DataFolder data;
    std::string logPath;
    zu::DataFolder logs;
    std::string authorities;
    Proxy proxy;
    std::string endpoint;
    detail::RememberedLogin remembered;
};

namespace
{

// For an answer that arrived without the parts a caller needs. handshake() returns it after its
// loop over the addresses, so it does not lead to the next address being tried.
Status malformed()
{
    return Status(NetworkError, "Unreadable answer from server");
}

} // namespace

Services::Services(Timeouts timeouts) : state(std::make_unique<State>(timeouts))
{
    detail::initializeTls();
}

Services::~Services() = default;

Services& Services::instance()
{
    // Built on the first call, with the default timeouts; the language makes this initialization
    // safe between threads.
    static Services services;
    return services;
}

bool Services::initialize(const std::string& dataPath, const std::string& logPath,
                          const std::string& certificatePath, const Proxy& proxy)
{
    const zu::DataFolder data = zu::DataFolder::createFolder(dataPath);
    const zu::DataFolder logs = zu::DataFolder::createFolder(logPath);
    // An empty logPath means no request log and is no failure; a path that was given must yield
    // its folder.
    const bool folders = data && (logPath.empty() || logs);
    std::string authorities;
    std::string bundleError;
    const bool bundle = detail::readAuthorities(certificatePath, authorities, bundleError);
    // Told here once: every request then fails alike, as "No usable certificate bundle".
    if (!bundle)
        zu::log::dispatch(zu::log::WARN, "servlo: " + bundleError + "; no request can reach the server");
    detail::RememberedLogin remembered;
    std::string note;
    if (folders)
    {
        for (const std::string& path : detail::removeSessionLeftovers(data))
            zu::log::dispatch(zu::log::INFO, "servlo: Removed " + path +
                                                 ": left by a write of the login whose writer has ended");
        detail::readSessionFile(data, remembered, note);
    }

    {
        // The files were read into locals first, so the lock is held just for the exchange of
        // values and other threads see either the old settings or the new ones, not a mixture.
        std::lock_guard<std::mutex> guard(state->mutex);
        state->ready = folders && bundle;
        state->data = data;
        state->logPath = logPath;
        state->logs = logs;
        state->authorities = authorities;
        state->proxy = proxy;
        state->endpoint.clear();
        state->remembered.clear();
        state->remembered = remembered;
        remembered.clear();
    }
    // Logged after the lock is released, since log() takes it too, and after the new log folder is
    // in place, so the note lands there.
    if (!note.empty())
        state->log(note, true);
    return state->ready;
}

Status Services::handshake(const std::vector<std::string>& urls, const std::string& platform,
                           const std::string& productId, const std::string& version,
                           const std::string& deviceName, const std::string& locale,
                           std::string& serverVersion, std::string& serverMessage,
                           std::vector<std::string>& syncUrls)
{
    // Emptied first, so that a failed handshake leaves no addresses from an earlier one.
    syncUrls.clear();
    RequestBody body("handshake");
    body.add("platform", platform);
    body.add("product", productId);
    body.add("version", version);
    body.add("device", deviceName);
    body.add("locale", locale);

    // Stays the result when urls is empty.
    Answer answer{Status(NetworkError, "No server address"), nullptr};
    std::string url;
    const Connection connection = state->connection();
    // Only an unreachable server lets the next address be tried.
    for (const std::string& candidate : urls)
    {
        url = candidate;
        answer = detail::exchange(connection, url, body);
        // With addresses A and B, B is tried only if A gives NetworkError. If A answers with a
        // refusal, the loop ends and that refusal is returned.
        if (answer.status.code != NetworkError)
            break;
    }
    state->log(body, answer.status);
    if (answer.status.error())
        return answer.status;

    try
    {
        serverVersion = answer.object->optValue<std::string>("server_version", "");
        serverMessage = answer.object->optValue<std::string>("message", "");
        const Poco::JSON::Array::Ptr list = answer.object->getArray("sync_urls");
        // The version and message may be missing and then read as empty, but the list is required;
        // an empty list is accepted.
        if (!list)
            return malformed();
        for (std::size_t i = 0; i < list->size(); ++i)
            syncUrls.push_back(list->getElement<std::string>(static_cast<unsigned>(i)));
    }
    catch (const Poco::Exception&)
    {
        // An entry that cannot be read as text throws midway: if the third fails, the first two
        // are already in syncUrls and must go.
        syncUrls.clear();
        return malformed();
    }
    // Set only after the whole answer was read, so a failed handshake keeps the previous endpoint.
    std::lock_guard<std::mutex> guard(state->mutex);
    state->endpoint = url;
    return answer.status;
}

Status Services::login(const Credentials& credentials)
{
    RequestBody body("login");
    body.add("user", credentials.userName());
    body.add("password", credentials.password());
    const Answer answer = state->send(body);
    if (answer.status.error())
        return answer.status;

    detail::RememberedLogin remembered;
    remembered.userName = credentials.userName();
    remembered.token = answer.object->optValue<std::string>("token", "");
    // Refused before anything is stored, so an earlier login and its session file stay as they
    // were.
    if (remembered.empty())
        return malformed();

    bool saved = false;
    std::string reason;
    {
        // The file is written under the same lock as the field, so a login and a logout at the
        // same time cannot leave one in memory and the other on disk.
        std::lock_guard<std::mutex> guard(state->mutex);
        state->remembered.clear();
        state->remembered = remembered;
        remembered.clear();
        saved = detail::writeSessionFile(state->data, state->remembered, reason);
    }
    // The login still holds for this run; it is just not remembered.
    if (!saved)
        state->log(body, Status(ServerError, "Cannot write the session file: " + reason));
    return answer.status;
}

Status Services::logout()
{
    std::string token;
    {
        // Forgetting comes before the request, in one locked step: of two logouts at once, the
        // second finds nothing remembered and succeeds without asking the server. The token is
        // copied first because the request still needs it.
        std::lock_guard<std::mutex> guard(state->mutex);
        if (state->remembered.empty())
            return Status::success();
        token = state->remembered.token;
        state->remembered.clear();
        detail::removeSessionFile(state->data);
    }
    RequestBody body("logout");
    body.add("token", token);
    wipe(token);
    return state->send(body).status;
}

// Remembers nothing: the new user still has to go through login().
Status Services::registerUser(const std::string& email, const Credentials& credentials)
{
    RequestBody body("register");
    body.add("email", email);
    body.add("user", credentials.userName());
    body.add("password", credentials.password());
    return state->send(body).status;
}

Status Services::getDeviceInfo(const std::string& localInfo, std::string& serverInfo)
{
    RequestBody body("device_info");
    body.add("system_info", localInfo);
    const Answer answer = state->send(body);
    if (answer.status.error())
        return answer.status;
    const Poco::JSON::Object::Ptr description = answer.object->getObject("system_info");
    // Null when the member is missing or is not an object; serverInfo is then left untouched.
    if (!description)
        return malformed();
    std::ostringstream text;
    Poco::JSON::Stringifier::condense(description, text);
    serverInfo = text.str();
    return answer.status;
}

Timeouts Services::timeouts() const
{
    // Needs no lock, as the value is const from construction on.
    return state->timeouts;
}

std::string Services::getStoredUserName() const
{
    std::lock_guard<std::mutex> guard(state->mutex);
    return state->remembered.userName;
}

} // namespace servlo
