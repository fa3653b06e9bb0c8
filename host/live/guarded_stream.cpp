/*
 * Serves a socket to the HTTP library through poll, recv and send, holding each request to a byte
 * count and a header deadline. Small reads are answered from a buffer that outlives the request,
 * while startRequest resets the count and the clock. Passing a limit sets refused_, which nothing
 * clears, so later reads on the connection fail too.
 */
#include "guarded_stream.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kxhost {

namespace {

// One pointer per thread, so threads serving different connections do not see each other's stream.
// It does not own the stream and must be reset before that is destroyed.
thread_local GuardedStream* servedStream = nullptr;

// For a family other than IPv4 or IPv6, ip becomes empty and port keeps its old value.
void addressOf(const sockaddr_storage& address, std::string& ip, int& port)
{
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
        inet_ntop(AF_INET, &v4.sin_addr, text, sizeof(text));
        port = ntohs(v4.sin_port);
    } else if (address.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
        inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof(text));
        port = ntohs(v6.sin6_port);
    }
    ip = text;
}

}  // namespace

GuardedStream* currentStream() { return servedStream; }
void setCurrentStream(GuardedStream* stream) { servedStream = stream; }

GuardedStream::GuardedStream(int socket, StreamLimits limits) : socket_(socket), limits_(limits) {}

// The buffer is left alone, since it may already hold the start of this request, and so is
// refused_, which belongs to the connection.
void GuardedStream::startRequest()
{
    requestBytes_ = 0;
    headersIn_ = false;
    started_ = false;
}

bool GuardedStream::ready(short events, std::chrono::milliseconds timeout) const
{
    pollfd watched{socket_, events, 0};
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Rounded up: poll's milliseconds must not end the wait before the deadline.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // The time left is worked out again on each pass, so a wait interrupted by a signal does
        // not start over with the full timeout.
        const int result = poll(&watched, 1, static_cast<int>(std::max<int64_t>(left.count(), 0)));
        // A hangup or error counts as ready, so the following recv or send reports it at once.
        if (result > 0) return (watched.revents & (events | POLLHUP | POLLERR)) != 0;
        if (result == 0 || errno != EINTR) return false;
    }
}

bool GuardedStream::overLimits() const
{
    // A request of exactly the largest size still passes. The deadline applies only after a first
    // byte, so an idle connection is not refused by it.
    if (requestBytes_ > limits_.largestRequest ||
        (started_ && !headersIn_ && std::chrono::steady_clock::now() - requestStart_ >= limits_.longestHeaders))
        refused_ = true;
    return refused_;
}

bool GuardedStream::is_readable() const
{
    return !overLimits() && (bufferStart_ < bufferEnd_ || ready(POLLIN, limits_.readTimeout));
}

bool GuardedStream::is_writable() const { return ready(POLLOUT, limits_.readTimeout); }

ssize_t GuardedStream::read(char* ptr, size_t size)
{
    if (overLimits()) return -1;
    // The headers' deadline bounds the wait as well as the bytes.
    std::chrono::milliseconds wait = limits_.readTimeout;
    if (started_ && !headersIn_) {
        // Rounded up: a wait that ends a little before the deadline would fail the read without refusing.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(requestStart_ + limits_.longestHeaders -
                                                                       std::chrono::steady_clock::now());
        // With 10 s for headers and a 5 s read timeout, a read 7 s after the first byte waits at
        // most 3 s.
        wait = std::min(wait, std::max(left, std::chrono::milliseconds(0)));
    }
    ssize_t got = 0;
    if (bufferStart_ < bufferEnd_) {
        got = static_cast<ssize_t>(std::min(size, bufferEnd_ - bufferStart_));
        std::memcpy(ptr, buffer_ + bufferStart_, static_cast<size_t>(got));
        bufferStart_ += static_cast<size_t>(got);
    } else {
        if (!ready(POLLIN, wait)) {
            // A wait the headers' deadline cut short refuses the connection.
            if (wait < limits_.readTimeout && started_ && !headersIn_) refused_ = true;
            return -1;
        }
        // The buffer is empty here, so it can be refilled. A request at least as large as the
        // buffer is received straight into the caller's memory, saving a copy.
        got = size >= sizeof(buffer_) ? receive(ptr, size) : receive(buffer_, sizeof(buffer_));
        if (got <= 0) return got;
        if (size < sizeof(buffer_)) {
            bufferStart_ = 0;
            bufferEnd_ = static_cast<size_t>(got);
            // If 300 bytes arrive for a 1-byte read, one is handed out and 299 stay for later
            // reads without a system call.
            got = static_cast<ssize_t>(std::min(size, bufferEnd_));
            std::memcpy(ptr, buffer_, static_cast<size_t>(got));
            bufferStart_ = static_cast<size_t>(got);
        }
    }
    // The clock starts once the first byte has arrived, so the wait for a request to begin is not
    // charged to its headers.
    if (!started_) {
        started_ = true;
        requestStart_ = std::chrono::steady_clock::now();
    }
    // Bytes count when handed out, not when received, so a pipelined request in the buffer is
    // charged to itself and not to the one before.
    requestBytes_ += static_cast<uint64_t>(got);
    // The read that crosses a limit fails as well, although its bytes are already in ptr.
    return overLimits() ? -1 : got;
}

ssize_t GuardedStream::receive(char* ptr, size_t size)
{
    ssize_t got = 0;
    do {
        got = recv(socket_, ptr, size, 0);
    } while (got < 0 && errno == EINTR);
    return got;
}

ssize_t GuardedStream::write(const char* ptr, size_t size)
{
    if (!ready(POLLOUT, limits_.readTimeout)) return -1;
    ssize_t sent = 0;
    do {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a
        // SIGPIPE that could end the process. Fewer than size bytes may be sent, so the caller has
        // to go by the returned count.
        sent = send(socket_, ptr, size, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    return sent;
}

void GuardedStream::get_remote_ip_and_port(std::string& ip, int& port) const
{
    sockaddr_storage address{};
    socklen_t length = sizeof(address);
    // When the peer's address cannot be had, ip and port keep the caller's values.
    if (getpeername(socket_, reinterpret_cast<sockaddr*>(&address), &length) == 0) addressOf(address, ip, port);
}

void GuardedStream::get_local_ip_and_port(std::string& ip, int& port) const
{
    sockaddr_storage address{};
    socklen_t length = sizeof(address);
    if (getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) == 0) addressOf(address, ip, port);
}

}  // namespace kxhost
