// A host that unloads the math layer with instances alive and loads it again:
// the old handles name nothing, every slot is free again, and the copies the
// old instances owned went back to the heap (the leak checker of the
// sanitizer build sees them otherwise, once the table holding them is gone).
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdint>
#include <vector>

#include "framecalc.h"

namespace {

struct MathLayer {
    void* library = nullptr;
    decltype(&::MathCreate) create = nullptr;
    decltype(&::MathDelete) remove = nullptr;
    decltype(&::MathSetData) setData = nullptr;
    decltype(&::MathReset) reset = nullptr;
};

MathLayer loadMathLayer()
{
    MathLayer layer;
    layer.library = dlopen(FRAMECALC_LAYER_FILE, RTLD_NOW | RTLD_LOCAL);
    if (layer.library == nullptr) return layer;
    layer.create = reinterpret_cast<decltype(&::MathCreate)>(dlsym(layer.library, "MathCreate"));
    layer.remove = reinterpret_cast<decltype(&::MathDelete)>(dlsym(layer.library, "MathDelete"));
    layer.setData = reinterpret_cast<decltype(&::MathSetData)>(dlsym(layer.library, "MathSetData"));
    layer.reset = reinterpret_cast<decltype(&::MathReset)>(dlsym(layer.library, "MathReset"));
    return layer;
}

TEST(LayerUnload, WithInstancesAliveLeaksNothingAndFreesEverySlot)
{
    std::vector<uint16_t> frame(64 * 64, 3);
    KxdDataStruct rec{frame.data(), 64, 64, KXD_U16, 1, 0, 0, 0, 0};
    // Each round's copies hold 255 x 3 x 16 KiB, about 12 MB.
    const std::size_t heapBefore = mallinfo2().uordblks;
    for (int round = 0; round < 3; ++round) {
        MathLayer layer = loadMathLayer();
        ASSERT_NE(layer.library, nullptr) << dlerror();
        ASSERT_TRUE(layer.create && layer.remove && layer.setData && layer.reset);
        // A handle of the previous load names nothing in this one.
        EXPECT_EQ(layer.reset(0), KXE_PROCESS_NOT_SUPPORTED) << "round " << round;
        std::vector<uint32_t> handles(255);
        for (uint32_t& h : handles) {
            ASSERT_EQ(layer.create(0, 0, &h), KXE_SUCCESS) << "round " << round;
            ASSERT_EQ(layer.setData(h, KX_DATA_DARK, &rec), KXE_SUCCESS);
            ASSERT_EQ(layer.setData(h, KX_DATA_FLAT_BY_MEAN, &rec), KXE_SUCCESS);
            ASSERT_EQ(layer.setData(h, KX_DATA_LOG_FACTOR, &rec), KXE_SUCCESS);
        }
        uint32_t extra = 0;
        EXPECT_EQ(layer.create(0, 0, &extra), KXE_NO_FREE_INSTANCE);
        ASSERT_EQ(dlclose(layer.library), 0);
        EXPECT_EQ(dlopen(FRAMECALC_LAYER_FILE, RTLD_NOW | RTLD_NOLOAD), nullptr) << "the layer stayed loaded";
    }
    // (Under the address sanitizer the heap figures read 0 and its leak check judges instead.)
    EXPECT_LT(mallinfo2().uordblks, heapBefore + (std::size_t{4} << 20)) << "the copies outlived the layer";
}

}  // namespace
