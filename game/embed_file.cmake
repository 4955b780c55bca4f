# Writes the bytes of INPUT as a C++ array NAME (with NAME_SIZE) into OUTPUT,
# so a file made at build time becomes part of the program.
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
file(WRITE ${OUTPUT} "// Made by the build from ${INPUT}.\n#include <cstddef>\n\nextern const unsigned char ${NAME}[] = {\n${bytes}};\nextern const std::size_t ${NAME}_SIZE = ${size};\n")
