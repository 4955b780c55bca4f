#include "dsound/dsound_resample.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// The prototype kernel: sin(pi x) / (pi x), a low-pass at the source's Nyquist
// frequency, under a Kaiser window that spans ZEROS zero crossings on each
// side. With beta 9.5 its stop band lies 95 dB down and its transition band
// is 0.076 of the source rate wide, centred on the Nyquist frequency, so that
// the pass band reaches 0.462 of the rate. Going down in rate the kernel is
// widened by the ratio, which moves the cut-off to the output's Nyquist
// frequency (aliases land only in the top 8% of the output band).
constexpr int ZEROS = 40;
constexpr int LOG2_PHASES = 9;
constexpr int PHASES = 1 << LOG2_PHASES; // table entries per unit of distance
constexpr double BETA = 9.5;
// Laid out by phase: the ZEROS + 1 values of one phase (distances p / PHASES,
// 1 + p / PHASES, ...) lie together, so that resampling at the source's own
// width reads each output frame's taps from one run of memory.
constexpr int STRIDE = ZEROS + 1;
// Output frames between two refills of the scratch planes.
constexpr int CHUNK = 4096;

struct KERNEL_TABLE {
    float Value[PHASES * STRIDE]; // [p][m]: h(m + p / PHASES)
    float Delta[PHASES * STRIDE]; // [p][m]: h(m + (p + 1) / PHASES) - h(m + p / PHASES)
};

double BesselI0(double x) {
    double sum = 1, term = 1;
    for (int k = 1; k < 60; k++) {
        term *= (x / (2 * k)) * (x / (2 * k));
        sum += term;
        if (term < sum * 1e-17) break;
    }
    return sum;
}

double Prototype(double x) {
    double u = x / ZEROS;
    if (u >= 1.0) return 0.0;
    double sinc = x == 0.0 ? 1.0 : std::sin(M_PI * x) / (M_PI * x);
    return sinc * BesselI0(BETA * std::sqrt(1.0 - u * u)) / BesselI0(BETA);
}

const KERNEL_TABLE &Kernel(void) {
    static const KERNEL_TABLE *table = [] {
        static KERNEL_TABLE t;
        for (int p = 0; p < PHASES; p++)
            for (int m = 0; m < STRIDE; m++) {
                double here = Prototype(m + (double)p / PHASES),
                       next = Prototype(m + (double)(p + 1) / PHASES);
                t.Value[p * STRIDE + m] = (float)here;
                t.Delta[p * STRIDE + m] = (float)(next - here);
            }
        return &t;
    }();
    return *table;
}

// Where the table holds distance n / PHASES.
inline int TableIndex(uint32_t n) {
    return (int)(n & (PHASES - 1)) * STRIDE + (int)(n >> LOG2_PHASES);
}

// Shared by every voice; the mixer mutex serialises the mixes. Never freed:
// an audio callback may still run while the program's statics go.
std::vector<float> &Scratch(void) {
    static std::vector<float> *scratch = new std::vector<float>();
    return *scratch;
}

// Fills the planes with the source frames from `base` on; frames outside a
// one-shot buffer are silence, a looping buffer repeats.
void Refill(DSOUND_RESAMPLER *r, int64_t base) {
    const DSOUND_VOICE *v = r->Voice;
    const uint8_t *data = v->Data->data();
    int64_t total = v->Frames;
    float *left = r->Planes, *right = r->Planes + r->Capacity;
    bool stereo = v->Format.nChannels >= 2;
    int64_t frame = v->Looping ? ((base % total) + total) % total : base;
    int count = (int)std::min<int64_t>(r->Capacity, r->Last + 1 - base);
    for (int k = 0; k < count; k++, frame++) {
        if (v->Looping && frame == total) frame = 0;
        if (frame < 0 || frame >= total) {
            left[k] = right[k] = 0.0f;
            continue;
        }
        const uint8_t *p = data + (size_t)frame * v->Format.nBlockAlign;
        left[k] = DSoundMixer_ReadSample(v->Format, p, 0);
        if (stereo) right[k] = DSoundMixer_ReadSample(v->Format, p, 1);
    }
    r->Base = base;
    r->Count = count;
}

