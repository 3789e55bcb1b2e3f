/*
 * Posts a flat JSON request over HTTPS and turns whatever comes back into an Answer. exchange
 * builds a new TLS context from the connection's PEM text for each call, sends the body, reads the
 * reply up to a limit and hands a 200 answer to interpret. Poco and standard exceptions thrown
 * during the transfer end as NetworkError, so callers look at the status instead of catching. A
 * status code chosen by the server passes through interpret unchanged, with the parsed object
 * beside it.
 */
#include "platform/servlo/Transport.h"

#include "zu/FileRead.h"

#include <Poco/Exception.h>
#include <Poco/JSON/Parser.h>
#include <Poco/Net/Context.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/HTTPSClientSession.h>
#include <Poco/Net/IPAddress.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/SSLException.h>
#include <Poco/Net/SSLManager.h>
#include <Poco/URI.h>
#include <array>
#include <cstdio>
#include <memory>
#include <mutex>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

namespace servlo::detail
{

namespace
{

// Answers are small JSON objects; anything far larger is not our server.
constexpr std::size_t maxAnswerBytes = 4 * 1024 * 1024;
// A system's whole bundle of authorities takes some 200 KB; ours holds one.
constexpr std::uint64_t maxBundleBytes = 4 * 1024 * 1024;

void appendQuoted(std::string& out, const std::string& text)
{
    out += '"';
    for (unsigned char c : text)
    {
        if (c == '"' || c == '\\')
        {
            out += '\\';
            out += static_cast<char>(c);
        }
        else if (c < 0x20)
        {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        }
        else
            out += static_cast<char>(c);
    }
    out += '"';
}

Poco::Timespan toTimespan(std::chrono::milliseconds ms)
{
    // Timespan counts microseconds, so 3000 ms becomes 3000000.
    return Poco::Timespan(static_cast<Poco::Timespan::TimeDiff>(ms.count()) * 1000);
}

struct BioDeleter
{
    void operator()(BIO* bio) const { BIO_free(bio); }
};
struct X509Deleter
{
    void operator()(X509* certificate) const { X509_free(certificate); }
};

// Calls use(certificate) for each certificate of the PEM text; returns how many there were.
template <typename Use> int forEachCertificate(const std::string& pem, Use use)
{
    // The BIO reads straight from the string's memory without copying it, so pem must outlive the
    // loop. The cast to int holds for bundles from readAuthorities, which are at most 4 MiB.
    std::unique_ptr<BIO, BioDeleter> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    int count = 0;
    while (bio)
    {
        std::unique_ptr<X509, X509Deleter> certificate(
            PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
        // The end of the text and an unreadable certificate look the same here; certificates
        // before that point have already been used and counted.
        if (!certificate)
            break;
        use(certificate.get());
        ++count;
    }
    // The read that ends the loop leaves an error in OpenSSL's queue for this thread, where a
    // later TLS call could take it for its own.
    ERR_clear_error();
    return count;
}

// Trusts only the bundle, and lets OpenSSL check the certificate's name
// against the host (or the address, for an IP host) during the handshake.
Poco::Net::Context::Ptr makeContext(const std::string& authorities, const std::string& host)
{
    Poco::Net::Context::Params params;
    params.verificationMode = Poco::Net::Context::VERIFY_STRICT;
    params.loadDefaultCAs = false;
    Poco::Net::Context::Ptr context = new Poco::Net::Context(Poco::Net::Context::TLS_CLIENT_USE, params);
    context->requireMinimumProtocol(Poco::Net::Context::PROTO_TLSV1_2);
    // Poco's own name check resolves names through DNS; OpenSSL's is exact.
    context->enableExtendedCertificateVerification(false);
    X509_STORE* store = SSL_CTX_get_cert_store(context->sslContext());
    // The store takes its own reference to each certificate, so it stays valid after
    // forEachCertificate frees its own.
    forEachCertificate(authorities, [store](X509* certificate) { X509_STORE_add_cert(store, certificate); });
    // This pointer belongs to the context and must not be freed. Sessions inherit the settings
    // when they are created, so the name has to be set before the context is handed out.
    X509_VERIFY_PARAM* verify = SSL_CTX_get0_param(context->sslContext());
    Poco::Net::IPAddress address;
    const int set = Poco::Net::IPAddress::tryParse(host, address)
                        ? X509_VERIFY_PARAM_set1_ip_asc(verify, host.c_str())
                        : X509_VERIFY_PARAM_set1_host(verify, host.c_str(), host.size());
    // Going on without an expected name would accept a certificate issued for another host.
    // exchange catches this as an SSLException.
    if (set != 1)
        throw Poco::Net::SSLContextException("Cannot set the expected server name", host);
    return context;
}

std::string readAnswer(std::istream& in)
{
    std::string text;
    std::array<char, 8192> chunk;
    // The last, short read fails but still delivers bytes, hence the gcount test. An answer of
    // 10000 bytes arrives as 8192 and then 1808; the next read yields 0 and ends the loop.
    while (in.read(chunk.data(), chunk.size()) || in.gcount() > 0)
    {
        text.append(chunk.data(), static_cast<std::size_t>(in.gcount()));
        if (text.size() > maxAnswerBytes)
            throw Poco::DataFormatException("Answer too large");
    }
    return text;
}

Answer networkError(const std::string& message)
{
    return Answer{Status(NetworkError, message), nullptr};
}

// Needs a JSON object with a numeric "code"; a missing message becomes empty text. An array or
// other JSON value makes extract throw and counts as unreadable too.
Answer interpret(const std::string& text)
{
    Poco::JSON::Object::Ptr object;
    try
    {
        Poco::JSON::Parser parser;
        object = parser.parse(text).extract<Poco::JSON::Object::Ptr>();
    }
    catch (const Poco::Exception&)
    {
        return networkError("Unreadable answer from server");
    }
    if (!object || !object->has("code") || !object->get("code").isNumeric())
        return networkError("Unreadable answer from server");
    const auto code = object->get("code").convert<Poco::Int64>();
    // Checked before narrowing to 32 bits: 4294967296 would otherwise wrap to 0 and read as
    // success.
    if (code < 0 || code > 0xFFFFFFFFll)
        return networkError("Unreadable answer from server");
    const std::string message = object->optValue<std::string>("message", "");
    return Answer{Status(static_cast<std::uint32_t>(code), message), object};
}

} // namespace

RequestBody::RequestBody(const char* request) : name(request)
{
    body = "{";
    add("request", request);
}

RequestBody::~RequestBody()
{
    wipe(body);
}

// The body stays open, without its closing brace, until text() adds one to a copy. Only the lone
// "{" has size 1, so the constructor's "request" pair gets no comma and later pairs do:
// {"request":"x","user":"ada". Keys are not checked for duplicates.
void RequestBody::add(const char* key, const std::string& value)
{
    if (body.size() > 1)
        body += ',';
    appendQuoted(body, key);
    body += ':';
    appendQuoted(body, value);
}

void initializeTls()
{
    static std::once_flag once;
    // call_once also makes threads that arrive during the first call wait until it has finished.
    std::call_once(once, [] { Poco::Net::initializeSSL(); });
}

bool readAuthorities(const std::string& path, std::string& authorities, std::string& reason)
{
    authorities.clear();
    reason.clear();
    if (path.empty())
    {
        reason = "No certificate bundle was given";
        return false;
    }
    zu::FileRead read = zu::readNamedFile(path, {maxBundleBytes, {}});
    if (!read)
        reason = read.error;
    else if (forEachCertificate(read.bytes, [](X509*) {}) == 0)
        reason = "Cannot use the certificate bundle " + path + ": it holds no certificate in PEM form";
    else
        authorities = std::move(read.bytes);
    // The result is derived from reason, so any new failure branch has to set it.
    return reason.empty();
}

Answer exchange(const Connection& connection, const std::string& url, const RequestBody& body)
{
    if (connection.authorities.empty())
        return networkError("No usable certificate bundle");
    // This copy holds the same secrets as the body, whose own text is wiped only by its
    // destructor.
    std::string text = body.text();
    try
    {
        const Poco::URI uri(url);
        if (uri.getScheme() != "https" || uri.getHost().empty())
            return networkError("Not an HTTPS address: " + url);
        Poco::Net::HTTPSClientSession session(uri.getHost(), uri.getPort(),
                                              makeContext(connection.authorities, uri.getHost()));
        // The arguments are the connect, send and receive limits; sending shares the receive
        // limit.
        session.setTimeout(toTimespan(connection.timeouts.connect), toTimespan(connection.timeouts.receive),
                           toTimespan(connection.timeouts.receive));
        if (!connection.proxy.host.empty())
            session.setProxy(connection.proxy.host, connection.proxy.port);

        Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_POST, uri.getPathEtc(),
                                       Poco::Net::HTTPMessage::HTTP_1_1);
        request.setContentType("application/json");
        // The length must be taken before the text is wiped, and must match the bytes sent for the
        // server to find the end of the body.
        request.setContentLength(static_cast<std::streamsize>(text.size()));
        session.sendRequest(request) << text << std::flush;
        wipe(text);

        Poco::Net::HTTPResponse response;
        std::istream& in = session.receiveResponse(response);
        const std::string answer = readAnswer(in);
        if (response.getStatus() != Poco::Net::HTTPResponse::HTTP_OK)
            return networkError("Server answered " + std::to_string(static_cast<int>(response.getStatus())) +
                                " " + response.getReason());
        return interpret(answer);
    }
    catch (const Poco::TimeoutException&)
    {
        wipe(text);
        return networkError("Server did not answer in time");
    }
    catch (const Poco::Net::SSLException& e)
    {
        wipe(text);
        return networkError("Secure connection refused: " + e.displayText());
    }
    catch (const Poco::Exception& e)
    {
        wipe(text);
        return networkError("Cannot reach server: " + e.displayText());
    }
    catch (const std::exception& e)
    {
        wipe(text);
        return networkError(std::string("Cannot reach server: ") + e.what());
    }
}

} // namespace servlo::detail
