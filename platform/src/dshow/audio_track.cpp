// The sound track of a filter graph, played by the DirectSound mixer.
#include "dshow/audio_track.h"

#include <algorithm>
#include <cstdlib>

namespace {
constexpr int64_t kResyncFrames = DSOUND_MIXER_RATE / 10;
}

AudioTrack::AudioTrack(MEDIA_TIME_FUNCTION mediaTime, void *context)
    : m_MediaTime(mediaTime), m_Context(context) {
    m_Acquired = DSoundMixer_Acquire();
    if (!m_Acquired) return;
    m_Source.Render = Render;
    m_Source.Context = this;
    DSoundMixer_AddSource(&m_Source);
}

AudioTrack::~AudioTrack() {
    if (!m_Acquired) return;
    DSoundMixer_RemoveSource(&m_Source);
    DSoundMixer_Release();
}

void AudioTrack::Push(const float *frames, size_t count, int64_t start) {
    std::lock_guard<std::mutex> lock(m_Lock);
    if (m_Queue.empty()) m_QueueStart = start;
    m_Queue.insert(m_Queue.end(), frames, frames + count * 2);
}

void AudioTrack::Clear() {
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Queue.clear();
    m_Cursor = -1;
    m_Fraction = 0;
}

void AudioTrack::Resync() {
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Cursor = -1;
    m_Fraction = 0;
}

int64_t AudioTrack::QueuedEnd() {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Queue.empty() ? -1 : m_QueueStart + (int64_t)(m_Queue.size() / 2);
}

void AudioTrack::SetVolume(int volume, int pan) {
    float left, right;
    DSoundMixer_ComputeGains(volume, pan, &left, &right);
    std::lock_guard<std::mutex> lock(m_Lock);
    m_GainLeft = left;
    m_GainRight = right;
}

void AudioTrack::Render(void *context, float *out, int frames) {
    AudioTrack *t = static_cast<AudioTrack *>(context);
    REFERENCE_TIME now = 0;
    double rate = 1.0;
    if (!t->m_MediaTime(t->m_Context, &now, &rate)) return;
    const int64_t want = now * DSOUND_MIXER_RATE / 10000000;
    std::lock_guard<std::mutex> lock(t->m_Lock);
    if (t->m_Cursor < 0 || std::llabs(t->m_Cursor - want) > kResyncFrames) {
        t->m_Cursor = want;
        t->m_Fraction = 0;
    }
    // Frames before the cursor are past.
    const int64_t past = t->m_Cursor - t->m_QueueStart;
    if (past > 0) {
        const size_t drop = (size_t)std::min<int64_t>(past, (int64_t)(t->m_Queue.size() / 2));
        t->m_Queue.erase(t->m_Queue.begin(), t->m_Queue.begin() + (ptrdiff_t)drop * 2);
        t->m_QueueStart += (int64_t)drop;
        if (t->m_Queue.empty()) t->m_QueueStart = t->m_Cursor;
    }
    // Frames not decoded yet, or a gap before the queue, play as silence.
    const int64_t lead = t->m_QueueStart - t->m_Cursor;
    const size_t queued = t->m_Queue.size() / 2;
    if (rate == 1.0 && t->m_Fraction == 0) {
        for (int i = 0; i < frames; i++) {
            const int64_t at = i - lead;
            if (at < 0 || (size_t)at >= queued) continue;
            out[2 * i] += t->m_Queue[(size_t)at * 2] * t->m_GainLeft;
            out[2 * i + 1] += t->m_Queue[(size_t)at * 2 + 1] * t->m_GainRight;
        }
        t->m_Cursor += frames;
        return;
    }
    // Another rate: 'rate' media frames a mixer frame, read between frames.
    auto frame = [&](int64_t at, int channel) {
        return at < 0 || (size_t)at >= queued ? 0.0f : t->m_Queue[(size_t)at * 2 + channel];
    };
    for (int i = 0; i < frames; i++) {
        const double position = t->m_Fraction + i * rate;
        const int64_t whole = (int64_t)position;
        const float part = (float)(position - (double)whole);
        const int64_t at = whole - lead;
        for (int c = 0; c < 2; c++) {
            const float v = frame(at, c) * (1.0f - part) + frame(at + 1, c) * part;
            out[2 * i + c] += v * (c == 0 ? t->m_GainLeft : t->m_GainRight);
        }
    }
    const double advanced = t->m_Fraction + frames * rate;
    const int64_t whole = (int64_t)advanced;
    t->m_Cursor += whole;
    t->m_Fraction = advanced - (double)whole;
}
