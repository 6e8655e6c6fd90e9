# The distribution's hardening and reproducibility flags for every build (the package is packed
# from an ordinary build tree, so the tests run against the very binaries that are shipped).
#
# The flags are those `dpkg-buildflags` gives with every hardening feature on: the strong stack
# protector, _FORTIFY_SOURCE=2, format-string checks as errors, full RELRO with BIND_NOW, and PIE
# (the compiler's default on Debian). The optimisation and debug levels stay the build type's.
# Source and build paths are mapped to "." in __FILE__ and debug info, so the binaries carry no
# path of the machine that built them.
option(LUMO_HARDEN "Build with the distribution's hardening flags (dpkg-buildflags)" ON)
if(LUMO_FUZZ)
  # The fuzz build's sanitizers replace the fortified calls and the stack protector.
  set(LUMO_HARDEN OFF)
endif()

set(LUMO_HARDEN_COMPILE_FLAGS)
set(LUMO_HARDEN_PREPROCESSOR_FLAGS)
set(LUMO_HARDEN_LINK_FLAGS)
if(LUMO_HARDEN)
  find_program(LUMO_DPKG_BUILDFLAGS dpkg-buildflags)
  if(LUMO_DPKG_BUILDFLAGS)
    # dpkg-buildflags <name>: one line of flags; the environment asks for all hardening features
    # and leaves out what the build type decides (-g, -O2) and its own path map (set below).
    function(lumo_buildflags variable name)
      execute_process(
        COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                ${LUMO_DPKG_BUILDFLAGS} --get ${name}
        OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
      if(failed)
        message(FATAL_ERROR "dpkg-buildflags --get ${name} failed")
      endif()
      separate_arguments(flags UNIX_COMMAND "${flags}")
      list(FILTER flags EXCLUDE REGEX "^-ffile-prefix-map=|^-fdebug-prefix-map=|^-g$|^-O[0-9s]?$")
      set(${variable} ${flags} PARENT_SCOPE)
    endfunction()
    lumo_buildflags(LUMO_HARDEN_COMPILE_FLAGS CXXFLAGS)
    lumo_buildflags(LUMO_HARDEN_PREPROCESSOR_FLAGS CPPFLAGS)
    lumo_buildflags(LUMO_HARDEN_LINK_FLAGS LDFLAGS)
  else()
    # Not a Debian system: the same set, spelled out.
    set(LUMO_HARDEN_COMPILE_FLAGS -fstack-protector-strong -Wformat -Werror=format-security)
    set(LUMO_HARDEN_PREPROCESSOR_FLAGS -Wdate-time -D_FORTIFY_SOURCE=2)
    set(LUMO_HARDEN_LINK_FLAGS -Wl,-z,relro -Wl,-z,now)
  endif()
  # PIE is the compiler's default on Debian; asked for here so it holds on other systems too.
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  include(CheckPIESupported)
  check_pie_supported()
  add_compile_options(${LUMO_HARDEN_COMPILE_FLAGS})
  # The fortified calls need the optimiser: a Debug build gets everything else.
  foreach(flag IN LISTS LUMO_HARDEN_PREPROCESSOR_FLAGS)
    if(flag MATCHES "^-D_FORTIFY_SOURCE")
      add_compile_options($<$<NOT:$<CONFIG:Debug>>:${flag}>)
    else()
      add_compile_options(${flag})
    endif()
  endforeach()
  add_link_options(${LUMO_HARDEN_LINK_FLAGS})
  message(STATUS "Hardening: ${LUMO_HARDEN_COMPILE_FLAGS} ${LUMO_HARDEN_PREPROCESSOR_FLAGS} ${LUMO_HARDEN_LINK_FLAGS}")
endif()

# Build paths out of the binaries: the source tree becomes ".", the build tree (its generated
# sources) "build". GCC applies the last map that matches, and the build tree may lie inside the
# source tree, so the build tree's map comes last.
add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}=. -ffile-prefix-map=${PROJECT_BINARY_DIR}=build)
