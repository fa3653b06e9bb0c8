# Floating point exactly as written: no fused multiply-add (it rounds
# differently) and no fast-math.
if(MSVC)
  add_compile_options(/W4 /fp:precise)
else()
  add_compile_options(-Wall -Wextra -Wshadow -ffp-contract=off -fno-fast-math)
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
