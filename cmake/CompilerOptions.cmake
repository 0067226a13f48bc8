# Warnings for every target of ours; errors in CI builds.
add_compile_options(-Wall -Wextra -Wpedantic)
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