// The sum over m < n of (value[m] + a delta[m]) s[Dir m]: the taps on one
// side of the cursor. Four running sums, so that the additions need not wait
// on each other.
template <int Dir>
inline float DotLerp(const float *value, const float *delta, float a, const float *s, int n) {
    float sum[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    int m = 0;
    for (; m + 4 <= n; m += 4)
        for (int j = 0; j < 4; j++)
            sum[j] += (value[m + j] + a * delta[m + j]) * s[Dir * (m + j)];
    for (; m < n; m++)
        sum[0] += (value[m] + a * delta[m]) * s[Dir * m];
    return (sum[0] + sum[1]) + (sum[2] + sum[3]);
}

// The kernel at a distance x (in source frames) from the master table.
float MasterAt(const KERNEL_TABLE &k, double x) {
    if (x >= ZEROS) return 0.0f;
    double n = x * PHASES;
    uint32_t whole = (uint32_t)n;
    int i = TableIndex(whole);
    return k.Value[i] + (float)(n - whole) * k.Delta[i];
}

// The kernel widened for a buffer that plays above the mixer's rate, laid out
// as the master table: [p][m] holds scale h(scale (m + p / PHASES)), where
// scale is the mixer's rate over the buffer's. The few last frequencies keep
// theirs; a new one is made from the master table by interpolation.
struct WIDE_KERNEL {
    uint32_t Frequency;
    int Side; // taps on each side of the cursor
    uint64_t Used;
    std::vector<float> Value, Delta;
};

const WIDE_KERNEL &WideKernel(uint32_t frequency, float scale) {
    constexpr int KEPT = 4;
    // Never freed, as the scratch planes.
    static WIDE_KERNEL *kept = new WIDE_KERNEL[KEPT]();
    static uint64_t clock = 0;
    clock++;
    WIDE_KERNEL *oldest = &kept[0];
    for (int i = 0; i < KEPT; i++) {
        if (kept[i].Frequency == frequency) {
            kept[i].Used = clock;
            return kept[i];
        }
        if (kept[i].Used < oldest->Used) oldest = &kept[i];
    }
    const KERNEL_TABLE &k = Kernel();
    WIDE_KERNEL &w = *oldest;
    w.Frequency = frequency;
    w.Used = clock;
    w.Side = (int)std::ceil(ZEROS / scale);
    int stride = w.Side + 1;
    w.Value.assign((size_t)PHASES * stride, 0.0f);
    w.Delta.assign((size_t)PHASES * stride, 0.0f);
    for (int p = 0; p < PHASES; p++)
        for (int m = 0; m < stride; m++) {
            float here = scale * MasterAt(k, scale * (m + (double)p / PHASES));
            float next = scale * MasterAt(k, scale * (m + (double)(p + 1) / PHASES));
            w.Value[(size_t)p * stride + m] = here;
            w.Delta[(size_t)p * stride + m] = next - here;
        }
    return w;
}

// One output frame from the planes around sl (the source frame under the
// cursor) at the fraction frac past it; the right channel only for stereo.
// Every tap on one side of the cursor has the same phase, so each side reads
// its weights from one run of the table.
template <bool Stereo>
void Convolve(const DSOUND_RESAMPLER *r, const float *sl, uint32_t frac, float *left, float *right) {
    const float *sr = sl + r->Capacity;
    const int stride = r->Side + 1;
    // Taps at and before the cursor: distances f, f + 1, ..., with f times
    // PHASES in 32.32 fixed point.
    uint64_t before = (uint64_t)frac * PHASES;
    int at = (int)(before >> 32) * stride;
    float a = (float)(uint32_t)before * (1.0f / 4294967296.0f);
    float accL = DotLerp<-1>(r->Value + at, r->Delta + at, a, sl, r->Side);
    float accR = Stereo ? DotLerp<-1>(r->Value + at, r->Delta + at, a, sr, r->Side) : 0.0f;
    // Taps after it: distances 1 - f, 2 - f, ...; when f is 0 the first of
    // them lies at distance 1, the second entry of phase 0.
    uint64_t after = ((uint64_t)PHASES << 32) - before;
    int phase = (int)(after >> 32), skip = phase >> LOG2_PHASES;
    at = (phase & (PHASES - 1)) * stride + skip;
    a = (float)(uint32_t)after * (1.0f / 4294967296.0f);
    accL += DotLerp<1>(r->Value + at, r->Delta + at, a, sl + 1, r->Side - skip);
    if (Stereo) accR += DotLerp<1>(r->Value + at, r->Delta + at, a, sr + 1, r->Side - skip);
    *left = accL;
    if (Stereo) *right = accR;
}

} // namespace

void DSoundResample_Begin(DSOUND_RESAMPLER *r, const DSOUND_VOICE *voice, uint64_t step, int frames) {
    r->Voice = voice;
    r->Position = voice->Position;
    r->Step = step;
    r->Direct = step == (uint64_t)1 << 32 && (uint32_t)voice->Position == 0;
    r->Scale =
        voice->Frequency > (uint32_t)DSOUND_MIXER_RATE ? (float)DSOUND_MIXER_RATE / voice->Frequency : 1.0f;
    r->Half = (int)std::ceil(ZEROS / r->Scale) + 1;
    r->Base = 0;
    r->Count = 0;
    r->Capacity = CHUNK + 2 * r->Half + 2;
    // The last source frame that the kernel reads in this mix.
    r->Last = (int64_t)((voice->Position + (uint64_t)(frames > 0 ? frames - 1 : 0) * step) >> 32) + r->Half;
    std::vector<float> &scratch = Scratch();
    if (scratch.size() < 2 * (size_t)r->Capacity) scratch.resize(2 * (size_t)r->Capacity);
    r->Planes = scratch.data();
    if (r->Direct) return;
    if (r->Scale == 1.0f) {
        const KERNEL_TABLE &k = Kernel();
        r->Value = k.Value;
        r->Delta = k.Delta;
        r->Side = ZEROS;
    } else {
        const WIDE_KERNEL &w = WideKernel(voice->Frequency, r->Scale);
        r->Value = w.Value.data();
        r->Delta = w.Delta.data();
        r->Side = w.Side;
    }
}

void DSoundResample_Next(DSOUND_RESAMPLER *r, float *left, float *right) {
    const DSOUND_VOICE *v = r->Voice;
    int64_t index = (int64_t)(r->Position >> 32);
    uint32_t frac = (uint32_t)r->Position;
    r->Position += r->Step;
    if (r->Direct) {
        uint64_t frame = (uint64_t)index % v->Frames;
        const uint8_t *p = v->Data->data() + (size_t)frame * v->Format.nBlockAlign;
        *left = DSoundMixer_ReadSample(v->Format, p, 0);
        *right = v->Format.nChannels >= 2 ? DSoundMixer_ReadSample(v->Format, p, 1) : *left;
        return;
    }
    if (index - r->Half < r->Base || index + r->Half >= r->Base + r->Count) Refill(r, index - r->Half);
    const float *sl = r->Planes + (index - r->Base);
    if (v->Format.nChannels >= 2) {
        Convolve<true>(r, sl, frac, left, right);
    } else {
        Convolve<false>(r, sl, frac, left, right);
        *right = *left;
    }
}
