// Text-blob encoder: the inverse of the engine's DecodeTextEncodedData, and
// the C++ source emitter for blobs carried inside the program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Encodes size bytes as a text blob (no terminator). Empty when size does not
// fit the blob's 31-bit byte count.
std::string Pack_EncodeTextBlob(const void *data, size_t size);

// LZ-compresses the data, then text-encodes the stream: the form in which the
// engine carries tables, fonts and shader archives.
std::string Pack_EncodeCompressedTextBlob(const void *data, size_t size);

// A C++ definition of a writable char array that holds the text (the engine
// decodes such blobs in place, so the array is not const), as string literal
// lines with octal escapes for the characters outside printable ASCII.
std::string Pack_CppCharArray(const std::string &name, const std::string &text);
