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
