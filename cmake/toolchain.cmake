# Language level, warnings and instrumentation, the same for every target.

set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
set(CMAKE_CXX_VISIBILITY_PRESET hidden)
set(CMAKE_VISIBILITY_INLINES_HIDDEN ON)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)

find_program(CCACHE ccache)
if(CCACHE)
  set(CMAKE_C_COMPILER_LAUNCHER ${CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE})
endif()

add_compile_options(-Wall -Wextra -Wvla -Wimplicit-fallthrough -Wno-missing-field-initializers
                    -fstack-protector-strong)
# Warnings are errors where the project chooses (its presets, and so CI and the developers), not in
# a user's build with another compiler, whose new warnings must not stop it.
if(VELLUMARK_WERROR)
  add_compile_options(-Werror)
endif()
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # g++ 12 sees an overlapping copy in ordinary std::string concatenation (GCC bug 105329).
  add_compile_options(-Wno-restrict)
endif()

if(VELLUMARK_SANITIZERS)
  add_compile_options(-fsanitize=${VELLUMARK_SANITIZERS} -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  add_compile_definitions(_GLIBCXX_ASSERTIONS)
  add_link_options(-fsanitize=${VELLUMARK_SANITIZERS})
endif()
if(VELLUMARK_FUZZERS)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
