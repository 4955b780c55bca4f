// Sample-rate conversion and time stretching of SoftSound storages, and the
// conversion of a storage into a Sound handle with a pitch change or a time
// stretch: the sound is stretched and resampled as float samples and loaded
// back from a float WAVE image.
#include "core/log.h"
#include "core/memory.h"
#include "sound/soft_sound.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Both algorithms: valid storages of the same tag, channels (1 or 2), rate
// and bits, and different lengths.
bool CheckPair(int source, int destination, SOFTSOUND_HANDLE_DATA **src, SOFTSOUND_HANDLE_DATA **dst) {
    SOFTSOUND_HANDLE_DATA *s = SoftSound_GetData(source, 0), *d = SoftSound_GetData(destination, 0);
    // Players, and handles still loading, are refused.
    if (!s || !d || s->IsPlayer || d->IsPlayer) return false;
    const WAVEFORMATEX &a = s->Format, &b = d->Format;
    if (a.wFormatTag != b.wFormatTag || a.nChannels != b.nChannels || a.nSamplesPerSec != b.nSamplesPerSec ||
        a.wBitsPerSample != b.wBitsPerSample || (a.nChannels != 1 && a.nChannels != 2) ||
        s->FrameNum == d->FrameNum)
        return false;
    *src = s;
    *dst = d;
    return true;
}

int MakeFloatStorage(int channels, int rate, int64_t frames) {
    // The frame count must fit an int. The storage is made synchronously.
    if (frames < 0 || frames > 0x7FFFFFFF) return -1;
    return SoftSound_Create(0, channels, 32, rate, (int)frames, 1, -1, 0);
}

// ---------------------------------------------------------------- resampler

void ResampleFloat(const SOFTSOUND_HANDLE_DATA *src, SOFTSOUND_HANDLE_DATA *dst) {
    const int64_t Ls = src->FrameNum, Ld = dst->FrameNum;
    const int channels = src->Format.nChannels;
    const float *in = (const float *)src->Samples;
    float *out = (float *)dst->Samples;
    // Zeroed first because each tap is added into the output with +=.
    std::memset(out, 0, (size_t)Ld * channels * sizeof(float));
    if (Ls == 0) return;
    const int16_t *sine = Sound_SineTable();
    // The source position is i whole frames plus h/Ld of a frame. Each output frame moves it by
    // Ls/Ld.
    int64_t i = 0, h = 0;
    for (int64_t j = 0; j < Ld; j++) {
        // Taps run from about 64 frames before i to 64 frames after it, clamped to the source.
        int64_t k0 = std::min(std::max<int64_t>(i + (h != 0 ? 1 : 0) - 64, 0), Ls - 1);
        int64_t k1 = std::min(std::max<int64_t>(i + 64, 0), Ls - 1);
        h += Ls;
        i += h / Ld;
        h %= Ld;
        // D is the distance, in 1/128 of a frame, from k0 to the new position. For example, with
        // Ls=3, Ld=2 and j=0, h becomes 3, then i=1 and h=1, so D=128+64=192: output frame 0 sits
        // 1.5 frames into the source.
        int64_t D = (i - k0) * 128 + h * 128 / Ld;
        float *o = out + j * channels;
        // Each later tap is one frame, 128 units, nearer.
        for (int64_t k = k0; k <= k1; k++, D -= 128) {
            // The weight is a table term divided by D (16384 when D is 0), then multiplied by w,
            // which is built from a second table lookup on D. The result is scaled to float by
            // 1/16384 twice.
            int64_t sinc = D == 0 ? 16384 : (int64_t)sine[(D * 32768 / 128) & 0xFFFF] * 16384 / (D * 402);
            int64_t c = sine[(D * 65536 / 32896 + 16384) & 0xFFFF];
            int64_t w = c * 8192 / 16384 + 8192;
            float kernel = (float)(sinc * w / 16384) * (1.0f / 16384.0f);
            const float *s = in + k * channels;
            for (int ch = 0; ch < channels; ch++)
                o[ch] += kernel * s[ch];
        }
    }
}

// ---------------------------------------------------------------- time stretcher

// The per-kind rules of the stretcher: silence, the correlation term and the
// cross-fade of two samples.
template <typename T> struct StretchKind;

template <> struct StretchKind<uint8_t> {
    typedef int Sum;
    static uint8_t Silence() { return 128; }
    // 8-bit samples are centred on 128 before multiplying, and the product is scaled down by 128
    // to keep sums small.
    static int Product(uint8_t a, uint8_t b) { return (a - 128) * (b - 128) / 128; }
    static uint8_t Fade(int64_t wa, uint8_t a, int64_t wb, uint8_t b, int64_t P) {
        // Both callers pass weights that add up to P, so the result stays between a and b.
        return (uint8_t)((wa * a + wb * b) / P);
    }
};

