/*
 * Polls one detector on a background thread and keeps a sliding log of readings, which is handed
 * out as JSON or CSV. The constructor opens the detector or records why it could not, and without
 * one no thread runs and the log stays empty. One mutex serialises calls on the detector between
 * the polling thread and callers changing settings; another guards the log. The two are never held
 * together, so fetching the log does not wait for a detector call.
 */
#include "live_detector.h"

#include <chrono>
#include <cstdio>

#include "host_error.h"

namespace kxhost {

namespace {

constexpr double kLogSeconds = 300;  // the plot and the CSV cover the last five minutes

nlohmann::json readingJson(const DetectorReading& r)
{
    return {{"t", r.seconds},           {"hv", r.highVoltageOn},      {"volts", r.volts},
            {"gainRange", r.gainRange}, {"gainFactor", r.gainFactor}, {"exposure", r.exposure},
            {"averaging", r.averaging}, {"value", r.value},           {"status", r.status},
            {"error", r.error}};
}

}  // namespace

LiveDetector::LiveDetector(const std::string& layerDirectory, uint32_t device, int32_t channel, double readsPerSecond)
    : device_(device), channel_(channel), readsPerSecond_(readsPerSecond)
{
    try {
        layer_ = loadDetectorLayer(layerDirectory);
        name_ = configuredDetectorName(layer_, layerDirectory, device);
        detector_ = std::make_unique<Detector>(layer_, device);
        // The page names what it drives: without an instrument library that is the simulator.
        if (!detector_->simulator().empty()) name_ += " (instrument simulator " + detector_->simulator() + ")";
    } catch (const HostError& error) {
        // The reset matters when the throw comes after the detector was made, as from simulator():
        // available() tests only this pointer.
        unavailable_ = error.what();
        detector_.reset();
    }
}

// Destroying a thread that is still joinable would end the process; a second stop() finds nothing
// to join.
LiveDetector::~LiveDetector() { stop(); }

void LiveDetector::start()
{
    if (detector_) thread_ = std::thread([this] { run(); });
}

void LiveDetector::stop()
{
    // The flag is seen only between readings, so the join can last for a reading and the sleep
    // after it. It is never cleared: a later start() would take no readings.
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
}

DetectorReading LiveDetector::read()
{
    DetectorReading r;
    // Taken before the lock, so the time is when the reading was due to begin, not when a settings
    // change let it through.
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    std::lock_guard<std::mutex> lock(callMutex_);
    // A reading the layer refuses is noted and the others still taken.
    const auto take = [&r](auto&& call) {
        try {
            call();
        } catch (const HostError& error) {
            // Only the first refusal is kept. A refused exposure, averaging or value stays at its
            // default of 0, so a zero there means little without the error text.
            if (r.error.empty()) r.error = error.what();
        }
    };
    take([&] { detector_->highVoltage(channel_, r.highVoltageOn, r.volts); });
    take([&] { detector_->gainRange(channel_, r.gainRange, r.gainFactor); });
    take([&] { r.exposure = detector_->exposure(); });
    take([&] { r.averaging = detector_->averaging(); });
    take([&] { r.value = detector_->read(channel_, r.status); });
    return r;
}

void LiveDetector::run()
{
    const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(1.0 / readsPerSecond_));
    auto due = std::chrono::steady_clock::now();
    while (!stopping_) {
        DetectorReading reading = read();
        {
            std::lock_guard<std::mutex> lock(logMutex_);
            log_.push_back(std::move(reading));
            while (!log_.empty() && log_.back().seconds - log_.front().seconds > kLogSeconds) log_.pop_front();
        }
        // Advancing from the previous due time keeps the rate steady: at 5 readings a second, one
        // that takes 50 ms is followed by a 150 ms sleep. After a late one sleep_until returns at
        // once until the schedule is caught up.
        due += period;
        std::this_thread::sleep_until(due);
    }
}

void LiveDetector::apply(DetectorSettings settings)
{
    if (!detector_) badArgument("no detector: " + unavailable_);
    // Whatever channel the caller asked for is replaced by the one being watched.
    settings.channel = channel_;
    checkDetectorSettings(settings);
    std::lock_guard<std::mutex> lock(callMutex_);
    applyDetectorSettings(*detector_, settings, device_);
}

nlohmann::json LiveDetector::state(bool withLog) const
{
    nlohmann::json state = {{"available", available()}, {"device", device_}, {"channel", channel_}};
    if (!available()) {
        state["reason"] = unavailable_;
        return state;
    }
    state["name"] = name_;
    std::lock_guard<std::mutex> lock(logMutex_);
    // Absent until the first reading is in.
    if (!log_.empty()) state["latest"] = readingJson(log_.back());
    if (withLog) {
        nlohmann::json log = nlohmann::json::array();
        for (const DetectorReading& reading : log_) log.push_back(readingJson(reading));
        state["log"] = std::move(log);
    }
    return state;
}

std::string LiveDetector::csv() const
{
    std::string text =
        "seconds,high_voltage_on,volts,gain_range,gain_factor,exposure_ms,averaging,value,status,error\n";
    std::lock_guard<std::mutex> lock(logMutex_);
    for (const DetectorReading& r : log_) {
        char line[320];
        // 17 significant digits let a double be read back exactly.
        std::snprintf(line, sizeof(line), "%.3f,%d,%.17g,%.17g,%.17g,%.17g,%d,%.17g,%d,", r.seconds,
                      r.highVoltageOn ? 1 : 0, r.volts, r.gainRange, r.gainFactor, r.exposure, r.averaging, r.value,
                      r.status);
        // The layer's messages carry no quotes or line breaks of their own, but a comma would split the column.
        std::string error = r.error;
        for (char& c : error)
            if (c == '"' || c == '\n' || c == '\r') c = ' ';
        text += line + (error.empty() ? std::string() : "\"" + error + "\"") + "\n";
    }
    return text;
}

}  // namespace kxhost
