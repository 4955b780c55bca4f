// The sound track of a filter graph: decoded stereo frames wait here, stamped
// with their media time, until the mixer asks for them. The mixer plays the
// frames of the graph's current media time, so the sound follows the picture
// through pauses, seeks and changes of rate (played faster, it sounds higher,
// as a sound buffer played at a higher frequency does).
//
// The sound device and the graph's clock keep time apart (a sound card's
// crystal against the system clock; SDL's dummy driver runs a few percent
// fast), so the track follows the clock: each mix compares the media time it
// plays with the clock's, smooths that over a tenth of a second (mixes come
// when the device asks, not on the clock's beat) and plays a little faster or
// slower until the two agree, learning the device's own pace on the way. It
// is put at the clock's media time at once only when the graph starts to run
// (after a stop, a pause or a seek) or when it has fallen far out of step (a
// mixer that stalled): never by repeated small jumps, which would cut a sound
// in two.
#pragma once

#include "dsound/dsound_mixer.h"
#include "win/dshow.h"

#include <cstdint>
#include <deque>
#include <mutex>

class AudioTrack {
public:
    // The graph's media time now and its playback rate, or false while it
    // does not run.
    typedef bool (*MEDIA_TIME_FUNCTION)(void *context, REFERENCE_TIME *now, double *rate);

    AudioTrack(MEDIA_TIME_FUNCTION mediaTime, void *context);
    ~AudioTrack();
    // Whether the mixer could be had; a track without it plays nothing.
    bool IsPlaying() const { return m_Acquired; }

    // Appends 'count' stereo frames whose first one is media frame 'start'.
    void Push(const float *frames, size_t count, int64_t start);
    void Clear();
    // Keeps what is queued but plays on from the graph's media time, as after
    // a seek that decoded on from where the decoders stood.
    void Resync();
    // One past the last frame queued, or -1 when nothing is.
    int64_t QueuedEnd();
    // DirectSound volume (hundredths of a decibel) and pan.
    void SetVolume(int volume, int pan);

private:
    static void Render(void *context, float *out, int frames);
    // Puts the next frame to play at media frame 'at'.
    void PlaceAt(double at);

    MEDIA_TIME_FUNCTION m_MediaTime;
    void *m_Context;
    bool m_Acquired = false;
    DSOUND_SOURCE m_Source{};
    std::mutex m_Lock; // everything below; taken inside the mixer's lock
    std::deque<float> m_Queue;
    int64_t m_QueueStart = 0; // media frame of m_Queue's first frame
    int64_t m_Cursor = -1;    // next media frame to play, -1 until placed
    double m_Fraction = 0;    // how far past m_Cursor, between two frames
    // How far the track plays ahead of the clock (seconds of the clock,
    // smoothed), and the change of speed that the device's own pace has
    // been found to need.
    double m_Offset = 0;
    double m_Pace = 0;
    float m_GainLeft = 1.0f, m_GainRight = 1.0f;
};
