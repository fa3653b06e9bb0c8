// The connection a request arrives on, with bounds below the HTTP library.
// cpp-httplib 0.11 limits the length of each header line but neither their
// number nor the time a request may take to arrive: a peer that keeps
// sending header lines grows one request's header table without end (200 MB
// of them took the server to 2.8 GB), and one that sends a byte every few
// seconds holds a server thread for ever. Off the loopback address such a
// peer needs no token, which is only checked once the headers are in.
//
// The stream counts what each request has read: past the largest request a
// page sends, or once its headers have been arriving for longer than a
// page's ever take, reading fails and the library drops the request and
// the connection. Once the headers are in (and screened) the request may
// take its time: a capture waits for its frames.
#pragma once

#include <httplib.h>

#include <chrono>
#include <cstdint>
#include <string>

namespace kxhost {

struct StreamLimits {
    uint64_t largestRequest = 0;                 // bytes of headers and body together
    std::chrono::milliseconds longestHeaders{};  // from the request's first byte to its last header
    std::chrono::milliseconds readTimeout{};     // the longest wait for a byte, or to send one
};

class GuardedStream : public httplib::Stream {
public:
    GuardedStream(int socket, StreamLimits limits);

    // A new request starts: its bytes and its time count from here.
    void startRequest();
    // The request's headers are in: from here only its size counts.
    void headersReceived() { headersIn_ = true; }
    // A request passed a limit: nothing more is read from this connection
    // (the library answers 400 and would wait for the next request).
    bool refused() const { return refused_; }
    // Bytes received and not yet read: a pipelined request that arrived with the last one.
    bool holdsBytes() const { return bufferStart_ < bufferEnd_; }

    bool is_readable() const override;
    bool is_writable() const override;
    ssize_t read(char* ptr, size_t size) override;
    ssize_t write(const char* ptr, size_t size) override;
    void get_remote_ip_and_port(std::string& ip, int& port) const override;
    void get_local_ip_and_port(std::string& ip, int& port) const override;
    socket_t socket() const override { return socket_; }

private:
    // Whether the socket becomes ready for events within timeout.
    bool ready(short events, std::chrono::milliseconds timeout) const;
    // Whether the request has passed a limit; once it has, for good.
    bool overLimits() const;

    // Received bytes not yet handed out: the library reads header lines a
    // byte at a time.
    ssize_t receive(char* ptr, size_t size);

    int socket_;
    StreamLimits limits_;
    char buffer_[4096];
    size_t bufferStart_ = 0;
    size_t bufferEnd_ = 0;
    uint64_t requestBytes_ = 0;
    bool headersIn_ = false;
    bool started_ = false;
    mutable bool refused_ = false;
    std::chrono::steady_clock::time_point requestStart_;
};

// The stream of the request the calling thread serves, or null.
GuardedStream* currentStream();
void setCurrentStream(GuardedStream* stream);

}  // namespace kxhost
