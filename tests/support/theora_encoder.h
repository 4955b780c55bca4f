// A small Ogg Theora writer over libtheora's encoder, for movies that
// ffmpeg's encoder does not make: a picture at any offset inside its encoded
// frame, and any chroma layout. The caller fills the planes of each encoded
// frame; the writer gives the file's bytes.
#pragma once

#include <ogg/ogg.h>
#include <theora/theoraenc.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace theora_encoder {

struct PICTURE_LAYOUT {
    int FrameWidth, FrameHeight; // multiples of 16
    int PictureX, PictureY;      // from the top-left corner
    int PictureWidth, PictureHeight;
    th_pixel_fmt Format;
    int Frames;
    int FramesPerSecond;
};

// fill(frame number, plane (0 Y, 1 Cb, 2 Cr), x, y) gives the sample of the
// encoded frame at (x, y) of that plane. Empty when libtheora refused.
inline std::vector<uint8_t> Encode(const PICTURE_LAYOUT &layout,
                                   const std::function<uint8_t(int, int, int, int)> &fill) {
    th_info info;
    th_info_init(&info);
    info.frame_width = (ogg_uint32_t)layout.FrameWidth;
    info.frame_height = (ogg_uint32_t)layout.FrameHeight;
    info.pic_width = (ogg_uint32_t)layout.PictureWidth;
    info.pic_height = (ogg_uint32_t)layout.PictureHeight;
    info.pic_x = (ogg_uint32_t)layout.PictureX;
    info.pic_y = (ogg_uint32_t)layout.PictureY;
    info.pixel_fmt = layout.Format;
    info.colorspace = TH_CS_UNSPECIFIED;
    info.fps_numerator = (ogg_uint32_t)layout.FramesPerSecond;
    info.fps_denominator = 1;
    info.aspect_numerator = info.aspect_denominator = 1;
    info.quality = 63; // the finest quantiser: samples come back within a step or two
    info.target_bitrate = 0;
    th_enc_ctx *encoder = th_encode_alloc(&info);
    th_info_clear(&info);
    std::vector<uint8_t> file;
    if (!encoder) return file;

    ogg_stream_state stream;
    ogg_stream_init(&stream, 0x7E0A);
    ogg_page page;
    auto write = [&](const ogg_page &p) {
        file.insert(file.end(), p.header, p.header + p.header_len);
        file.insert(file.end(), p.body, p.body + p.body_len);
    };
    th_comment comment;
    th_comment_init(&comment);
    ogg_packet packet;
    // The identification header alone on the first page, the other two after.
    bool first = true;
    while (th_encode_flushheader(encoder, &comment, &packet) > 0) {
        ogg_stream_packetin(&stream, &packet);
        if (first)
            while (ogg_stream_flush(&stream, &page))
                write(page);
        first = false;
    }
    while (ogg_stream_flush(&stream, &page))
        write(page);
    th_comment_clear(&comment);

    const int hx = layout.Format == TH_PF_444 ? 1 : 2;
    const int hy = layout.Format == TH_PF_420 ? 2 : 1;
    std::vector<uint8_t> planes[3];
    th_ycbcr_buffer buffer;
    for (int p = 0; p < 3; p++) {
        const int w = p == 0 ? layout.FrameWidth : layout.FrameWidth / hx;
        const int h = p == 0 ? layout.FrameHeight : layout.FrameHeight / hy;
        planes[p].resize((size_t)w * h);
        buffer[p].width = w;
        buffer[p].height = h;
        buffer[p].stride = w;
        buffer[p].data = planes[p].data();
    }
    for (int n = 0; n < layout.Frames; n++) {
        for (int p = 0; p < 3; p++)
            for (int y = 0; y < buffer[p].height; y++)
                for (int x = 0; x < buffer[p].width; x++)
                    planes[p][(size_t)y * buffer[p].width + x] = fill(n, p, x, y);
        if (th_encode_ycbcr_in(encoder, buffer) != 0) {
            file.clear();
            break;
        }
        while (th_encode_packetout(encoder, n + 1 == layout.Frames, &packet) > 0) {
            ogg_stream_packetin(&stream, &packet);
            while (ogg_stream_pageout(&stream, &page))
                write(page);
        }
    }
    while (ogg_stream_flush(&stream, &page))
        write(page);
    ogg_stream_clear(&stream);
    th_encode_free(encoder);
    return file;
}

} // namespace theora_encoder
