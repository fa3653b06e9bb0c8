// How kxhost fails: every failure is an exception carrying the message for
// the user and the exit status, caught once in main.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace kxhost {

// Exit status of kxhost, one value per kind of failure.
enum ExitStatus : int {
    kExitSuccess = 0,
    kExitBadInput = 1,      // a file is missing, unreadable, damaged or of an unsupported format
    kExitUsage = 2,         // the command line is wrong, or an argument lies outside what it may be
    kExitLayerCode = 3,     // a layer entry point returned an error code
    kExitLayerMissing = 4,  // a layer or one of its entry points cannot be found
};

class HostError : public std::runtime_error {
public:
    HostError(ExitStatus status, const std::string& message) : std::runtime_error(message), status_(status) {}
    ExitStatus status() const { return status_; }

private:
    ExitStatus status_;
};

// A layer entry point returned something other than success.
class LayerError : public HostError {
public:
    LayerError(const std::string& call, int32_t code);
    // With a message that says more than the code does.
    LayerError(int32_t code, const std::string& message);
    int32_t code() const { return code_; }

private:
    int32_t code_;
};

// "MathProcessData returned 8005 (process not supported: process code not supported)".
std::string describeLayerResult(const std::string& call, int32_t code);

// Throws LayerError unless code is success.
void checkLayerResult(const std::string& call, int32_t code);

// text with its control characters written out (\n, \t, \x1b ...): a file
// name holding a newline or a terminal's escape still prints as one line
// of plain text, so each fault stays one line of what kxhost says.
std::string printable(const std::string& text);

[[noreturn]] inline void badInput(const std::string& message) { throw HostError(kExitBadInput, message); }
[[noreturn]] inline void badArgument(const std::string& message) { throw HostError(kExitUsage, message); }

}  // namespace kxhost
