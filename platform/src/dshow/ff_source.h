// One file read through libavformat and decoded through libavcodec: the
// source and decoder filters of a filter graph in one object. Pictures come
// out converted by libswscale into the layout of one uncompressed DirectShow
// video type; sound comes out as stereo float frames at the mixer's rate.
#pragma once

#include "win/dshow.h"

#include <memory>
#include <string>
#include <vector>

// The uncompressed video types the source offers a renderer.
enum FF_VIDEO_KIND {
    FF_VIDEO_RGB32,
    FF_VIDEO_RGB24,
    FF_VIDEO_YV12,
    FF_VIDEO_NV12,
    FF_VIDEO_YUY2,
    FF_VIDEO_UYVY,
    FF_VIDEO_YVYU,
    FF_VIDEO_NV11,
    FF_VIDEO_KIND_COUNT
};

struct FF_SOURCE_STATE;

class FFSource {
public:
    // S_OK; HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) for a missing file;
    // VFW_E_UNSUPPORTED_STREAM for data with neither a picture nor a sound
    // stream FFmpeg can decode.
    static HRESULT Open(const std::string &path, std::unique_ptr<FFSource> *out);
    ~FFSource();

    bool HasVideo() const;
    bool HasAudio() const;
    int Width() const;
    int Height() const;
    // Media times, of pictures and sound alike, count from the container's
    // start (its earliest timestamp, which may lie before 0), as the file's
    // own timestamps place them: a picture track that starts after the sound
    // starts after it here too.
    REFERENCE_TIME Duration() const; // 0 when the file does not say

    // The video types in the order they are offered: the RGB types first,
    // then the decoder's own YUV layout, then the other YUV layouts. A layout
    // whose subsampling does not divide the picture size is left out.
    std::vector<FF_VIDEO_KIND> OfferedKinds() const;
    // The media type of one kind; format points into *format.
    void DescribeKind(FF_VIDEO_KIND kind, AM_MEDIA_TYPE *type, VIDEOINFOHEADER *format) const;
    // The kind samples are converted to from now on.
    bool SetOutputKind(FF_VIDEO_KIND kind);
    // Bytes of one converted picture.
    size_t SampleSize() const;

    enum Item { ITEM_VIDEO, ITEM_AUDIO, ITEM_END, ITEM_ERROR };
    // Decodes up to the next picture (converted into *picture, its media time
    // in *time, the media time it ends in *end) or the next run of sound
    // (stereo floats appended to *sound, the media time of its first frame in
    // mixer frames in *soundStart). A picture ends where the next one starts
    // (a picture is decoded ahead to know it); the last one a nominal
    // picture's length after its start. Times are -1 when the file gives
    // none. Sound is skipped when 'wantSound' is false; when it is true, a
    // picture comes only once the sound up to a quarter of a second past its
    // time has been decoded (or the sound has ended, or many pictures have
    // been read past it), so that sound stored behind it in the file is there
    // before it is due while the graph holds the picture until its time.
    Item Next(std::vector<uint8_t> *picture, REFERENCE_TIME *time, REFERENCE_TIME *end,
              std::vector<float> *sound, int64_t *soundStart, bool wantSound);
    // Has the pictures that follow lead up to the one shown at 'time'. When
    // the next picture to come starts at or before 'time' in the group of
    // pictures that holds it (no key picture between), the decoders go on
    // from there and true comes back: the sound decoded meanwhile stays in
    // step. Otherwise the file moves to the key picture at or before 'time',
    // the decoders start over, and false comes back. A file whose index
    // cannot place that key picture (the seek fails, or lands past 'time')
    // is read again from its start; one that can no longer be read ends.
    bool Seek(REFERENCE_TIME time);

private:
    FFSource() = default;
    std::unique_ptr<FF_SOURCE_STATE> m_State;
};
