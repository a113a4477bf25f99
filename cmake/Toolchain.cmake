# Compiler settings of the project's own code: warnings and the sanitizer builds. What a library's users
# must compile with (C++20, the Asio and OpenSSL definitions) is set on the libraries themselves.
add_compile_options(-Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast -Wcast-align
                    -Woverloaded-virtual -Wimplicit-fallthrough -Winvalid-pch)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # g++ 12 reports Asio's coroutine frame allocator as a new/delete mismatch at -O2; it is not one.
  add_compile_options(-Wno-mismatched-new-delete)
endif()
if(FERNLATCH_WERROR)
  add_compile_options(-Werror)
endif()

# LLVM's linker where it is installed (scripts/bootstrap installs it): it links a program that
# carries the whole application several times faster than the default linker, which links elsewhere.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld FERNLATCH_HAS_LLD)
if(FERNLATCH_HAS_LLD)
  add_link_options(-fuse-ld=lld)
endif()

# Optimised builds, which scripts/install and scripts/package make, carry the hardening a distribution
# package is expected to have: checked string and memory functions, a stack protector, and relocations
# made read-only after load. (_FORTIFY_SOURCE needs optimisation, so a debug build leaves it out.)
if(NOT CMAKE_BUILD_TYPE STREQUAL "Debug" AND NOT FERNLATCH_SANITIZE AND NOT FERNLATCH_FUZZ)
  add_compile_options(-D_FORTIFY_SOURCE=2 -fstack-protector-strong)
  add_link_options(-Wl,-z,relro,-z,now)
endif()

# The run-time libraries of the sanitizers; a program that links an instrumented library needs them too,
# so the engine passes them on to its users (Sources/Platform/CMakeLists.txt). The fuzz targets run under
# the sanitizers as well, so one tree builds them beside the sanitized tests and compiles the engine once.
set(FERNLATCH_SANITIZER_LINK_OPTIONS)
if(FERNLATCH_SANITIZE OR FERNLATCH_FUZZ)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    # clang 14 cannot emit its function-type check into coroutine frames; every other check stays on.
    add_compile_options(-fno-sanitize=function)
  endif()
  set(FERNLATCH_SANITIZER_LINK_OPTIONS -fsanitize=address,undefined)
endif()
if(FERNLATCH_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "FERNLATCH_FUZZ needs clang (configure with -DCMAKE_CXX_COMPILER=clang++)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
add_link_options(${FERNLATCH_SANITIZER_LINK_OPTIONS})
