// Small frames made in code for the kxhost tests, and the math layer called
// in-process to give the results kxhost must reproduce.
#pragma once

#include <cstdint>
#include <vector>

#include "framecalc.h"
#include "image.h"

namespace kxtest {

// A u16 frame of width x height whose samples follow from their index and seed.
inline kxhost::Image rampFrame(uint32_t width, uint32_t height, uint32_t base, uint32_t step)
{
    kxhost::Image frame = kxhost::Image::blank(width, height, KXD_U16);
    uint16_t* samples = frame.elements<uint16_t>();
    for (std::size_t i = 0; i < frame.elementCount(); ++i) samples[i] = static_cast<uint16_t>(base + step * i);
    return frame;
}

// A math instance for the duration of one test; deleted at the end.
class ReferenceInstance {
public:
    ReferenceInstance() { MathCreate(0, 0, &handle_); }
    ~ReferenceInstance() { MathDelete(handle_); }
    ReferenceInstance(const ReferenceInstance&) = delete;
    ReferenceInstance& operator=(const ReferenceInstance&) = delete;
    uint32_t handle() const { return handle_; }

private:
    uint32_t handle_ = 0;
};

}  // namespace kxtest
