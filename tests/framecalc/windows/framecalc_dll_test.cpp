// framecalc.dll loaded the way a Windows host loads it: by full path, each
// entry point resolved with GetProcAddress.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "kx_common.h"
#include "kx_test_support.h"

namespace {

// Every name the DLL must export on this toolchain and bitness.
const char* const kExportNames[] = {
#include "framecalc_dll_export_names.inc"
};

// The DLL's path as the build names it, in Windows form: a path from a build
// on Linux, run under wine, is on wine's drive Z:.
std::string windowsPath(const char* path)
{
    std::string file = path[0] == '/' ? std::string("Z:") + path : std::string(path);
    for (char& c : file)
        if (c == '/') c = '\\';
    return file;
}

class FramecalcDll : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        path_ = windowsPath(FRAMECALC_DLL_FILE);
        module_ = LoadLibraryA(path_.c_str());
    }
    void SetUp() override { ASSERT_NE(module_, nullptr) << "cannot load " << path_; }

    template <class Fn>
    static Fn entry(const char* name)
    {
        return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module_, name)));
    }

    static inline std::string path_;
    static inline HMODULE module_ = nullptr;
};

TEST_F(FramecalcDll, ResolvesEveryInterfaceName)
{
    for (const char* name : kExportNames) EXPECT_NE(GetProcAddress(module_, name), nullptr) << name;
}

// The MSVC and GCC names of a Bayer entry point are one function.
TEST_F(FramecalcDll, DecoratedBayerNamesShareOneAddress)
{
    std::vector<std::string> gccNames;
    for (const char* name : kExportNames)
        if (std::strncmp(name, "_Z", 2) == 0) gccNames.push_back(name);
    for (const std::string& gcc : gccNames) {
        const std::size_t digits = std::strspn(gcc.c_str() + 2, "0123456789");
        const std::size_t length = std::stoul(gcc.substr(2, digits));
        const std::string function = gcc.substr(2 + digits, length);
        bool found = false;
        for (const char* name : kExportNames) {
            if (name[0] != '?' || std::string(name).rfind("?" + function + "@@", 0) != 0) continue;
            EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(module_, name)),
                      reinterpret_cast<void*>(GetProcAddress(module_, gcc.c_str())))
                << name;
            found = true;
        }
        EXPECT_TRUE(found) << "no MSVC name for " << gcc;
    }
}

TEST_F(FramecalcDll, AnswersThroughResolvedEntryPoints)
{
    using Create = KxeErrorCode (*)(uint32_t, uint32_t, uint32_t*);
    using Delete = KxeErrorCode (*)(uint32_t);
    const auto create = entry<Create>("MathCreate");
    const auto remove = entry<Delete>("MathDelete");
    ASSERT_NE(create, nullptr);
    ASSERT_NE(remove, nullptr);
    uint32_t handle = 0;
    // The slots were freed when the process attached the DLL: slot 0 is first.
    EXPECT_EQ(create(0, 0x3000000, &handle), KXE_SUCCESS);
    EXPECT_EQ(handle, 0x3000000u);
    EXPECT_EQ(remove(handle), KXE_SUCCESS);
}

TEST_F(FramecalcDll, VersionResourceMatchesMathVerOfDll)
{
    using Version = KxeErrorCode (*)(uint32_t, uint32_t*, uint32_t*, uint32_t*, uint32_t*);
    const auto version = entry<Version>("MathVerOfDLL");
    ASSERT_NE(version, nullptr);
    uint32_t major = 0, minor = 0, release = 0, build = 0;
    ASSERT_EQ(version(0, &major, &minor, &release, &build), KXE_SUCCESS);

    DWORD unused = 0;
    const DWORD size = GetFileVersionInfoSizeA(path_.c_str(), &unused);
    ASSERT_GT(size, 0u) << "no version resource";
    std::vector<char> block(size);
    ASSERT_TRUE(GetFileVersionInfoA(path_.c_str(), 0, size, block.data()));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT fixedSize = 0;
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&fixed), &fixedSize));
    EXPECT_EQ(HIWORD(fixed->dwFileVersionMS), major);
    EXPECT_EQ(LOWORD(fixed->dwFileVersionMS), minor);
    EXPECT_EQ(HIWORD(fixed->dwFileVersionLS), release);
    EXPECT_EQ(LOWORD(fixed->dwFileVersionLS), build);

    char* description = nullptr;
    UINT descriptionSize = 0;
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\StringFileInfo\\040904B0\\FileDescription",
                               reinterpret_cast<void**>(&description), &descriptionSize));
    const char* bitness = sizeof(void*) == 8 ? "(64-bit)" : "(32-bit)";
    EXPECT_NE(std::strstr(description, bitness), nullptr) << description;
}

}  // namespace
