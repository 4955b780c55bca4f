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
# A clean build's time goes mostly to the headers and templates that a
# component's files share; compiled eight to a unit, its files cost a quarter
# to a half of that. Off, each file compiles alone (as after a one-file edit).
option(DERAV_UNITY_BUILD "Compile each library's and test folder's files in batches" ON)
set(DERAV_UNITY_BATCH 8 CACHE STRING "Files per unit of a batched build")

# derav_compile_in_batches(<target> [ALONE <file>...]) batches the target's
# files when DERAV_UNITY_BUILD is on. Files named ALONE (relative to the
# calling folder) keep file-local names that another file of the target uses
# too, or include system headers that clash with the stand-in's declarations:
# they compile by themselves.
function(derav_compile_in_batches target)
  cmake_parse_arguments(ARG "" "" "ALONE" ${ARGN})
  if(NOT DERAV_UNITY_BUILD)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${DERAV_UNITY_BATCH})
  # GCC takes a file included into a unit for a header, and warns that a class
  # derives from a type of the anonymous namespace; each file is still in one
  # unit only.
  target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  foreach(file ${ARG_ALONE})
    get_filename_component(path ${file} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    if(NOT EXISTS ${path})
      message(FATAL_ERROR "derav_compile_in_batches(${target}): no file ${file}")
    endif()
    set_source_files_properties(${path} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endforeach()
endfunction()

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

# derav_pkg_opened_at_run_time(<target> <PREFIX> <module>) gives <target> the
# headers of a pkg-config module without linking it: the code opens the
# library by the name in DERAV_SONAME_<PREFIX> (its file name with the ABI
# version, e.g. libavformat.so.59) the first time it is needed.
function(derav_pkg_opened_at_run_time target prefix module)
  pkg_check_modules(${prefix} REQUIRED IMPORTED_TARGET GLOBAL ${module})
  set(soname)
  foreach(library ${${prefix}_LINK_LIBRARIES})
    get_filename_component(name ${library} NAME)
    if(name MATCHES "^lib.*\\.so$")
      file(REAL_PATH ${library} real)
      get_filename_component(real_name ${real} NAME)
      if(real_name MATCHES "^(${name}\\.[0-9]+)")
        set(soname ${CMAKE_MATCH_1})
      else()
        set(soname ${real_name})
      endif()
      break()
    endif()
  endforeach()
  if(NOT soname)
    message(FATAL_ERROR "${module}: no shared library found to open at run time")
  endif()
  target_include_directories(${target} SYSTEM PRIVATE
                             $<TARGET_PROPERTY:PkgConfig::${prefix},INTERFACE_INCLUDE_DIRECTORIES>)
  target_compile_definitions(${target} PRIVATE DERAV_SONAME_${prefix}="${soname}")
endfunction()
