// The HTTP side of kxhost live (cpp-httplib): the page, the frames as PNG,
// the state and the detector as JSON, and the controls. Requests that
// change anything are POSTs whose Origin matches the address the page was
// loaded from; off the loopback address every request carries the token.
#pragma once

#include <memory>
#include <string>

#include "live_detector.h"
#include "live_loop.h"
#include "math_layer.h"

namespace kxhost {

struct ServerOptions {
    std::string bind = "127.0.0.1";
    int port = 0;            // 0: a free port
    std::string token;       // required in every request when not empty
    std::string snapFolder;  // snapshots go here and nowhere else
};

class LiveServer {
public:
    LiveServer(const MathLayer& layer, LiveLoop& loop, LiveDetector& detector, ServerOptions options);
    ~LiveServer();
    // Binds the address; the port it got. HostError when it cannot.
    int bind();
    // Serves until stop(); returns false when the server could not run.
    bool listen();
    // Ends listen(); does nothing before listen() has begun (see running()).
    void stop();
    // Whether listen() has begun serving and not yet ended.
    bool running() const;

    struct Impl;  // the routes and their state

private:
    std::unique_ptr<Impl> impl_;
};

// A token of 32 hexadecimal digits from the system's random source.
std::string makeToken();

// Whether given is token, in a time that does not depend on where they differ.
bool sameToken(const std::string& given, const std::string& token);

}  // namespace kxhost
