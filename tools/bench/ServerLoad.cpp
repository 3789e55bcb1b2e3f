// Loads a running corvane_server on the loopback address and prints what it held:
//   corvane_server_load downloads <http port> <count>     simultaneous whole stream-file downloads
//   corvane_server_load slow <http port> <count>          slow clients, then one normal request
//   corvane_server_load client <https port> <count> <ca>  /client handshakes, 16 connections at once
// Each line: completed, errors, seconds (and the normal request's time). Bounded: every
// connection has a time-out, so a server that stops answering ends the run with errors.
#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>
#include <Poco/Net/Context.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/HTTPSClientSession.h>
#include <Poco/Net/SSLManager.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/NullStream.h>
#include <Poco/StreamCopier.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;
const Poco::Timespan connectionTimeout(30, 0);
const std::string host = "127.0.0.1";

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Tally
{
    std::atomic<int> completed{0};
    std::atomic<int> errors{0};
};

// One whole GET; true when the body has the length the answer announced.
bool download(int port, const std::string& path)
{
    try
    {
        Poco::Net::HTTPClientSession session(host, static_cast<Poco::UInt16>(port));
        session.setTimeout(connectionTimeout);
        Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_GET, path,
                                       Poco::Net::HTTPRequest::HTTP_1_1);
        session.sendRequest(request);
        Poco::Net::HTTPResponse response;
        std::istream& body = session.receiveResponse(response);
        Poco::NullOutputStream sink;
        const auto received = Poco::StreamCopier::copyStream64(body, sink);
        return response.getStatus() == Poco::Net::HTTPResponse::HTTP_OK &&
               static_cast<Poco::Int64>(received) == response.getContentLength64();
    }
    catch (const Poco::Exception&)
    {
        return false;
    }
}

int downloads(int port, int count)
{
    Tally tally;
    const auto start = Clock::now();
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i)
        threads.emplace_back([&]
                             { ++(download(port, "/sync/stream.bin") ? tally.completed : tally.errors); });
    for (auto& thread : threads)
        thread.join();
    std::printf("downloads: %d/%d complete, %d errors, %.2f s\n", tally.completed.load(), count,
                tally.errors.load(), secondsSince(start));
    return tally.errors == 0 ? 0 : 1;
}

int slowClients(int port, int count)
{
    // Each sends the start of a request, then a byte a second: inside every read time-out.
    std::vector<Poco::Net::StreamSocket> slow;
    int opened = 0;
    for (int i = 0; i < count; ++i)
    {
        try
        {
            slow.emplace_back(Poco::Net::SocketAddress(host, static_cast<Poco::UInt16>(port)));
            const std::string start = "GET /sync/manifest.json HTTP/1.1\r\nX-Slow: ";
            slow.back().sendBytes(start.data(), static_cast<int>(start.size()));
            ++opened;
        }
        catch (const Poco::Exception&)
        {
        }
    }
    std::atomic<bool> done{false};
    std::thread trickle(
        [&]
        {
            while (!done)
            {
                for (auto& socket : slow)
                {
                    try
                    {
                        socket.sendBytes("x", 1, MSG_NOSIGNAL);
                    }
                    catch (const Poco::Exception&)
                    {
                    }
                }
                std::this_thread::sleep_for(std::chrono::seconds(1));
            }
        });
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const auto start = Clock::now();
    const bool answered = download(port, "/sync/manifest.json");
    const double took = secondsSince(start);
    done = true;
    trickle.join();
    std::printf("slow clients: %d held, normal request %s in %.3f s\n", opened,
                answered ? "answered" : "FAILED", took);
    return answered ? 0 : 1;
}

int clientRequests(int port, int count, const std::string& caFile)
{
    Poco::Net::initializeSSL();
    Poco::Net::Context::Params params;
    params.caLocation = caFile;
    params.verificationMode = Poco::Net::Context::VERIFY_RELAXED;
    params.loadDefaultCAs = false;
    Poco::Net::Context::Ptr context = new Poco::Net::Context(Poco::Net::Context::TLS_CLIENT_USE, params);
    const std::string handshake = R"({"request":"handshake","version":"2.0.0"})";
    Tally tally;
    std::atomic<int> next{0};
    const int connections = 16;
    const auto start = Clock::now();
    std::vector<std::thread> threads;
    for (int c = 0; c < connections; ++c)
        threads.emplace_back(
            [&]
            {
                std::unique_ptr<Poco::Net::HTTPSClientSession> session;
                while (next++ < count)
                {
                    try
                    {
                        if (!session)
                        {
                            session = std::make_unique<Poco::Net::HTTPSClientSession>(
                                host, static_cast<Poco::UInt16>(port), context);
                            session->setTimeout(connectionTimeout);
                            session->setKeepAlive(true);
                        }
                        Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_POST, "/client",
                                                       Poco::Net::HTTPRequest::HTTP_1_1);
                        request.setContentType("application/json");
                        request.setContentLength(static_cast<std::streamsize>(handshake.size()));
                        request.setKeepAlive(true);
                        session->sendRequest(request) << handshake;
                        Poco::Net::HTTPResponse response;
                        std::string body;
                        Poco::StreamCopier::copyToString(session->receiveResponse(response), body);
                        const auto answer =
                            Poco::JSON::Parser().parse(body).extract<Poco::JSON::Object::Ptr>();
                        ++(answer->getValue<int>("code") == 0 ? tally.completed : tally.errors);
                    }
                    catch (const Poco::Exception&)
                    {
                        ++tally.errors;
                        session.reset();
                    }
                }
            });
    for (auto& thread : threads)
        thread.join();
    std::printf("/client requests: %d/%d answered, %d errors, %.2f s\n", tally.completed.load(), count,
                tally.errors.load(), secondsSince(start));
    return tally.errors == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (argc >= 4 && mode == "downloads")
        return downloads(std::atoi(argv[2]), std::atoi(argv[3]));
    if (argc >= 4 && mode == "slow")
        return slowClients(std::atoi(argv[2]), std::atoi(argv[3]));
    if (argc >= 5 && mode == "client")
        return clientRequests(std::atoi(argv[2]), std::atoi(argv[3]), argv[4]);
    std::fprintf(stderr, "usage: corvane_server_load downloads|slow <http port> <count>\n"
                         "       corvane_server_load client <https port> <count> <ca file>\n");
    return 2;
}
