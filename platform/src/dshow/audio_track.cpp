// The sound track of a filter graph, played by the DirectSound mixer.
#include "dshow/audio_track.h"

#include <algorithm>
#include <cmath>

namespace {

// The offset between track and clock is smoothed over this long: a single
// mix's measure is off by as much as the device's lateness in asking.
constexpr double kSmoothSeconds = 0.1;
// Speed change a second of offset asks for at once, and the change a second
// of offset held for a second adds to the pace learnt: together they close
// an offset in about a second without overshooting it, and hold a device a
// few percent off the clock within a few milliseconds of it.
constexpr double kCorrectPerSecond = 4.0;
constexpr double kLearnPerSecond = 4.0;
// The largest change of speed either way (a device further off than this
// from the clock is not a sound card's).
constexpr double kMostCorrection = 0.08;
// A smoothed offset this large is not closed by speed but by putting the
// track at the clock's time: the mixer stood, or the clock moved.
constexpr double kPlaceOffset = 0.06;
// ... and one mix this far out puts it there at once.
constexpr double kJumpOffset = 0.2;

} // namespace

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

void AudioTrack::PlaceAt(double at) {
    const double whole = std::floor(at);
    m_Cursor = (int64_t)whole;
    m_Fraction = at - whole;
    m_Offset = 0;
}

void AudioTrack::Render(void *context, float *out, int frames) {
    AudioTrack *t = static_cast<AudioTrack *>(context);
    REFERENCE_TIME now = 0;
    double rate = 1.0;
    const bool running = t->m_MediaTime(t->m_Context, &now, &rate);
    std::lock_guard<std::mutex> lock(t->m_Lock);
    if (!running) {
        // Media time stands while the graph does not run; the next run
        // starts from where the graph then stands, which is where it stood
        // at the pause and not where the last mix ended.
        t->m_Cursor = -1;
        return;
    }
    const double want = std::max(0.0, (double)now * DSOUND_MIXER_RATE / 10000000.0);
    const double perSecond = DSOUND_MIXER_RATE * rate; // media frames a second of the clock
    const double offset = ((double)t->m_Cursor + t->m_Fraction - want) / perSecond;
    if (t->m_Cursor < 0 || std::abs(offset) > kJumpOffset) {
        t->PlaceAt(want);
    } else {
        t->m_Offset += (offset - t->m_Offset) * std::min(1.0, frames / (DSOUND_MIXER_RATE * kSmoothSeconds));
        if (std::abs(t->m_Offset) > kPlaceOffset) t->PlaceAt(want);
    }
    // Ahead of the clock the track slows down, behind it speeds up.
    const double seconds = (double)frames / DSOUND_MIXER_RATE;
    t->m_Pace =
        std::clamp(t->m_Pace - kLearnPerSecond * t->m_Offset * seconds, -kMostCorrection, kMostCorrection);
    const double correction =
        std::clamp(t->m_Pace - kCorrectPerSecond * t->m_Offset, -kMostCorrection, kMostCorrection);
    const double step = rate * (1.0 + correction); // media frames a mixer frame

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
    if (step == 1.0 && t->m_Fraction == 0) {
        for (int i = 0; i < frames; i++) {
            const int64_t at = i - lead;
            if (at < 0 || (size_t)at >= queued) continue;
            out[2 * i] += t->m_Queue[(size_t)at * 2] * t->m_GainLeft;
            out[2 * i + 1] += t->m_Queue[(size_t)at * 2 + 1] * t->m_GainRight;
        }
        t->m_Cursor += frames;
        return;
    }
    // Another step: 'step' media frames a mixer frame, read between frames.
    auto frame = [&](int64_t at, int channel) {
        return at < 0 || (size_t)at >= queued ? 0.0f : t->m_Queue[(size_t)at * 2 + channel];
    };
    for (int i = 0; i < frames; i++) {
        const double position = t->m_Fraction + i * step;
        const int64_t whole = (int64_t)position;
        const float part = (float)(position - (double)whole);
        const int64_t at = whole - lead;
        for (int c = 0; c < 2; c++) {
            const float v = frame(at, c) * (1.0f - part) + frame(at + 1, c) * part;
            out[2 * i + c] += v * (c == 0 ? t->m_GainLeft : t->m_GainRight);
        }
    }
    const double advanced = t->m_Fraction + frames * step;
    const int64_t whole = (int64_t)advanced;
    t->m_Cursor += whole;
    t->m_Fraction = advanced - (double)whole;
}
