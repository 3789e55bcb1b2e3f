#pragma once

#include <Poco/Net/Context.h>
#include <string>

namespace corvane::server
{

// The TLS context of the HTTPS listener, with the certificate and private key of the files the
// operator names. Each file is read through the one read and its text handed to OpenSSL; one that
// cannot be read or used throws, naming the file and why ("Cannot use the certificate
// /x/server.pem: it holds no certificate in PEM form"). A key that asks for a passphrase is refused,
// never asked for.
Poco::Net::Context::Ptr makeServerContext(const std::string& certificateFile,
                                          const std::string& privateKeyFile);

} // namespace corvane::server
