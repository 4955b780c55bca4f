// Text blobs: data carried inside the program as a string of characters, 7
// bits each: 5 characters for the byte count N (little endian u32), then 8
// characters for every 7 bytes, a final group possibly shorter.
#pragma once

#include <cstddef>

// Turns an encoded string back into bytes. With a null destination only the
// byte count is returned; otherwise the destination must hold that many bytes
// and may be the string itself (decoding runs strictly forward). Returns the
// byte count, or -1 when the string ends early or holds a character outside
// the set; nothing is written then.
int DecodeTextEncodedData(const char *source, void *destination);

// Number of characters a blob of n bytes needs (without a terminator).
size_t TextBlob_EncodedLength(size_t n);
