// A one-line progress bar with the frame rate, drawn on standard error only
// when it is a terminal: redirected output and the tests stay clean.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace kxhost {

class ProgressBar {
public:
    ProgressBar(std::string label, std::size_t total);
    ~ProgressBar();  // ends the line if one was drawn
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    void advance();  // one more frame done

private:
    void draw() const;
    std::string label_;
    std::size_t total_;
    std::size_t done_ = 0;
    bool visible_;
    std::chrono::steady_clock::time_point start_;
};

bool standardErrorIsTerminal();

}  // namespace kxhost
