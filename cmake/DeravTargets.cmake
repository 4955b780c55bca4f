# Helpers that let a subsystem add files without touching the build scripts:
# every .cpp under a source folder belongs to its library, every folder under
# tests/ is one test executable, every file under bench/ one benchmark.

# derav_glob_sources(<var> <dir>...) collects the .cpp/.c files below each dir.
function(derav_glob_sources out)
  set(files)
  foreach(dir ${ARGN})
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c)
    list(APPEND files ${found})
  endforeach()
  list(SORT files)
  set(${out} ${files} PARENT_SCOPE)
endfunction()

# derav_add_library(<name> <sources>...) adds a static library that may still
# be empty while its folder is being filled.
function(derav_add_library name)
  set(placeholder ${CMAKE_CURRENT_BINARY_DIR}/${name}_placeholder.cpp)
  if(NOT EXISTS ${placeholder})
    file(WRITE ${placeholder} "// keeps the library non-empty\n")
  endif()
  add_library(${name} STATIC ${ARGN} ${placeholder})
endfunction()

# derav_pkg_dependency(<PREFIX> <module>) finds a pkg-config module as the
# imported target PkgConfig::<PREFIX> and records it, so that the installed
# package config finds it again for the programs that link the (static)
# engine and stand-in. Use it for every library they link.
function(derav_pkg_dependency prefix module)
  pkg_check_modules(${prefix} REQUIRED IMPORTED_TARGET GLOBAL ${module})
  set_property(GLOBAL APPEND PROPERTY DERAV_PKG_DEPENDENCIES "${prefix} ${module}")
endfunction()
