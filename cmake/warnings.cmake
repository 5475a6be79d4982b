option(OSTRAKE_WERROR "Treat compiler warnings as errors (on in CI)" OFF)

function(ostrake_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wshadow -Wconversion -Wno-sign-conversion)
  # GCC 12 warns, at -O2 and above, of overlapping copies inside std::string's own
  # operator+ (GCC bug 105651: `"text" + std::string(...)` is enough); the copies it names
  # cannot happen, and GCC 13 no longer says so.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-restrict)
  endif()
  if(OSTRAKE_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
