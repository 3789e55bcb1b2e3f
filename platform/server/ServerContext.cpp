/*
 * Builds the listener's TLS context: both PEM files are read into memory first, then parsed and
 * given to OpenSSL, the certificate before the key so that the two can be checked against each
 * other. A step that fails throws, so a caller gets a context only when the pair fits. The OpenSSL
 * objects made on the way are held by unique_ptr and freed on either path.
 */
#include "platform/server/ServerContext.h"

#include "zu/FileRead.h"

#include <Poco/Net/SSLManager.h>
#include <memory>
#include <mutex>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <stdexcept>

namespace corvane::server
{

namespace
{

// A certificate chain or key of a few KiB; the bound keeps a wrong path from being read whole.
constexpr std::uint64_t maxPemBytes = 1024 * 1024;

struct BioDeleter
{
    void operator()(BIO* bio) const { BIO_free(bio); }
};
struct X509Deleter
{
    void operator()(X509* certificate) const { X509_free(certificate); }
};
struct KeyDeleter
{
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};

std::string readPem(const std::string& path)
{
    zu::FileRead read = zu::readNamedFile(path, {maxPemBytes, {}});
    if (!read)
        throw std::runtime_error(read.error);
    return std::move(read.bytes);
}

// BIO_new_mem_buf does not copy, so the text must outlive the BIO, as the two strings in
// makeServerContext do.
std::unique_ptr<BIO, BioDeleter> memoryOf(const std::string& text)
{
    return std::unique_ptr<BIO, BioDeleter>(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
}

// A key that is encrypted gets no passphrase: OpenSSL's own callback would ask at the terminal.
int noPassphrase(char*, int, int, void*)
{
    return 0;
}

// Why OpenSSL refused a step, as its last error says.
std::string refusal()
{
    // The error is picked up before the queue is cleared; clearing it keeps this failure from
    // being given as the reason for a later one.
    const unsigned long error = ERR_peek_last_error();
    ERR_clear_error();
    const char* reason = error == 0 ? nullptr : ERR_reason_error_string(error);
    return reason ? reason : "OpenSSL refuses it";
}

[[noreturn]] void refuse(const std::string& what, const std::string& path, const std::string& why)
{
    throw std::runtime_error("Cannot use the " + what + " " + path + ": " + why);
}

} // namespace

Poco::Net::Context::Ptr makeServerContext(const std::string& certificateFile,
                                          const std::string& privateKeyFile)
{
    // Poco's SSL set-up runs once however many contexts are made; if it throws, the next call
    // tries again.
    static std::once_flag once;
    std::call_once(once, [] { Poco::Net::initializeSSL(); });
    const std::string certificateText = readPem(certificateFile);
    const std::string keyText = readPem(privateKeyFile);
    Poco::Net::Context::Params params;
    // Clients are not asked for a certificate, so no CA certificates are needed either.
    params.verificationMode = Poco::Net::Context::VERIFY_NONE;
    params.loadDefaultCAs = false;
    Poco::Net::Context::Ptr context = new Poco::Net::Context(Poco::Net::Context::TLS_SERVER_USE, params);
    SSL_CTX* const ssl = context->sslContext();
    // An error left on this thread by earlier OpenSSL calls could otherwise be reported by
    // refusal() below.
    ERR_clear_error();

    const std::unique_ptr<X509, X509Deleter> certificate(
        PEM_read_bio_X509(memoryOf(certificateText).get(), nullptr, noPassphrase, nullptr));
    if (!certificate)
        refuse("certificate", certificateFile, "it holds no certificate in PEM form");
    // The context takes a reference of its own, so the unique_ptr still has ours to free.
    if (SSL_CTX_use_certificate(ssl, certificate.get()) != 1)
        refuse("certificate", certificateFile, refusal());

    const std::unique_ptr<EVP_PKEY, KeyDeleter> key(
        PEM_read_bio_PrivateKey(memoryOf(keyText).get(), nullptr, noPassphrase, nullptr));
    if (!key)
        refuse("private key", privateKeyFile,
               "it holds no private key in PEM form that opens without a passphrase");
    // A sound key may belong to another certificate, so the message names both files.
    if (SSL_CTX_use_PrivateKey(ssl, key.get()) != 1 || SSL_CTX_check_private_key(ssl) != 1)
        refuse("private key", privateKeyFile, refusal() + " (with the certificate " + certificateFile + ")");
    context->requireMinimumProtocol(Poco::Net::Context::PROTO_TLSV1_2);
    return context;
}

} // namespace corvane::server
