// The built-in decoders of the loading chain. Each is a BASEIMAGE_LOADER: 0
// when it recognised the data and filled the image, -1 otherwise, having
// freed everything it allocated.
#pragma once

#include "derav/image.h"
#include "file/stream.h"

int LoadBmpImage(STREAM_DATA *stream, BASEIMAGE *image, int sizeOnly);
int LoadJpegImage(STREAM_DATA *stream, BASEIMAGE *image, int sizeOnly);
int LoadPngImage(STREAM_DATA *stream, BASEIMAGE *image, int sizeOnly);
int LoadTgaImage(STREAM_DATA *stream, BASEIMAGE *image, int sizeOnly);
int LoadDdsImage(STREAM_DATA *stream, BASEIMAGE *image, int sizeOnly);
int LoadTiffImage(STREAM_DATA *stream, BASEIMAGE *image, int sizeOnly);
int LoadBgraImage(STREAM_DATA *stream, BASEIMAGE *image, int sizeOnly);

// Bytes of DXT data for one face with the given levels (at least one), each
// level block-rounded; -1 when it would exceed the decoders' limit.
int64_t BaseImage_DXTFaceBytes(int kind, int width, int height, int levels);
