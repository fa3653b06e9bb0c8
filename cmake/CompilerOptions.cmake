# Floating point exactly as written: no fused multiply-add (it rounds
# differently) and no fast-math.
# The CI presets turn warnings into errors; the demo preset and a plain
# configure leave them warnings, so a newer compiler's new warning does not
# stop a user's build.
option(KX_WERROR "Treat compiler warnings as errors" OFF)
if(MSVC)
  add_compile_options(/W4 /fp:precise)
  if(KX_WERROR)
    add_compile_options(/WX)
  endif()
else()
  add_compile_options(-Wall -Wextra -Wshadow -ffp-contract=off -fno-fast-math)
  if(KX_WERROR)
    add_compile_options(-Werror)
  endif()
  # 32-bit x86 would otherwise compute in the x87 unit's 80-bit registers and
  # round twice; SSE2 evaluates in double as everywhere else (MSVC's default).
  # The maths library still returns its results in an x87 register, and GCC
  # may convert that unrounded value straight to an integer (log10 of 0.01
  # giving -1); -ffloat-store rounds it to double first.
  if(CMAKE_SIZEOF_VOID_P EQUAL 4 AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(X86|x86|i[3-6]86)$")
    add_compile_options(-msse2 -mfpmath=sse -ffloat-store)
    # 32-bit Windows guarantees only 4-byte stack alignment where the system
    # calls in (DllMain, thread starts); SSE spills need 16.
    if(WIN32)
      add_compile_options(-mstackrealign)
    endif()
  endif()
endif()

# MinGW's GCC does not align the stack to 32 bytes for AVX spills, yet emits
# aligned moves for them (a crash on the AVX2 paths); the assembler turns
# every aligned vector move into its unaligned form, which is as fast on
# aligned data.
if(MINGW)
  add_compile_options(-Wa,-muse-unaligned-vector-move)
endif()

if(KX_SANITIZE)
  if(MSVC)
    message(FATAL_ERROR "KX_SANITIZE needs GCC or Clang")
  endif()
  # float-cast-overflow is not part of GCC's "undefined" group; name it.
  set(KX_SANITIZER_FLAGS -fsanitize=address,undefined,float-cast-overflow -fno-sanitize-recover=all
                         -fno-omit-frame-pointer)
  add_compile_options(${KX_SANITIZER_FLAGS})
  add_link_options(${KX_SANITIZER_FLAGS})
  # GCC's uninitialised-use analysis misreads AddressSanitizer's
  # instrumentation (std::regex's own states are reported); the release
  # build keeps the warning, so a real case is still caught there.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options(-Wno-maybe-uninitialized)
  endif()
endif()

# The fuzzing build instruments everything for libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer; the harnesses link the fuzzer runtime.
if(KX_FUZZ)
  set(KX_FUZZ_FLAGS -fsanitize=fuzzer-no-link,address,undefined,float-cast-overflow -fno-sanitize-recover=all
                    -fno-omit-frame-pointer)
  add_compile_options(${KX_FUZZ_FLAGS})
  add_link_options(-fsanitize=address,undefined)
endif()

if(KX_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
