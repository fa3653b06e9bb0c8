// The demo's account of what it did: each stage timed, and a stage that
// fails because a layer lacks a feature (or refuses) is recorded as skipped
// instead of ending the demo. The demo still fails in the end: every stage
// is one the layers beside kxhost can do.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "host_error.h"

namespace kxhost {

class DemoReport {
public:
    // Runs work, timing it. work returns what it produced; a HostError marks
    // the stage skipped with its message. Returns whether the stage ran.
    bool stage(const std::string& name, const std::function<std::string()>& work);

    // A stage that could not start because an earlier one was skipped.
    void skip(const std::string& name, const std::string& reason, int status);

    void print() const;
    std::size_t skipped() const;
    // Success when every stage ran, else the status of the first stage skipped.
    int exitStatus() const;

private:
    struct Entry {
        std::string name;
        double milliseconds = 0;
        bool ran = false;
        int status = 0;
        std::string outcome;
    };
    std::vector<Entry> entries_;
};

}  // namespace kxhost