template <> struct StretchKind<int16_t> {
    typedef int Sum;
    static int16_t Silence() { return 0; }
    static int Product(int16_t a, int16_t b) { return a * b / 32768; }
    static int16_t Fade(int64_t wa, int16_t a, int64_t wb, int16_t b, int64_t P) {
        return (int16_t)((wa * a + wb * b) / P);
    }
};

template <> struct StretchKind<float> {
    typedef double Sum;
    static float Silence() { return 0.0f; }
    // Float correlations are summed in double.
    static double Product(float a, float b) { return (double)a * b; }
    static float Fade(int64_t wa, float a, int64_t wb, float b, int64_t P) {
        return ((float)wa * a + (float)wb * b) / (float)P;
    }
};

template <typename T> struct Stretcher {
    typedef StretchKind<T> K;
    const T *In;
    T *Out;
    int64_t Ls, Ld;
    int Channels;
    int Channel;
    // N is the correlation window in frames; Pmin and Pmax bound the period search.
    int N, Pmin, Pmax;

    // Reads beyond the source are silence; writes beyond the destination are dropped.
    T Get(int64_t x) const { return x >= 0 && x < Ls ? In[x * Channels + Channel] : K::Silence(); }
    void Put(int64_t y, T v) {
        if (y >= 0 && y < Ld) Out[y * Channels + Channel] = v;
    }

    int Period(int64_t x) const {
        // best starts at 0, so when no lag correlates positively, Pmin is returned.
        typename K::Sum best = 0;
        int period = Pmin;
        // When the whole window lies inside the source, the samples are read through pointers
        // rather than bounds-checked Get.
        const bool inside = x + Pmax + N <= Ls;
        for (int P = Pmin; P <= Pmax; P++) {
            typename K::Sum c = 0;
            if (inside) {
                const T *a = In + x * Channels + Channel, *b = In + (x + P) * Channels + Channel;
                for (int n = 0; n < N; n++)
                    c += K::Product(a[n * Channels], b[n * Channels]);
            } else {
                for (int n = 0; n < N; n++)
                    c += K::Product(Get(x + n), Get(x + P + n));
            }
            if (c > best) {
                best = c;
                period = P;
            }
        }
        return period;
    }

    // One lengthening step: the period, its repeat faded in, then the copy
    // up to the advance. Returns the advance.
    int64_t LengthenStep(int64_t &x, int64_t &y, int64_t F, int64_t E, int64_t previous) {
        const int64_t P = Period(x);
        for (int64_t u = 0; u < P; u++)
            Put(y + u, Get(x + u));
        for (int64_t u = 0; u < P; u++)
            Put(y + P + u, K::Fade(P - u, Get(x + P + u), u, Get(x + u), P));
        int64_t A = previous;
        // Near either end there is no copy, and the previous advance is reused.
        if (y + 2 * P <= Ld && x + P < Ls) {
            // The advance is F*P/E rounded. For example, Ls=1000, Ld=1500 and P=100 give F=341,
            // E=171 and A=199; the output gains P+A=299 frames per 199 source frames, a ratio of
            // about 1.5.
            A = (F * P * 512 / E + 256) / 512;
            A = std::min(A, Ls - x);
            if (y + P + A > Ld) A = Ld - y - P;
            for (int64_t u = 0; u < A - P; u++)
                Put(y + 2 * P + u, Get(x + P + u));
        }
        x += A;
        y += P + A;
        return A;
    }

    // One shortening step: the period faded into the following one, then
    // the copy up to the advance. Returns the advance.
    int64_t ShortenStep(int64_t &x, int64_t &y, int64_t E, int64_t previous) {
        const int64_t P = Period(x);
        for (int64_t u = 0; u < P; u++)
            Put(y + u, K::Fade(P - u, Get(x + u), u, Get(x + P + u), P));
        int64_t A = previous;
        if (y + P < Ld && x + 2 * P < Ls) {
            // The advance is P*512/E rounded. For example, Ls=1500, Ld=1000 and P=100 give F=768,
            // E=256 and A=200; the output advances 200 frames per P+A=300 source frames.
            A = (P * 262144 / E + 256) / 512;
            if (x + 2 * P + (A - P) > Ls) A = Ls - x - P;
            if (y + A > Ld) A = Ld - y;
            for (int64_t u = 0; u < A - P; u++)
                Put(y + P + u, Get(x + 2 * P + u));
        }
        y += A;
        x += P + A;
        return A;
    }

    void Run(int64_t F) {
        // Keeps 2*Pmax frames of margin so the main loop's period searches and copies stay away
        // from both ends.
        const int64_t M = 2 * (int64_t)Pmax;
        int64_t x = 0, y = 0, A = 0;
        const bool lengthen = Ls < Ld;
        // For lengthening F is below 512; for shortening it is above, so E is positive except for
        // the case below.
        const int64_t E = lengthen ? 512 - F : F - 512;
        if (E <= 0) {
            // Shorter by less than 1/512: the advance would be a division by
            // zero. The ratio rounds to 1, so the source is copied as it is.
            for (int64_t u = 0; u < Ld; u++)
                Put(u, Get(u));
            return;
        }
        if (lengthen) {
            if (Ls > M) {
                while (y + M < Ld) {
                    A = LengthenStep(x, y, F, E, A);
                    if (x + M >= Ls) break;
                }
            }
        } else {
            while (x + M < Ls && y + M < Ld)
                A = ShortenStep(x, y, E, A);
        }
        // Steps until the output is full; once the source runs out, the rest is silence.
        while (y < Ld) {
            if (x >= Ls) {
                for (; y < Ld; y++)
                    Put(y, K::Silence());
                break;
            }
            A = lengthen ? LengthenStep(x, y, F, E, A) : ShortenStep(x, y, E, A);
        }
    }
};

