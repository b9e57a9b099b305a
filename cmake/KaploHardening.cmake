# The flags Debian builds its packages with (dpkg-buildflags with hardening=+all): position
# independent executables, checked string and memory calls (they need the optimiser, so not in a
# Debug build), a canary on every stack frame that holds an array, probes that keep the stack
# from jumping over its guard page, marked branch targets (control-flow protection), format
# strings that cannot be turned into writes, and the relocations made read-only before main()
# runs (-z relro -z now). --as-needed keeps a program from depending on a library it does not call.
include(CheckPIESupported)
include(CheckCXXCompilerFlag)
check_pie_supported(LANGUAGES C CXX)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security)
foreach(flag -fstack-clash-protection -fcf-protection)
  string(MAKE_C_IDENTIFIER "KAPLO_HAS${flag}" _supported)
  check_cxx_compiler_flag(${flag} ${_supported})
  if(${_supported})
    add_compile_options(${flag})
  endif()
endforeach()
add_compile_definitions($<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
add_link_options(-Wl,-z,relro -Wl,-z,now -Wl,--as-needed)
