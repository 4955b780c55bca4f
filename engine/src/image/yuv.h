// YUV frames to XRGB base images, or split into a Y plane and an interleaved
// UV plane for the device to convert. None allocates; all return 0.
#pragma once

#include <cstdint>

#include "derav/image.h"

int ConvertUYVYToXRGB(const uint8_t *src, int width, int height, BASEIMAGE *dest);
int ConvertYUY2ToXRGB(const uint8_t *src, int width, int height, BASEIMAGE *dest);
int ConvertYVYUToXRGB(const uint8_t *src, int width, int height, BASEIMAGE *dest);
int ConvertNV12ToXRGB(const uint8_t *src, int width, int height, BASEIMAGE *dest);
int ConvertNV11ToXRGB(const uint8_t *src, int width, int height, BASEIMAGE *dest);
int ConvertYV12ToXRGB(const uint8_t *src, int width, int height, BASEIMAGE *dest);

int ConvertUYVYToYPlane_UVPlane(const uint8_t *src, int width, int height, uint8_t *yPlane, uint8_t *uvPlane);
int ConvertYUY2ToYPlane_UVPlane(const uint8_t *src, int width, int height, uint8_t *yPlane, uint8_t *uvPlane);
int ConvertYVYUToYPlane_UVPlane(const uint8_t *src, int width, int height, uint8_t *yPlane, uint8_t *uvPlane);
int ConvertNV12ToYPlane_UVPlane(const uint8_t *src, int width, int height, uint8_t *yPlane, uint8_t *uvPlane);
int ConvertNV11ToYPlane_UVPlane(const uint8_t *src, int width, int height, uint8_t *yPlane, uint8_t *uvPlane);
int ConvertYV12ToYPlane_UVPlane(const uint8_t *src, int width, int height, uint8_t *yPlane, uint8_t *uvPlane);
