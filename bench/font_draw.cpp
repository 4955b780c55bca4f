// Text drawing: 10,000 characters a frame of cached Japanese and ASCII text
// into an 800x600 back screen, then the flip, through InitializeLibrary on
// Direct3D 11 (DERAV_PLATFORM_NO_VSYNC=1) with DrawStringWithFont; beside
// SDL2_ttf drawing the same strings with the same face and size through
// SDL2's renderer (OpenGL driver) from glyph textures it made once, in the
// same run. "chars_per_ms" is the counter to compare; each loop waits for its
// last frame to be drawn before the clock stops.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <SDL.h>
#include <SDL_ttf.h>
#include <benchmark/benchmark.h>
#include <fontconfig/fontconfig.h>

#include "DeRav.h"
#include "sdl_gl_peer.h"

namespace {

const int WIDTH = 800, HEIGHT = 600, CHARS = 10000, SIZE = 16;

// The game's kind of text: scores, loading, ranking lines, dialogs.
const char16_t *const LINES[] = {
    u"スコア 00012345  ハイスコア 00987654", u"読み込み中... Now Loading",
    u"ひかりのパズル ステージ 3 クリア!",    u"ランキング 1位 ABC 00123456 2026/12/14",
    u"シャッフルしますか? はい / いいえ",    u"Time 01:23.45  Combo x12  Bonus +500",
    u"宝石を三つ以上そろえると消えます。",   u"ルーレット スタート! 残り 3 回",
};

struct PLACED {
    const char16_t *Text;
    int X, Y;
};

// Lines spread over the screen until they hold CHARS characters.
std::vector<PLACED> Layout() {
    std::vector<PLACED> placed;
    int chars = 0, i = 0;
    while (chars < CHARS) {
        const char16_t *text = LINES[i % (sizeof LINES / sizeof LINES[0])];
        int n = 0;
        while (text[n])
            ++n;
        if (chars + n > CHARS) break;
        placed.push_back({text, (i * 53) % 360, (i * 19) % (HEIGHT - 24)});
        chars += n;
        ++i;
    }
    return placed;
}

int CountChars(const std::vector<PLACED> &placed) {
    int n = 0;
    for (const PLACED &p : placed)
        for (const char16_t *t = p.Text; *t; ++t)
            ++n;
    return n;
}

void Report(benchmark::State &state, int64_t frames, int chars) {
    state.counters["fps"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
    state.counters["chars_per_ms"] =
        benchmark::Counter(static_cast<double>(frames) * chars / 1000.0, benchmark::Counter::kIsRate);
}

void EngineText(benchmark::State &state, int fontType) {
    setenv("DERAV_PLATFORM_NO_VSYNC", "1", 1);
    SetLogFileOutput(std::getenv("DERAV_BENCH_LOG") ? 1 : 0);
    ChangeWindowMode(1);
    SetMainWindowText(u"DeRav text benchmark");
    SetScreenMode(WIDTH, HEIGHT, 32, 60);
    if (InitializeLibrary() != 0 || GetShaderModelVersion() < 400) {
        state.SkipWithError("the engine did not start on Direct3D 11");
        return;
    }
    SetDrawScreen(DX_SCREEN_BACK);
    const int font = CreateFontToHandle(u"ＭＳ ゴシック", SIZE, 6, fontType, -1, -1, 0, -1);
    const std::vector<PLACED> placed = Layout();
    const unsigned white = GetColor(255, 255, 255), edge = GetColor(0, 0, 160);
    auto frame = [&] {
        ClearDrawScreen(nullptr);
        for (const PLACED &p : placed)
            DrawStringWithFont(p.X, p.Y, p.Text, white, font, edge, 0);
        FlipScreen();
        ProcessWindowMessages();
    };
    frame(); // fills the cache
    int64_t frames = 0;
    for (auto _ : state) {
        frame();
        // Reading a pixel back waits for everything queued before it.
        if (++frames == static_cast<int64_t>(state.max_iterations)) benchmark::DoNotOptimize(GetPixel(0, 0));
    }
    Report(state, frames, CountChars(placed));
    EndLibrary();
}

// Grey-level antialiasing like SDL2_ttf's blended glyphs; DERAV_BENCH_FONT_TYPE
// picks another type (19: the game's, 4 x 4 supersampled with an edge).
void BM_EngineText(benchmark::State &state) {
    const char *type = std::getenv("DERAV_BENCH_FONT_TYPE");
    EngineText(state, type ? std::atoi(type) : FONTTYPE_ANTIALIAS);
}

// The file of the face the engine's "ＭＳ ゴシック" stands for.
std::string GothicFile() {
    std::string file;
    if (!FcInit()) return file;
    FcPattern *pattern = FcNameParse(reinterpret_cast<const FcChar8 *>("IPAGothic"));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    FcPattern *match = FcFontMatch(nullptr, pattern, &result);
    FcChar8 *path = nullptr;
    if (match && FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch)
        file = reinterpret_cast<char *>(path);
    if (match) FcPatternDestroy(match);
    FcPatternDestroy(pattern);
    return file;
}

void BM_SDLTtfText(benchmark::State &state) {
    if (SdlGlPeer_RunInOwnProcess(state, "BM_SDLTtfText")) {
        if (state.counters.count("fps"))
            state.counters["chars_per_ms"] = state.counters["fps"].value * CountChars(Layout()) / 1000.0;
        return;
    }
    SDL_GL_PEER peer;
    if (!SdlGlPeer_Open(state, "sdl text", WIDTH, HEIGHT, &peer)) return;
    SDL_Renderer *renderer = peer.Renderer;
    const std::string file = GothicFile();
    TTF_Font *font = TTF_Init() == 0 ? TTF_OpenFont(file.c_str(), SIZE) : nullptr;
    if (!font) {
        state.SkipWithError("SDL2_ttf with the Gothic face is not available");
        SdlGlPeer_Close(&peer);
        return;
    }
    // One white texture per character, made once: the cached glyphs.
    struct GLYPH {
        SDL_Texture *Texture = nullptr;
        int W = 0, H = 0, Advance = 0;
    };
    std::map<char16_t, GLYPH> glyphs;
    const std::vector<PLACED> placed = Layout();
    const SDL_Color white{255, 255, 255, 255};
    for (const PLACED &p : placed) {
        for (const char16_t *t = p.Text; *t; ++t) {
            if (glyphs.count(*t)) continue;
            GLYPH g;
            int minx, maxx, miny, maxy;
            TTF_GlyphMetrics32(font, *t, &minx, &maxx, &miny, &maxy, &g.Advance);
            if (SDL_Surface *s = TTF_RenderGlyph32_Blended(font, *t, white)) {
                g.Texture = SDL_CreateTextureFromSurface(renderer, s);
                g.W = s->w, g.H = s->h;
                SDL_FreeSurface(s);
                SDL_SetTextureBlendMode(g.Texture, SDL_BLENDMODE_BLEND);
            }
            glyphs[*t] = g;
        }
    }
    auto frame = [&] {
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
        for (const PLACED &p : placed) {
            int pen = p.X;
            for (const char16_t *t = p.Text; *t; ++t) {
                const GLYPH &g = glyphs[*t];
                if (g.Texture) {
                    SDL_Rect dst = {pen, p.Y, g.W, g.H};
                    SDL_RenderCopy(renderer, g.Texture, nullptr, &dst);
                }
                pen += g.Advance;
            }
        }
        SDL_RenderPresent(renderer);
    };
    const int64_t frames = SdlGlPeer_TimeFrames(state, renderer, frame);
    Report(state, frames, CountChars(placed));
    for (auto &entry : glyphs)
        if (entry.second.Texture) SDL_DestroyTexture(entry.second.Texture);
    TTF_CloseFont(font);
    TTF_Quit();
    SdlGlPeer_Close(&peer);
}

// A fixed number of frames: each run is one start-up and one shut-down of the
// engine, which a process does once.
BENCHMARK(BM_EngineText)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(60);
BENCHMARK(BM_SDLTtfText)->Unit(benchmark::kMillisecond)->Apply(SdlGlPeer_Timing)->Iterations(60);

} // namespace

BENCHMARK_MAIN();
