option(OSTRAKE_WERROR "Treat compiler warnings as errors (on in CI)" OFF)

function(ostrake_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wshadow -Wconversion -Wno-sign-conversion)
  if(OSTRAKE_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