template <typename T> void StretchAll(const SOFTSOUND_HANDLE_DATA *src, SOFTSOUND_HANDLE_DATA *dst) {
    Stretcher<T> s;
    s.In = (const T *)src->Samples;
    s.Out = (T *)dst->Samples;
    s.Ls = src->FrameNum;
    s.Ld = dst->FrameNum;
    s.Channels = src->Format.nChannels;
    // At 44100 Hz this gives N=441, Pmin=220 and Pmax=882.
    const double R = src->Format.nSamplesPerSec;
    // Very low rates would give empty windows and periods; one frame each at least.
    s.N = std::max(1, (int)(R * 0.01));
    s.Pmin = std::max(1, (int)(R * 0.005));
    s.Pmax = std::max(s.Pmin, (int)(R * 0.02));
    // F is the length ratio in 1/512 units, truncated; e.g. 1500 to 1000 frames gives 768.
    const int64_t F = (int64_t)((double)s.Ls / (double)s.Ld * 512.0);
    // Each channel is stretched on its own, so each chooses its own periods.
    for (int ch = 0; ch < s.Channels; ch++) {
        s.Channel = ch;
        s.Run(F);
    }
}

// The 18-byte format record of a float storage, as a WAVE file carries it.
void PutFormat(uint8_t *p, const WAVEFORMATEX &f) {
    // Takes the leading 18 bytes of the format record, cbSize included.
    std::memcpy(p, &f, 18);
}

} // namespace

int SoftSound_Resample(int source, int destination) {
    SOFTSOUND_HANDLE_DATA *src, *dst;
    if (!CheckPair(source, destination, &src, &dst)) return -1;
    // Integer storages are converted to float copies, resampled by the float path of this same
    // function, and converted back.
    if (src->Format.wFormatTag == WAVE_FORMAT_PCM) {
        const int channels = src->Format.nChannels, rate = (int)src->Format.nSamplesPerSec;
        int a = MakeFloatStorage(channels, rate, src->FrameNum);
        int b = a == -1 ? -1 : MakeFloatStorage(channels, rate, dst->FrameNum);
        int result = -1;
        if (b != -1 && SoftSound_IntToFloat(source, a) == 0 && SoftSound_Resample(a, b) == 0 &&
            SoftSound_FloatToInt(b, destination) == 0)
            result = 0;
        // The temporary storages are deleted whether or not the steps succeeded.
        if (a != -1) SoftSound_Delete(a);
        if (b != -1) SoftSound_Delete(b);
        return result;
    }
    if (src->Format.wFormatTag != WAVE_FORMAT_IEEE_FLOAT) return 0;
    ResampleFloat(src, dst);
    return 0;
}

