# Sources the engine carries as generated tables and blobs, made at build time
# by tools of our own (tools/) and added to the engine library.
set(DERAV_GENERATED_DIR ${CMAKE_CURRENT_BINARY_DIR}/generated)
file(MAKE_DIRECTORY ${DERAV_GENERATED_DIR})

# Forward code-page tables of the character-code conversion (932, 936, 949,
# 950, 1252, 32764), from the C library's iconv converters.
add_custom_command(
  OUTPUT ${DERAV_GENERATED_DIR}/charcode_blobs.cpp
  COMMAND derav_cpgen ${DERAV_GENERATED_DIR}/charcode_blobs.cpp
  DEPENDS derav_cpgen
  COMMENT "Generating the code-page tables"
  VERBATIM)
target_sources(derav PRIVATE ${DERAV_GENERATED_DIR}/charcode_blobs.cpp)
