/*
 * Draws a progress line on standard error, redrawn in place by a carriage return at construction
 * and after each advance, and ended with a newline by the destructor. When standard error is not a
 * terminal, it only counts.
 */
#include "progress_bar.h"

#include <cstdio>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace kxhost {

bool standardErrorIsTerminal()
{
#if defined(_WIN32)
    return _isatty(_fileno(stderr)) != 0;
#else
    return isatty(STDERR_FILENO) != 0;
#endif
}

ProgressBar::ProgressBar(std::string label, std::size_t total)
    : label_(std::move(label)), total_(total), visible_(standardErrorIsTerminal()),
      start_(std::chrono::steady_clock::now())
{
    if (visible_) draw();
}

ProgressBar::~ProgressBar()
{
    if (visible_) std::fputc('\n', stderr);
}

void ProgressBar::advance()
{
    ++done_;
    if (visible_) draw();
}

void ProgressBar::draw() const
{
    constexpr std::size_t kWidth = 30;
    // Integer division rounds down: 5 of 8 gives 150 / 8 = 18 marks. A total of 0 shows a full bar
    // and avoids dividing by zero.
    const std::size_t filled = total_ == 0 ? kWidth : done_ * kWidth / total_;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    const double rate = seconds > 0 ? static_cast<double>(done_) / seconds : 0.0;
    std::fprintf(stderr, "\r%s [%s%s] %zu/%zu  %.1f frames/s", label_.c_str(), std::string(filled, '#').c_str(),
                 std::string(kWidth - filled, '.').c_str(), done_, total_, rate);
    std::fflush(stderr);
}

}  // namespace kxhost
