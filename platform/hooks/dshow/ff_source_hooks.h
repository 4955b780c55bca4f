// What tests may change in the DirectShow stand-in's FFmpeg source.
#pragma once

struct AVCodecContext;
struct AVFrame;

// avcodec_receive_frame's shape: 0 for a frame, AVERROR(EAGAIN) when the
// decoder wants more data first, AVERROR_EOF once it has given everything.
typedef int (*FF_RECEIVE_FRAME)(AVCodecContext *context, AVFrame *frame);

// Sources opened from now on take their decoded frames through 'receive'
// instead of FFmpeg's avcodec_receive_frame (null: FFmpeg's own again), so a
// test can make a decoder answer what real ones rarely do. Returns FFmpeg's
// own function, which a replacement calls on; null when FFmpeg's libraries
// are not there.
FF_RECEIVE_FRAME FFSource_SetReceiveFrame(FF_RECEIVE_FRAME receive);
