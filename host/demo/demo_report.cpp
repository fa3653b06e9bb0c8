/*
 * Runs the demo's stages and keeps an entry for each in call order. Recording an entry also prints
 * a progress line; the summary, the skipped count and the exit status are all worked out from the
 * stored entries, so they are asked for after the last stage.
 */
#include "demo_report.h"

#include <chrono>
#include <cstdio>

#include "host_error.h"

namespace kxhost {

bool DemoReport::stage(const std::string& name, const std::function<std::string()>& work)
{
    Entry entry;
    entry.name = name;
    const auto start = std::chrono::steady_clock::now();
    // Only a HostError becomes a skip. Another exception leaves before the entry is stored, and
    // the summary would lack the stage.
    try {
        entry.outcome = work();
        entry.ran = true;
    } catch (const HostError& error) {
        entry.outcome = error.what();
        entry.status = error.status();
    }
    entry.milliseconds = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("  %-38s %s\n", name.c_str(), entry.ran ? "done" : "skipped");
    // Shows progress before the next stage starts, even where stdout is a fully buffered pipe.
    std::fflush(stdout);
    entries_.push_back(entry);
    return entry.ran;
}

// status must be a failing one, since exitStatus returns it unchanged when this is the first
// skipped entry.
void DemoReport::skip(const std::string& name, const std::string& reason, int status)
{
    Entry entry;
    entry.name = name;
    entry.outcome = reason;
    entry.status = status;
    std::printf("  %-38s skipped\n", name.c_str());
    entries_.push_back(entry);
}

std::size_t DemoReport::skipped() const
{
    std::size_t count = 0;
    for (const Entry& entry : entries_) count += entry.ran ? 0 : 1;
    return count;
}

int DemoReport::exitStatus() const
{
    for (const Entry& entry : entries_)
        if (!entry.ran) return entry.status;
    return kExitSuccess;
}

void DemoReport::print() const
{
    std::printf("\nsummary:\n");
    for (const Entry& entry : entries_)
        if (entry.ran)
            std::printf("  %-38s %9.2f ms  %s\n", entry.name.c_str(), entry.milliseconds, entry.outcome.c_str());
    if (skipped() == 0) {
        std::printf("every stage ran\n");
        return;
    }
    std::printf("skipped (%zu of %zu stages):\n", skipped(), entries_.size());
    for (const Entry& entry : entries_)
        if (!entry.ran) std::printf("  %-38s %s\n", entry.name.c_str(), entry.outcome.c_str());
}

}  // namespace kxhost
