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

# derav_add_blob(SYMBOL INPUT [RAW]) carries the file INPUT inside the engine
# as `char SYMBOL[]`, a writable text blob of its LZ-compressed bytes (with RAW
# only text-encoded), for DecodeTextEncodedData and DRA_DecompressLZ. INPUT may
# itself be the output of another build step of this directory.
function(derav_add_blob symbol input)
  set(out ${DERAV_GENERATED_DIR}/blob_${symbol}.cpp)
  set(mode)
  if("${ARGN}" STREQUAL "RAW")
    set(mode --raw)
  endif()
  add_custom_command(
    OUTPUT ${out}
    COMMAND derav_blobpack ${input} ${out} ${symbol} ${mode}
    DEPENDS derav_blobpack ${input}
    COMMENT "Packing ${symbol}"
    VERBATIM)
  target_sources(derav PRIVATE ${out})
endfunction()

# The Direct3D 11 back end's shader blobs, from the GLSL sources in shaders/.
file(GLOB_RECURSE DERAV_SHADER_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/shaders/*)
add_custom_command(
  OUTPUT ${DERAV_GENERATED_DIR}/d3d11_shader_blobs.cpp
  COMMAND derav_shaderpack ${CMAKE_CURRENT_SOURCE_DIR}/shaders ${DERAV_GENERATED_DIR}/d3d11_shader_blobs.cpp
  DEPENDS derav_shaderpack ${DERAV_SHADER_SOURCES} ${CMAKE_CURRENT_SOURCE_DIR}/format/d3d11/d3d11_shader_table.h
          ${CMAKE_CURRENT_SOURCE_DIR}/format/d3d11/d3d11_model_shader_table.h
  COMMENT "Packing the Direct3D 11 shaders"
  VERBATIM)
target_sources(derav PRIVATE ${DERAV_GENERATED_DIR}/d3d11_shader_blobs.cpp)

# The Direct3D 9 back end's shader archives, from the GLSL sources in shaders/d3d9/.
add_custom_command(
  OUTPUT ${DERAV_GENERATED_DIR}/d3d9_shader_blobs.cpp
  COMMAND derav_shaderpack --d3d9 ${CMAKE_CURRENT_SOURCE_DIR}/shaders ${DERAV_GENERATED_DIR}/d3d9_shader_blobs.cpp
  DEPENDS derav_shaderpack ${DERAV_SHADER_SOURCES} ${CMAKE_CURRENT_SOURCE_DIR}/format/d3d9/d3d9_shader_names.h
          ${CMAKE_CURRENT_SOURCE_DIR}/format/d3d9/d3d9_model_shader_table.h
  COMMENT "Packing the Direct3D 9 shaders"
  VERBATIM)
target_sources(derav PRIVATE ${DERAV_GENERATED_DIR}/d3d9_shader_blobs.cpp)

# The fallback font's built-in data: its FNTF block and its 8 x 16 glyph
# picture, drawn from a free Gothic face installed by scripts/install-deps.
set(DERAV_FALLBACK_FONT_FACE "IPAGothic" CACHE STRING "The face the fallback font's glyph picture is drawn from")
add_custom_command(
  OUTPUT ${DERAV_GENERATED_DIR}/font_fallback.fntf ${DERAV_GENERATED_DIR}/font_fallback.bmp
  # fontconfig keeps its caches to the end of the process: sanitizer builds
  # must not count them as leaks of the tool.
  COMMAND ${CMAKE_COMMAND} -E env LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp
          $<TARGET_FILE:derav_fntfmake> fallback ${DERAV_FALLBACK_FONT_FACE}
          ${DERAV_GENERATED_DIR}/font_fallback.fntf ${DERAV_GENERATED_DIR}/font_fallback.bmp
  DEPENDS derav_fntfmake
  COMMENT "Making the fallback font"
  VERBATIM)
derav_add_blob(DeravFontFallbackFntf ${DERAV_GENERATED_DIR}/font_fallback.fntf RAW)
derav_add_blob(DeravFontFallbackPicture ${DERAV_GENERATED_DIR}/font_fallback.bmp)
