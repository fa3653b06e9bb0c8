// Online inputs whose xSize x ySize passes 2^31 - 1 while a pre-step is on.
// The pre-steps walk the whole geometry, where the count rule sees only the
// wrapped 32-bit count, so such a frame is refused (8000) before anything is
// touched. The input lives in a lazily mapped region that is readable and
// writable as far as the count rule's elements reach and inaccessible for
// the rest of the true geometry, so any access past the count faults.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "element_rules.h"
#include "framecalc.h"
#include "kx_test_support.h"

#if defined(__linux__) && UINTPTR_MAX > UINT32_MAX
#include <sys/mman.h>
#include <unistd.h>
#define KX_LAZY_REGION 1
#endif

namespace {

#ifdef KX_LAZY_REGION

// `total` bytes of address space, none of it backed until touched; only the
// first `accessible` bytes may be read or written.
class LazyRegion {
public:
    LazyRegion(std::size_t total, std::size_t accessible) : total_(total)
    {
        void* p = mmap(nullptr, total, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (p == MAP_FAILED) return;
        const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        const std::size_t open = (accessible + page - 1) / page * page;
        if (open > 0 && mprotect(p, open, PROT_READ | PROT_WRITE) != 0) {
            munmap(p, total);
            return;
        }
        data_ = static_cast<unsigned char*>(p);
    }
    ~LazyRegion()
    {
        if (data_ != nullptr) munmap(data_, total_);
    }
    LazyRegion(const LazyRegion&) = delete;
    LazyRegion& operator=(const LazyRegion&) = delete;

    unsigned char* data() const { return data_; }

private:
    std::size_t total_;
    unsigned char* data_ = nullptr;
};

struct Shape {
    uint32_t xSize, ySize;
};

// True products of 2^32 + 131073, 2^32 + 65536 and 2^32 + 32768 wrap to small
// positive counts; 65536 x 65536 wraps to 0 and 46341 x 46341 to a negative count.
constexpr Shape kOversized[] = {{65537, 65537}, {65536, 65537}, {131073, 32768}, {65536, 65536}, {46341, 46341}};

using Steps = std::vector<KxOnlineStepCode>;
const Steps kPreSteps[] = {
    {KX_STEP_FLIP_VERTICAL},
    {KX_STEP_FLIP_HORIZONTAL},
    {KX_STEP_FLIP_VERTICAL, KX_STEP_FLIP_HORIZONTAL},  // both flips: the half turn
    {KX_STEP_ROTATE90},
};

// Runs one frame with the given pre-steps on and returns its result. The
// output is 4 F32 elements, so a plain copy follows the pre-steps.
KxeErrorCode processWithPreSteps(KxdDataStruct& input, const Steps& steps, std::vector<float>& out)
{
    uint32_t handle = 0;
    EXPECT_EQ(MathCreate(0, 0, &handle), KXE_SUCCESS);
    EXPECT_EQ(MathSetData(handle, KX_DATA_ONLINE_INPUT, &input), KXE_SUCCESS);
    for (KxOnlineStepCode step : steps) EXPECT_EQ(MathSetProcess(handle, step, 1), KXE_SUCCESS);
    KxdDataStruct outRec = kxtest::recordOf(out, KXD_F32, 4);
    const KxeErrorCode rc = MathProcessData(handle, &outRec);
    MathDelete(handle);
    return rc;
}

TEST(OversizedFrames, PreStepsRefuseAProductPastTheCountRule)
{
    for (uint32_t type : {KXD_U8, KXD_U16, KXD_I16, KXD_I32})
        for (Shape shape : kOversized) {
            const std::size_t width = kx::elementSize(type);
            KxdDataStruct probe{nullptr, shape.xSize, shape.ySize, type, 1, 0, 0, 0, 0};
            const int32_t count = kx::elementCount(probe);
            const std::size_t countBytes = count > 0 ? static_cast<std::size_t>(count) * width : 0;
            LazyRegion region(std::size_t{shape.xSize} * shape.ySize * width, countBytes);
            if (region.data() == nullptr) GTEST_SKIP() << "no address space for a lazily mapped frame";
            for (std::size_t b = 0; b < countBytes; ++b) region.data()[b] = static_cast<unsigned char>(b * 7 + 1);
            KxdDataStruct input{region.data(), shape.xSize, shape.ySize, type, 1, 0, 0, 0, 0};

            for (const Steps& steps : kPreSteps) {
                SCOPED_TRACE(::testing::Message() << "type " << type << ", " << shape.xSize << " x " << shape.ySize
                                                  << ", first step " << steps.front() << " of " << steps.size());
                std::vector<float> out(4, -7.0f);
                EXPECT_EQ(processWithPreSteps(input, steps, out), KXE_NO_DATA);
                EXPECT_EQ(out, std::vector<float>(4, -7.0f)) << "the output was written";
                bool untouched = true;
                for (std::size_t b = 0; b < countBytes && untouched; ++b)
                    untouched = region.data()[b] == static_cast<unsigned char>(b * 7 + 1);
                EXPECT_TRUE(untouched) << "the input was rearranged";
            }
        }
}

// 2^31 - 1 elements in one row is the largest frame the pre-steps take: a
// vertical flip of one row moves nothing, and the plain copy reads 4 elements.
// One element more is refused.
TEST(OversizedFrames, LargestCountableFrameStillFlips)
{
    constexpr uint32_t kLargest = 2147483647u;
    LazyRegion region(std::size_t{kLargest} + 1, std::size_t{kLargest} + 1);
    if (region.data() == nullptr) GTEST_SKIP() << "no address space for a lazily mapped frame";
    std::memcpy(region.data(), "\x01\x02\x03\x04", 4);
    const Steps flip = {KX_STEP_FLIP_VERTICAL};

    KxdDataStruct input{region.data(), kLargest, 1, KXD_U8, 1, 0, 0, 0, 0};
    std::vector<float> out(4, -7.0f);
    EXPECT_EQ(processWithPreSteps(input, flip, out), KXE_SUCCESS);
    EXPECT_EQ(out, (std::vector<float>{1, 2, 3, 4}));

    input.xSize = kLargest + 1;
    out.assign(4, -7.0f);
    EXPECT_EQ(processWithPreSteps(input, flip, out), KXE_NO_DATA);
    EXPECT_EQ(out, std::vector<float>(4, -7.0f));
}

#else

TEST(OversizedFrames, NeedsALazilyMappedRegion)
{
    GTEST_SKIP() << "needs a 64-bit Linux address space to map an oversized frame lazily";
}

#endif

}  // namespace
