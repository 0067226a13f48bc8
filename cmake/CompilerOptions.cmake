# Warnings for every target of ours; errors in CI builds.
add_compile_options(-Wall -Wextra -Wpedantic)
# clang 19 with GCC 12's library in C++23: std::stable_sort calls the library's own deprecated
# get_temporary_buffer, which only g++ hides. The g++ build still reports our deprecations.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    add_compile_options(-Wno-deprecated-declarations)
endif()
if(SUITE_WARNINGS_AS_ERRORS)
    add_compile_options(-Werror)
endif()

if(SUITE_SANITIZE)
    # Any finding ends the process with a failure, so a test that trips one fails.
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
endif()

if(SUITE_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        message(FATAL_ERROR "SUITE_FUZZ needs clang (configure with CC=clang-19 CXX=clang++-19)")
    endif()
    # Coverage for the code under test; the fuzz programs link the libFuzzer driver.
    add_compile_options(-fsanitize=fuzzer-no-link)
endif()
