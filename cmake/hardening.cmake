# Debian's hardening flags (as dpkg-buildflags gives them) for the native Linux build, which the
# package is made from: stack protector, fortified libc calls, a position-independent program and
# read-only relocations resolved at start. None of them changes what is computed. The sanitizer
# builds go without them (ASan replaces the fortified calls), and an unoptimised build without
# _FORTIFY_SOURCE, which needs the optimiser.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND NOT CMAKE_CROSSCOMPILING AND NOT TOLVANE_SANITIZE AND NOT MSVC)
  include(CheckPIESupported)
  check_pie_supported()
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  set(optimised $<OR:$<CONFIG:Release>,$<CONFIG:RelWithDebInfo>,$<CONFIG:MinSizeRel>>)
  add_compile_options(-fstack-protector-strong $<${optimised}:-U_FORTIFY_SOURCE> $<${optimised}:-D_FORTIFY_SOURCE=2>)
  add_link_options(-Wl,-z,relro,-z,now)
endif()
