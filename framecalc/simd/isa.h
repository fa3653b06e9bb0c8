// How a kernel is compiled for more than one instruction set. A kernel body
// is written once as an always-inline function; a baseline wrapper and an
// AVX2 wrapper (KX_TARGET_AVX2) each inline it, so the compiler vectorises
// the same C++ for each ISA. Only the AVX2 wrappers and the intrinsic code of
// the *_avx2.h files (reached from those wrappers alone) carry the target,
// and helpers that are not inlined keep the baseline ISA, so no AVX2
// instruction can leak into code that runs on a CPU without it. No fast-math and no
// contraction (the build says -ffp-contract=off) make both wrappers compute
// exactly what the C++ says, bit for bit. The AVX2 path also has FMA
// (Intel's and AMD's AVX2 CPUs all have it; the check asks for both):
// fused operations appear only where written as intrinsics, in kernels that
// say why their results are the same.
#pragma once

#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64) || defined(_M_IX86)
#define KX_X86 1
#endif

// SSE2 is part of every x86-64 target and of the 32-bit builds that ask for
// it, so code that needs no more than SSE2 uses it without a CPU check.
#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#define KX_HAVE_SSE2 1
#endif

#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
#define KX_HAVE_AVX2_TARGET 1
#define KX_TARGET_AVX2 __attribute__((target("avx2,fma")))
#define KX_KERNEL_BODY __attribute__((always_inline)) inline
#define KX_NOINLINE __attribute__((noinline))
#elif defined(_MSC_VER)
// MSVC has no per-function target: its AVX2 wrapper is the baseline code.
#define KX_HAVE_AVX2_TARGET 0
#define KX_TARGET_AVX2
#define KX_KERNEL_BODY __forceinline
#define KX_NOINLINE __declspec(noinline)
#else
#define KX_HAVE_AVX2_TARGET 0
#define KX_TARGET_AVX2
#define KX_KERNEL_BODY inline
#define KX_NOINLINE
#endif
