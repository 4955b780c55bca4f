// The sound track of a filter graph: decoded stereo frames wait here, stamped
// with their media time, until the mixer asks for them. The mixer plays the
// frames of the graph's current media time, so the sound follows the picture
// through pauses, seeks and changes of rate (played faster, it sounds higher,
// as a sound buffer played at a higher frequency does); a track that falls
// out of step by more than a tenth of a second jumps to the right place
// instead of drifting.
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

    MEDIA_TIME_FUNCTION m_MediaTime;
    void *m_Context;
    bool m_Acquired = false;
    DSOUND_SOURCE m_Source{};
    std::mutex m_Lock; // the queue and gains; taken inside the mixer's lock
    std::deque<float> m_Queue;
    int64_t m_QueueStart = 0; // media frame of m_Queue's first frame
    int64_t m_Cursor = -1;    // next media frame to play, -1 before the first
    double m_Fraction = 0;    // how far past m_Cursor, at a rate other than 1
    float m_GainLeft = 1.0f, m_GainRight = 1.0f;
};