int SoftSound_TimeStretch(int source, int destination) {
    SOFTSOUND_HANDLE_DATA *src, *dst;
    if (!CheckPair(source, destination, &src, &dst)) return -1;
    // An empty destination needs no work.
    if (dst->FrameNum == 0) return 0;
    if (src->FrameNum == 0) {
        // Nothing to stretch: the destination is all silence.
        int silence = src->Format.wFormatTag == WAVE_FORMAT_PCM && src->Format.wBitsPerSample == 8 ? 128 : 0;
        std::memset(dst->Samples, silence, (size_t)dst->FrameNum * dst->Format.nBlockAlign);
        return 0;
    }
    if (src->Format.wFormatTag == WAVE_FORMAT_IEEE_FLOAT)
        StretchAll<float>(src, dst);
    else if (src->Format.wBitsPerSample == 16)
        StretchAll<int16_t>(src, dst);
    else if (src->Format.wBitsPerSample == 8)
        StretchAll<uint8_t>(src, dst);
    return 0;
}

int Sound_ConvertSoftSoundToSound(int handle, const SOUND_LOAD_SETTINGS *settings, int softSound,
                                  int bufferNum, int ASyncThread) {
    // Holds the temporary handles; fail deletes them all on every return.
    std::vector<int> made;
    auto fail = [&](int code) {
        for (int h : made)
            SoftSound_Delete(h);
        return code;
    };
    SOFTSOUND_HANDLE_DATA *source = SoftSound_GetData(softSound, 0);
    if (!source || source->IsPlayer) return -1;
    const int channels = source->Format.nChannels, rate = (int)source->Format.nSamplesPerSec;

    int T = MakeFloatStorage(channels, rate, source->FrameNum);
    if (T == -1) return fail(-1);
    made.push_back(T);
    // The sound is worked on as a float copy in T, whatever its source format.
    int filled = source->Format.wFormatTag == WAVE_FORMAT_IEEE_FLOAT ? SoftSound_Copy(softSound, T)
                                                                     : SoftSound_IntToFloat(softSound, T);
    if (filled != 0) return fail(-1);

    // Stretching to length*p and resampling back to the original length keeps the duration and
    // scales the pitch by p.
    if (settings->PitchChange) {
        double p = settings->PitchRate;
        if (!(p > 0.0)) return fail(-3);
        const int64_t length = SoftSound_GetFrameCount(T);
        // Each pass doubles the pitch through a double-length storage. For example, p=5 takes two
        // passes and leaves 1.25 for the final step.
        if (p > 2.0) {
            int U = MakeFloatStorage(channels, rate, length * 2);
            if (U == -1) return fail(-2);
            made.push_back(U);
            do {
                SoftSound_TimeStretch(T, U);
                SoftSound_Resample(U, T);
                p *= 0.5;
            } while (p > 2.0);
            SoftSound_Delete(U);
            made.pop_back();
        }
        double frames = (double)length * p;
        // When length*p equals the length, CheckPair refuses both calls, and T is left as it was.
        int V = frames <= (double)0x7FFFFFFF ? MakeFloatStorage(channels, rate, (int64_t)frames) : -1;
        if (V == -1) return fail(-3);
        made.push_back(V);
        SoftSound_TimeStretch(T, V);
        SoftSound_Resample(V, T);
    }

    int result = T;
    // The time stretch writes into a new storage of length*q frames, and that storage becomes the
    // result.
    if (settings->TimeStretch) {
        double q = settings->TimeStretchRate;
        double frames = (double)SoftSound_GetFrameCount(T) * q;
        int W =
            q > 0.0 && frames <= (double)0x7FFFFFFF ? MakeFloatStorage(channels, rate, (int64_t)frames) : -1;
        if (W == -1) return fail(-4);
        made.push_back(W);
        SoftSound_TimeStretch(T, W);
        result = W;
    }

    SOFTSOUND_HANDLE_DATA *r = SoftSound_GetData(result, 0);
    if (!r) return fail(-5);
    uint8_t format[18];
    PutFormat(format, r->Format);
    void *image = nullptr;
    int imageSize = 0;
    if (Sound_BuildWaveImage(&image, &imageSize, format, 18, r->Samples,
                             r->FrameNum * r->Format.nBlockAlign) != 0)
        return fail(-6);
    // The copy's pitch and stretch requests are cleared, so the image is loaded with neither
    // requested.
    SOUND_LOAD_SETTINGS plain = *settings;
    plain.DataType = 0;
    plain.PitchChange = 0;
    plain.PitchRate = 1.0f;
    plain.TimeStretch = 0;
    plain.TimeStretchRate = 1.0f;
    int loaded = LoadSoundMemByMemImageWithSettings(&plain, 0, handle, image, imageSize, bufferNum, -1, 0,
                                                    ASyncThread);
    Memory_Free(image);
    if (loaded != 0) return fail(-7);
    // After the load, fail(0) deletes every temporary storage, T included, and 0 is returned.
    fail(0);
    return 0;
}
