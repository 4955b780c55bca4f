// Device set-up and the format choice. The format and capability lines are
// narrow code-page-932 texts (the log turns them into UTF-16); the
// failures of the five formats every program needs are UTF-16, like the
// rest of the back end's log.
#include "d3d9/d3d9_setup.h"
#include "d3d9/d3d9_shader.h"

#include <cstdio>
#include <cstring>

#include "core/log.h"
#include "d3d9/d3d9.h"
#include "d3d9/d3d9_device.h"
#include "derav/core.h"
#include "graphics/graphics.h"
#include "image/memimg.h"
#include "win/winuser.h"
#include "window/window.h"

// Filled by Graphics_D3D9_Device_Setup with the device's capabilities, the back buffer and its
// format, the chosen Z-buffer and texture formats, and the back-buffer lock decision; the format
// checks below read BackBufferFormat from it, so that field must be set before any slot is chosen.
D3D9_DEVICE_INFO D3D9INFO;

namespace {

// 16bit カラーフォーマットは %s です
const char kFmt16[] = "16bit \203J\203\211\201[\203t\203H\201[\203}\203b\203g\202\315 %s \202\305\202\267";
// 32bit カラーフォーマットは %s です
const char kFmt32[] = "32bit \203J\203\211\201[\203t\203H\201[\203}\203b\203g\202\315 %s \202\305\202\267";
// アルファ付き 16bit カラーフォーマットは %s です
const char kFmt16Alpha[] = "\203A\203\213\203t\203@\225t\202\253 16bit "
                           "\203J\203\211\201[\203t\203H\201[\203}\203b\203g\202\315 %s \202\305\202\267";
// アルファ付き 32bit カラーフォーマットは %s です
const char kFmt32Alpha[] = "\203A\203\213\203t\203@\225t\202\253 32bit "
                           "\203J\203\211\201[\203t\203H\201[\203}\203b\203g\202\315 %s \202\305\202\267";
// アルファテスト用 16bit カラーフォーマットは %s です
const char kFmt16Test[] = "\203A\203\213\203t\203@\203e\203X\203g\227p 16bit "
                          "\203J\203\211\201[\203t\203H\201[\203}\203b\203g\202\315 %s \202\305\202\267";
// アルファテスト用 32bit カラーフォーマットは %s です
const char kFmt32Test[] = "\203A\203\213\203t\203@\203e\203X\203g\227p 32bit "
                          "\203J\203\211\201[\203t\203H\201[\203}\203b\203g\202\315 %s \202\305\202\267";
// ＤＸＴ１テクスチャフォーマットは%s
const char kDXT1[] =
    "\202c\202w\202s\202P\203e\203N\203X\203`\203\203\203t\203H\201[\203}\203b\203g\202\315%s";
// ＤＸＴ２テクスチャフォーマットは%s
const char kDXT2[] =
    "\202c\202w\202s\202Q\203e\203N\203X\203`\203\203\203t\203H\201[\203}\203b\203g\202\315%s";
// ＤＸＴ３テクスチャフォーマットは%s
const char kDXT3[] =
    "\202c\202w\202s\202R\203e\203N\203X\203`\203\203\203t\203H\201[\203}\203b\203g\202\315%s";
// ＤＸＴ４テクスチャフォーマットは%s
const char kDXT4[] =
    "\202c\202w\202s\202S\203e\203N\203X\203`\203\203\203t\203H\201[\203}\203b\203g\202\315%s";
// ＤＸＴ５テクスチャフォーマットは%s
const char kDXT5[] =
    "\202c\202w\202s\202T\203e\203N\203X\203`\203\203\203t\203H\201[\203}\203b\203g\202\315%s";
// 使えません
const char kDXTNo[] = "\216g\202\246\202\334\202\271\202\361";
// ABGR 整数 16 ビット型カラーフォーマットは %s です
const char kF22[] =
    "ABGR \220\256\220\224 16 \203r\203b\203g\214^\203J\203\211\201[\203t\203H\201[\203}\203b\203g\202\315 "
    "%s \202\305\202\267";
// ABGR 浮動小数点 16 ビット型カラーフォーマットは %s です
const char kF23[] =
    "ABGR \225\202\223\256\217\254\220\224\223_ 16 "
    "\203r\203b\203g\214^\203J\203\211\201[\203t\203H\201[\203}\203b\203g\202\315 %s \202\305\202\267";
// ABGR 浮動小数点 32 ビット型カラーフォーマットは %s です
const char kF24[] =
    "ABGR \225\202\223\256\217\254\220\224\223_ 32 "
    "\203r\203b\203g\214^\203J\203\211\201[\203t\203H\201[\203}\203b\203g\202\315 %s \202\305\202\267";
// １チャンネル整数 8 ビット型カラーフォーマットは %s です
const char kF25[] =
    "\202P\203`\203\203\203\223\203l\203\213\220\256\220\224 8 "
    "\203r\203b\203g\214^\203J\203\211\201[\203t\203H\201[\203}\203b\203g\202\315 %s \202\305\202\267";
// １チャンネル整数 16 ビット型カラーフォーマットは %s です
const char kF26[] =
    "\202P\203`\203\203\203\223\203l\203\213\220\256\220\224 16 "
    "\203r\203b\203g\214^\203J\203\211\201[\203t\203H\201[\203}\203b\203g\202\315 %s \202\305\202\267";
// １チャンネル浮動小数点 16 ビット型カラーフォーマットは %s です
const char kF27[] =
    "\202P\203`\203\203\203\223\203l\203\213\225\202\223\256\217\254\220\224\223_ 16 "
    "\203r\203b\203g\214^\203J\203\211\201[\203t\203H\201[\203}\203b\203g\202\315 %s \202\305\202\267";
// １チャンネル浮動小数点 32 ビット型カラーフォーマットは %s です
const char kF28[] =
    "\202P\203`\203\203\203\223\203l\203\213\225\202\223\256\217\254\220\224\223_ 32 "
    "\203r\203b\203g\214^\203J\203\211\201[\203t\203H\201[\203}\203b\203g\202\315 %s \202\305\202\267";
// ２チャンネル整数 8 ビット型カラーフォーマットは %s です
const char kF29[] =
    "\202Q\203`\203\203\203\223\203l\203\213\220\256\220\224 8 "
    "\203r\203b\203g\214^\203J\203\211\201[\203t\203H\201[\203}\203b\203g\202\315 %s \202\305\202\267";
// ２チャンネル整数 16 ビット型カラーフォーマットは %s です
const char kF30[] =
    "\202Q\203`\203\203\203\223\203l\203\213\220\256\220\224 16 "
    "\203r\203b\203g\214^\203J\203\211\201[\203t\203H\201[\203}\203b\203g\202\315 %s \202\305\202\267";
// ２チャンネル浮動小数点 16 ビット型カラーフォーマットは %s です
const char kF31[] =
    "\202Q\203`\203\203\203\223\203l\203\213\225\202\223\256\217\254\220\224\223_ 16 "
    "\203r\203b\203g\214^\203J\203\211\201[\203t\203H\201[\203}\203b\203g\202\315 %s \202\305\202\267";
// ２チャンネル浮動小数点 32 ビット型カラーフォーマットは %s です
const char kF32[] =
    "\202Q\203`\203\203\203\223\203l\203\213\225\202\223\256\217\254\220\224\223_ 32 "
    "\203r\203b\203g\214^\203J\203\211\201[\203t\203H\201[\203}\203b\203g\202\315 %s \202\305\202\267";
// 描画用 16bit カラーフォーマットは %s です
const char kF33[] =
    "\225`\211\346\227p 16bit \203J\203\211\201[\203t\203H\201[\203}\203b\203g\202\315 %s \202\305\202\267";
// 描画用 32bit カラーフォーマットは %s です
const char kF34[] =
    "\225`\211\346\227p 32bit \203J\203\211\201[\203t\203H\201[\203}\203b\203g\202\315 %s \202\305\202\267";
// 描画用アルファ付き 32bit カラーフォーマットは %s です
const char kF35[] = "\225`\211\346\227p\203A\203\213\203t\203@\225t\202\253 32bit "
                    "\203J\203\211\201[\203t\203H\201[\203}\203b\203g\202\315 %s \202\305\202\267";
// 描画用 ABGR 整数 16 ビット型カラーフォーマットは %s です
const char kF36[] =
    "\225`\211\346\227p ABGR \220\256\220\224 16 "
    "\203r\203b\203g\214^\203J\203\211\201[\203t\203H\201[\203}\203b\203g\202\315 %s \202\305\202\267";
// 描画用 ABGR 浮動小数点 16 ビット型カラーフォーマットは %s です
const char kF37[] =
    "\225`\211\346\227p ABGR \225\202\223\256\217\254\220\224\223_ 16 "
    "\203r\203b\203g\214^\203J\203\211\201[\203t\203H\201[\203}\203b\203g\202\315 %s \202\305\202\267";
// 描画用 ABGR 浮動小数点 32 ビット型カラーフォーマットは %s です
const char kF38[] =
    "\225`\211\346\227p ABGR \225\202\223\256\217\254\220\224\223_ 32 "
    "\203r\203b\203g\214^\203J\203\211\201[\203t\203H\201[\203}\203b\203g\202\315 %s \202\305\202\267";
// 描画用１チャンネル整数 8 ビット型カラーフォーマットは %s です
const char kF39[] =
    "\225`\211\346\227p\202P\203`\203\203\203\223\203l\203\213\220\256\220\224 8 "
    "\203r\203b\203g\214^\203J\203\211\201[\203t\203H\201[\203}\203b\203g\202\315 %s \202\305\202\267";
// 描画用１チャンネル整数 16 ビット型カラーフォーマットは %s です
const char kF40[] =
    "\225`\211\346\227p\202P\203`\203\203\203\223\203l\203\213\220\256\220\224 16 "
    "\203r\203b\203g\214^\203J\203\211\201[\203t\203H\201[\203}\203b\203g\202\315 %s \202\305\202\267";
// 描画用１チャンネル浮動小数点 16 ビット型カラーフォーマットは %s です
const char kF41[] =
    "\225`\211\346\227p\202P\203`\203\203\203\223\203l\203\213\225\202\223\256\217\254\220\224\223_ 16 "
    "\203r\203b\203g\214^\203J\203\211\201[\203t\203H\201[\203}\203b\203g\202\315 %s \202\305\202\267";
// 描画用１チャンネル浮動小数点 32 ビット型カラーフォーマットは %s です
const char kF42[] =
    "\225`\211\346\227p\202P\203`\203\203\203\223\203l\203\213\225\202\223\256\217\254\220\224\223_ 32 "
    "\203r\203b\203g\214^\203J\203\211\201[\203t\203H\201[\203}\203b\203g\202\315 %s \202\305\202\267";
// 描画用２チャンネル整数 8 ビット型カラーフォーマットは %s です
const char kF43[] =
    "\225`\211\346\227p\202Q\203`\203\203\203\223\203l\203\213\220\256\220\224 8 "
    "\203r\203b\203g\214^\203J\203\211\201[\203t\203H\201[\203}\203b\203g\202\315 %s \202\305\202\267";
// 描画用２チャンネル整数 16 ビット型カラーフォーマットは %s です
const char kF44[] =
    "\225`\211\346\227p\202Q\203`\203\203\203\223\203l\203\213\220\256\220\224 16 "
    "\203r\203b\203g\214^\203J\203\211\201[\203t\203H\201[\203}\203b\203g\202\315 %s \202\305\202\267";
// 描画用２チャンネル浮動小数点 16 ビット型カラーフォーマットは %s です
const char kF45[] =
    "\225`\211\346\227p\202Q\203`\203\203\203\223\203l\203\213\225\202\223\256\217\254\220\224\223_ 16 "
    "\203r\203b\203g\214^\203J\203\211\201[\203t\203H\201[\203}\203b\203g\202\315 %s \202\305\202\267";
// 描画用２チャンネル浮動小数点 32 ビット型カラーフォーマットは %s です
const char kF46[] =
    "\225`\211\346\227p\202Q\203`\203\203\203\223\203l\203\213\225\202\223\256\217\254\220\224\223_ 32 "
    "\203r\203b\203g\214^\203J\203\211\201[\203t\203H\201[\203}\203b\203g\202\315 %s \202\305\202\267";
// 16bit Zバッファフォーマットは %s です
const char kZ16[] = "16bit Z\203o\203b\203t\203@\203t\203H\201[\203}\203b\203g\202\315 %s \202\305\202\267";
// 24bit Zバッファフォーマットは %s です
const char kZ24[] = "24bit Z\203o\203b\203t\203@\203t\203H\201[\203}\203b\203g\202\315 %s \202\305\202\267";
// 32bit Zバッファフォーマットは %s です
const char kZ32[] = "32bit Z\203o\203b\203t\203@\203t\203H\201[\203}\203b\203g\202\315 %s \202\305\202\267";
// 画面のフォーマットは %s です
const char kScreen[] = "\211\346\226\312\202\314\203t\203H\201[\203}\203b\203g\202\315 %s \202\305\202\267";
// 一度に描画できるプリミティブの最大数:%d
const char kMaxPrim[] = "\210\352\223x\202\311\225`\211\346\202\305\202\253\202\351\203v\203\212\203~"
                        "\203e\203B\203u\202\314\215\305\221\345\220\224:%d";
// 対応している最大頂点インデックス:%d
const char kMaxIndex[] = "\221\316\211\236\202\265\202\304\202\242\202\351\215\305\221\345\222\270\223_"
                         "\203C\203\223\203f\203b\203N\203X:%d";
// 同時にレンダリングできるバッファの数:%d
const char kTargets[] =
    "\223\257\216\236\202\311\203\214\203\223\203_"
    "\203\212\203\223\203O\202\305\202\253\202\351\203o\203b\203t\203@\202\314\220\224:%d";
// 最大テクスチャサイズ　幅:%d 高さ:%d
const char kTexSize[] =
    "\215\305\221\345\203e\203N\203X\203`\203\203\203T\203C\203Y\201@\225\235:%d \215\202\202\263:%d";
// テクスチャステージテンポラリレジスタ：%s
const char kTemp[] = "\203e\203N\203X\203`\203\203\203X\203e\201[\203W\203e\203\223\203|"
                     "\203\211\203\212\203\214\203W\203X\203^\201F%s";
// 使用可
const char kUsable[] = "\216g\227p\211\302";
// 使用不可
const char kUnusable[] = "\216g\227p\225s\211\302";
// 減算合成のハードウェア対応：%s
const char kSubtract[] =
    "\214\270\216Z\215\207\220\254\202\314\203n\201[\203h\203E\203F\203A\221\316\211\236\201F%s";
// ネイティブ
const char kNative[] = "\203l\203C\203e\203B\203u";
// エミュレート
const char kEmulated[] = "\203G\203~\203\205\203\214\201[\203g";
// ハードウェア頂点シェーダーバージョンコード：%x
const char kHwVS[] = "\203n\201[\203h\203E\203F\203A\222\270\223_\203V\203F\201[\203_\201[\203o\201["
                     "\203W\203\207\203\223\203R\201[\203h\201F%x";
// エミュレーション頂点シェーダーバージョンコード：エミュレーション無し
const char kEmuVSNone[] = "\203G\203~\203\205\203\214\201[\203V\203\207\203\223\222\270\223_\203V\203F\201["
                          "\203_\201[\203o\201[\203W\203\207\203\223\203R\201[\203h\201F\203G\203~"
                          "\203\205\203\214\201[\203V\203\207\203\223\226\263\202\265";
// エミュレーション頂点シェーダーバージョンコード：%x
const char kEmuVS[] = "\203G\203~\203\205\203\214\201[\203V\203\207\203\223\222\270\223_\203V\203F\201[\203_"
                      "\201[\203o\201[\203W\203\207\203\223\203R\201[\203h\201F%x";
// ピクセルシェーダーバージョンコード：%x
const char kPS[] =
    "\203s\203N\203Z\203\213\203V\203F\201[\203_\201[\203o\201[\203W\203\207\203\223\203R\201[\203h\201F%x";

// One format to try for a slot, with the name its log line prints when it is chosen.
struct CANDIDATE {
    D3DFORMAT Format;
    const char *Name;
};

// Builds a candidate whose name matches its format, e.g. CAND(R5G6B5) gives {D3DFMT_R5G6B5,
// "D3DFMT_R5G6B5"}; entries that must log a different name are written out by hand.
#define CAND(f)                                                                                              \
    { D3DFMT_##f, "D3DFMT_" #f }

// How one TextureFormat slot is filled: Slot is the table index, RenderTarget asks for
// render-target usage in the check, Success takes the chosen name through %s, and Candidates are
// tried in order; entries left out of the four are zero, so a null Name ends the search.
struct SLOT_RULE {
    int Slot;
    bool RenderTarget;
    const char *Success; // code page 932
    const char16_t *Failure;
    CANDIDATE Candidates[4];
};

// The slots after the compressed ones, in the order they are filled.
const SLOT_RULE LATER_SLOTS[] = {
    {22,
     false,
     kF22,
     u"使用できるABGR整数16ビット型カラーフォーマットがありませんでした\n",
     {CAND(A16B16G16R16)}},
    {23,
     false,
     kF23,
     u"使用できるABGR浮動小数点16ビット型カラーフォーマットがありませんでした\n",
     {CAND(A16B16G16R16F)}},
    {24,
     false,
     kF24,
     u"使用できるABGR浮動小数点32ビット型カラーフォーマットがありませんでした\n",
     {CAND(A32B32G32R32F), CAND(A16B16G16R16F)}},
    {25,
     false,
     kF25,
     u"使用できる１チャンネル整数8ビット型カラーフォーマットがありませんでした\n",
     {CAND(A8R8G8B8)}},
    {26,
     false,
     kF26,
     u"使用できる１チャンネル整数16ビット型カラーフォーマットがありませんでした\n",
     {CAND(G16R16), CAND(A16B16G16R16)}},
    {27,
     false,
     kF27,
     u"使用できる１チャンネル浮動小数点16ビット型カラーフォーマットがありませんでした\n",
     {CAND(R16F), CAND(G16R16F), CAND(A16B16G16R16F), CAND(A32B32G32R32F)}},
    {28,
     false,
     kF28,
     u"使用できる１チャンネル浮動小数点32ビット型カラーフォーマットがありませんでした\n",
     {CAND(R32F), CAND(G32R32F), CAND(A32B32G32R32F), CAND(A16B16G16R16F)}},
    {29,
     false,
     kF29,
     u"使用できる２チャンネル整数8ビット型カラーフォーマットがありませんでした\n",
     {{D3DFMT_A8R8G8B8, "D3DFMT_A8B8G8R8"}}},
    {30,
     false,
     kF30,
     u"使用できる２チャンネル整数16ビット型カラーフォーマットがありませんでした\n",
     {CAND(G16R16), CAND(A16B16G16R16)}},
    {31,
     false,
     kF31,
     u"使用できる２チャンネル浮動小数点16ビット型カラーフォーマットがありませんでした\n",
     {CAND(G16R16F), CAND(A16B16G16R16F), CAND(A32B32G32R32F)}},
    {32,
     false,
     kF32,
     u"使用できる２チャンネル浮動小数点32ビット型カラーフォーマットがありませんでした\n",
     {CAND(G32R32F), CAND(A32B32G32R32F), CAND(A16B16G16R16F)}},
    {33,
     true,
     kF33,
     u"使用できる描画用 16bit カラーフォーマットがありませんでした\n",
     {}}, // by the back buffer
    {34,
     true,
     kF34,
     u"使用できる描画用 32bit カラーフォーマットがありませんでした\n",
     {CAND(X8R8G8B8), CAND(R5G6B5), {D3DFMT_X1R5G5B5, "D3DFMT_R5G5B5"}}},
    {35,
     true,
     kF35,
     u"使用できる描画用アルファ付き 32bit カラーフォーマットがありませんでした\n",
     {CAND(A8R8G8B8), CAND(A4R4G4B4)}},
    {36,
     true,
     kF36,
     u"使用できる描画用ABGR整数16ビット型カラーフォーマットがありませんでした\n",
     {CAND(A16B16G16R16)}},
    {37,
     true,
     kF37,
     u"使用できる描画用ABGR浮動小数点16ビット型カラーフォーマットがありませんでした\n",
     {CAND(A16B16G16R16F)}},
    {38,
     true,
     kF38,
     u"使用できる描画用ABGR浮動小数点32ビット型カラーフォーマットがありませんでした\n",
     {CAND(A32B32G32R32F), CAND(A16B16G16R16F)}},
    {39,
     true,
     kF39,
     u"使用できる描画用１チャンネル整数8ビット型カラーフォーマットがありませんでした\n",
     {CAND(L8), CAND(A8L8), CAND(A8R8G8B8)}},
    {40,
     true,
     kF40,
     u"使用できる描画用１チャンネル整数16ビット型カラーフォーマットがありませんでした\n",
     {CAND(L16), CAND(G16R16), CAND(A16B16G16R16)}},
    {41,
     true,
     kF41,
     u"使用できる描画用１チャンネル浮動小数点16ビット型カラーフォーマットがありませんでした\n",
     {CAND(R16F), CAND(G16R16F), CAND(A16B16G16R16F), CAND(A32B32G32R32F)}},
    {42,
     true,
     kF42,
     u"使用できる描画用１チャンネル浮動小数点32ビット型カラーフォーマットがありませんでした\n",
     {CAND(R32F), CAND(G32R32F), CAND(A32B32G32R32F), CAND(A16B16G16R16F)}},
    {43,
     true,
     kF43,
     u"使用できる描画用２チャンネル整数8ビット型カラーフォーマットがありませんでした\n",
     {CAND(A8L8), {D3DFMT_A8R8G8B8, "D3DFMT_A8B8G8R8"}}},
    {44,
     true,
     kF44,
     u"使用できる描画用２チャンネル整数16ビット型カラーフォーマットがありませんでした\n",
     {CAND(G16R16), CAND(A16B16G16R16)}},
    {45,
     true,
     kF45,
     u"使用できる描画用２チャンネル浮動小数点16ビット型カラーフォーマットがありませんでした\n",
     {CAND(G16R16F), CAND(A16B16G16R16F), CAND(A32B32G32R32F)}},
    {46,
     true,
     kF46,
     u"使用できる描画用２チャンネル浮動小数点32ビット型カラーフォーマットがありませんでした\n",
     {CAND(G32R32F), CAND(A32B32G32R32F), CAND(A16B16G16R16F)}},
};

// Slots 6 and 8 to 11; if any finds no usable format, set-up fails. Element 0 (slot 6) is chosen
// on its own first, because slot 7 may copy it.
const SLOT_RULE REQUIRED_SLOTS[] = {
    {6,
     false,
     kFmt16,
     u"使用できる 16bit カラーフォーマットが見つかりませんでした\n",
     {CAND(R5G6B5), CAND(X1R5G5B5)}},
    {8,
     false,
     kFmt16Alpha,
     u"使用できるアルファ付き 16bit カラーフォーマットが見つかりませんでした\n",
     {CAND(A4R4G4B4), CAND(A8R8G8B8)}},
    {9,
     false,
     kFmt32Alpha,
     u"使用できるアルファ付き 32bit カラーフォーマットが見つかりませんでした\n",
     {CAND(A8R8G8B8), CAND(A4R4G4B4)}},
    {10,
     false,
     kFmt16Test,
     u"使用できるアルファテスト用 16bit カラーフォーマットが見つかりませんでした\n",
     {CAND(A1R5G5B5), CAND(A8R8G8B8), CAND(A4R4G4B4)}},
    {11,
     false,
     kFmt32Test,
     u"使用できるアルファテスト用 32bit カラーフォーマットが見つかりませんでした\n",
     {CAND(A8R8G8B8), CAND(A1R5G5B5), CAND(A4R4G4B4)}},
};

// The adapter every check uses: the configured index when UseAdapter is set, else adapter 0.
UINT Adapter(void) {
    return D3D9DEV.UseAdapter ? (UINT)D3D9DEV.AdapterIndex : 0;
}

// A format counts as usable when the HAL device on the back buffer's format accepts it as a
// texture, with render-target usage when asked; any result other than D3D_OK is treated as
// unusable.
bool Usable(D3DFORMAT format, bool renderTarget) {
    return Direct3D9_CheckDeviceFormat(Adapter(), D3DDEVTYPE_HAL, D3D9INFO.BackBufferFormat,
                                       renderTarget ? D3DUSAGE_RENDERTARGET : 0, D3DRTYPE_TEXTURE,
                                       format) == D3D_OK;
}

// The first usable candidate into the slot, with its line; false when none is.
bool ChooseSlot(const SLOT_RULE &rule, const CANDIDATE *candidates, int count) {
    // The loop stops at count or at the first empty entry, whichever comes first; an empty list,
    // as for slot 33's own rule, goes straight to the failure path.
    for (int i = 0; i < count && candidates[i].Name; i++) {
        if (Usable(candidates[i].Format, rule.RenderTarget)) {
            D3D9INFO.TextureFormat[rule.Slot] = candidates[i].Format;
            Log_PrintfShiftJIS(rule.Success, candidates[i].Name);
            return true;
        }
    }
    // A slot with no usable candidate is left unknown and its UTF-16 failure line is logged;
    // callers decide whether that ends set-up.
    D3D9INFO.TextureFormat[rule.Slot] = D3DFMT_UNKNOWN;
    Log_WriteUTF16(rule.Failure);
    return false;
}

// Checks the depth format against the back buffer's format used as both the adapter and the
// render-target format.
bool DepthUsable(D3DFORMAT format) {
    return Direct3D9_CheckDepthFormat(Adapter(), D3DDEVTYPE_HAL, D3D9INFO.BackBufferFormat,
                                      D3D9INFO.BackBufferFormat, format) == 0;
}

// Any format other than D32 or D24X8 is named D16, D3DFMT_UNKNOWN included, which is why the
// 32-bit line never passes an unknown format here.
const char *DepthName(D3DFORMAT f) {
    return f == D3DFMT_D32 ? "D3DFMT_D32" : f == D3DFMT_D24X8 ? "D3DFMT_D24X8" : "D3DFMT_D16";
}

// Only X8R8G8B8 and A8R8G8B8 count as 4 bytes; every other back buffer format is taken as 2, e.g.
// a 128-pixel row of R5G6B5 is 256 bytes.
int BytesPerPixel(D3DFORMAT f) {
    return f == D3DFMT_X8R8G8B8 || f == D3DFMT_A8R8G8B8 ? 4 : 2;
}

// Times reading a square of the back buffer by a direct lock and through a
// render-target copy; the last of three passes counts.
void BackBufferLockTest(void) {
    // Cleared first so that every early return leaves the direct lock unused.
    D3D9INFO.BackBufferLock = 0;
    // With multisampling on, the lock is refused outright and nothing is timed.
    if (D3D9DEV.MultiSampleCount != 0) {
        Log_WriteUTF16(u"フルシーンアンチエイリアスを使用する場合はバックバッファはロックできません\n");
        return;
    }
    // Halves from 256 until the square fits the screen, e.g. 200×150 gives 128; a screen under 2
    // pixels on a side stops at 1.
    int size = 256;
    while (size > 1 && (size > GRAPHICS.ScreenWidth || size > GRAPHICS.ScreenHeight))
        size /= 2;
    const D3DFORMAT format = D3D9INFO.BackBufferFormat;
    const int rowBytes = size * BytesPerPixel(format);
    // Only the values of the third pass survive, since each pass resets both to -1; a method that
    // fails on that pass leaves -1.
    int64_t direct = -1, copy = -1;
    for (int pass = 0; pass < 3; pass++) {
        direct = copy = -1;
        IDirect3DSurface9 *dest = nullptr, *target = nullptr, *memory = nullptr;
        D3DLOCKED_RECT destLock, lock;
        // A system-memory surface, locked for the whole pass, is the destination of both methods,
        // so each timing covers the same row copies.
        if (Direct3DDevice9_CreateOffscreenPlainSurface(size, size, format, D3DPOOL_SYSTEMMEM, &dest,
                                                        nullptr) == D3D_OK &&
            Direct3DSurface9_LockRect(dest, &destLock, nullptr, 0) == D3D_OK) {
            // The test square sits at the back buffer's top-left corner.
            const RECT square = {0, 0, size, size};
            uint64_t start = GetMicrosecondCount();
            // The direct method locks the back buffer read-only; it is skipped when there is no
            // back buffer surface.
            if (D3D9INFO.BackBufferSurface &&
                Direct3DSurface9_LockRect(D3D9INFO.BackBufferSurface, &lock, &square, D3DLOCK_READONLY) ==
                    D3D_OK) {
                // Rows are copied one by one because the two surfaces' pitches may differ from
                // each other and from rowBytes.
                for (int y = 0; y < size; y++)
                    std::memcpy(static_cast<uint8_t *>(destLock.pBits) + y * destLock.Pitch,
                                static_cast<uint8_t *>(lock.pBits) + y * lock.Pitch, (size_t)rowBytes);
                Direct3DSurface9_UnlockRect(D3D9INFO.BackBufferSurface);
                direct = (int64_t)(GetMicrosecondCount() - start);
            }
            // The copy timing also covers creating the render target and the system-memory
            // surface, since the clock starts before them on every pass.
            start = GetMicrosecondCount();
            // Each step runs only if the one before returned D3D_OK; a failure anywhere leaves
            // copy at -1 for this pass.
            if (D3D9DEV.Device->CreateRenderTarget(size, size, format, D3DMULTISAMPLE_NONE, 0, FALSE, &target,
                                                   nullptr) == D3D_OK &&
                Direct3DDevice9_CreateOffscreenPlainSurface(size, size, format, D3DPOOL_SYSTEMMEM, &memory,
                                                            nullptr) == D3D_OK &&
                Direct3DDevice9_StretchRect(D3D9INFO.BackBufferSurface, &square, target, &square,
                                            D3DTEXF_NONE) == D3D_OK &&
                Direct3DDevice9_GetRenderTargetData(target, memory) == D3D_OK &&
                Direct3DSurface9_LockRect(memory, &lock, nullptr, D3DLOCK_READONLY) == D3D_OK) {
                for (int y = 0; y < size; y++)
                    std::memcpy(static_cast<uint8_t *>(destLock.pBits) + y * destLock.Pitch,
                                static_cast<uint8_t *>(lock.pBits) + y * lock.Pitch, (size_t)rowBytes);
                Direct3DSurface9_UnlockRect(memory);
                copy = (int64_t)(GetMicrosecondCount() - start);
            }
            Direct3DSurface9_UnlockRect(dest);
        }
        // Whatever part of the chain was created is released before the next pass, in reverse
        // order of creation.
        if (memory) memory->Release();
        if (target) target->Release();
        if (dest) dest->Release();
    }
    // Both methods must have worked on the last pass for any decision to be made; otherwise the
    // lock stays off.
    if (direct < 0 || copy < 0) {
        Log_WriteUTF16(u"バックバッファはロックできません\n");
        return;
    }
    // The two times are logged as truncated 32-bit values.
    Log_PrintfUTF16(
        u"バックバッファロック転送の時間:%dnsec  一時的な描画可能バッファを使用した転送の時間:%dnsec",
        (int)(uint32_t)direct, (int)(uint32_t)copy);
    // The direct lock wins only when strictly faster; a tie keeps the render-target copy.
    if (direct < copy) {
        D3D9INFO.BackBufferLock = 1;
        Log_WriteUTF16(u"バックバッファロックを使用します\n");
    } else {
        Log_WriteUTF16(u"バックバッファロックを使用しません\n");
    }
}

// Tries device creation up to four times, keeping each change for the next try: as configured,
// then with 32-bit screen colour and memory-image default format 1, then also at 800×600, then at
// 1024×768. A result of -2 stops the retries at once.
int CreateWithFallbacks(void) {
    int r = Direct3D9_CreateDevice();
    if (r == 0 || r == -2) return r;
    GRAPHICS.ScreenColorBits = 32;
    MemImg_SetDefaultFormat(1);
    r = Direct3D9_CreateDevice();
    if (r == 0 || r == -2) return r;
    Graphics_Screen_SetSizeValues(800, 600);
    r = Direct3D9_CreateDevice();
    if (r == 0 || r == -2) return r;
    Graphics_Screen_SetSizeValues(1024, 768);
    r = Direct3D9_CreateDevice();
    // Returns 0 on success, -2 as received, and any other failure as -1.
    return r == -2 ? -2 : r == 0 ? 0 : -1;
}

} // namespace

// Forwards to the shader module's check of the valid shader version.
int Graphics_D3D9_GetShaderModelVersion(void) {
    return Graphics_D3D9_GetValidShaderVersion();
}

// The pointer is nulled after release, so a second call does nothing.
void Graphics_D3D9_Device_ReleaseSetupObjects(void) {
    if (D3D9INFO.BackBufferSurface) D3D9INFO.BackBufferSurface->Release();
    D3D9INFO.BackBufferSurface = nullptr;
}

// Rebuilds the device and everything read from it. Returns -1 when Direct3D 9 is not valid or a
// required format is missing, CreateWithFallbacks' code when no device is created, and 0 after the
// lock test.
int Graphics_D3D9_Device_Setup(void) {
    if (!Direct3D9_IsValid()) return -1;
    // The back-buffer reference from the last set-up is dropped before the old device is released.
    Graphics_D3D9_Device_ReleaseSetupObjects();
    Direct3DDevice9_Release();
    // The scene flag is cleared along with the old device.
    D3D9INFO.InScene = 0;
    // Below shader version 200 the multisample count and quality are zeroed before creation, which
    // also keeps the lock test from being refused for multisampling.
    if (GetShaderModelVersion() < 200) {
        D3D9DEV.MultiSampleCount = 0;
        D3D9DEV.MultiSampleQuality = 0;
    }
    const int created = CreateWithFallbacks();
    if (created != 0) return created;
    Graphics_DirectDraw_MeasureRefreshPeriod();
    // If this fails the surface stays null from the release above, and the format read below comes
    // out as zero.
    Direct3DDevice9_GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &D3D9INFO.BackBufferSurface);
    Log_WriteUTF16(u"成功\n");
    // Only in full-screen mode is the display rectangle taken from the adapter's monitor;
    // otherwise it keeps its earlier value.
    if (!Window_GetWindowModeFlag()) {
        MONITORINFOEXW info;
        std::memset(&info, 0, sizeof info);
        // cbSize is set to the extended structure's size, so GetMonitorInfoW also fills in the
        // device name.
        info.cbSize = sizeof info;
        if (GetMonitorInfoW(Direct3D9_GetAdapterMonitor(Adapter()), reinterpret_cast<MONITORINFO *>(&info)))
            D3D9INFO.DisplayRect = info.rcMonitor;
    }

    // Capabilities.
    D3DCAPS9 &caps = D3D9INFO.Caps;
    // Zeroed so that fields a failed GetDeviceCaps leaves untouched read as 0 and take the
    // defaults below, such as the 256 texture size.
    std::memset(&caps, 0, sizeof caps);
    Direct3DDevice9_GetDeviceCaps(&caps);
    // Only the low 16 bits hold the major and minor version, e.g. 0xFFFE0300 becomes 0x0300 (3.0),
    // which passes the 0x0200 and 0x0300 tests.
    const DWORD vs = caps.VertexShaderVersion & 0xffff, ps = caps.PixelShaderVersion & 0xffff;
    // A device limited to software vertex processing reports no shader model at all, whatever the
    // caps say.
    const bool software = D3D9DEV.SoftwareVertexProcessingOnly != 0;
    D3D9INFO.VertexShader20 = !software && vs >= 0x0200;
    D3D9INFO.PixelShader20 = !software && ps >= 0x0200;
    // Both 3.0 flags need the vertex and the pixel version to be 3.0 or higher; one of them at 2.0
    // clears both.
    D3D9INFO.VertexShader30 = D3D9INFO.PixelShader30 = !software && vs >= 0x0300 && ps >= 0x0300;
    D3D9INFO.MaxTextureBlendStages = (int)caps.MaxTextureBlendStages;
    D3D9INFO.TempRegister = (caps.PrimitiveMiscCaps & D3DPMISCCAPS_TSSARGTEMP) ? 1 : 0;
    D3D9INFO.BlendOp = (caps.PrimitiveMiscCaps & D3DPMISCCAPS_BLENDOP) ? 1 : 0;
    // A zero texture size, as left by the zeroed caps, becomes 256.
    if (caps.MaxTextureWidth == 0) caps.MaxTextureWidth = 256;
    if (caps.MaxTextureHeight == 0) caps.MaxTextureHeight = 256;
    // These two are set to 1 whatever the device reports.
    D3D9INFO.ColorByteOrderBGRA = 1;
    D3D9INFO.MovieGraphFlag = 1;
    D3D9INFO.MaxTextureWidth = (int)caps.MaxTextureWidth;
    D3D9INFO.MaxTextureHeight = (int)caps.MaxTextureHeight;
    D3D9INFO.MaxPrimitiveCount = (int)caps.MaxPrimitiveCount;
    D3D9INFO.MaxVertexIndex = (int)caps.MaxVertexIndex;
    GRAPHICS.NoHalfPixelOffset = 0;
    // Capped at 8, e.g. 16 reported targets give 8 and 4 give 4.
    GRAPHICS.RenderTargetNum = caps.NumSimultaneousRTs > 8 ? 8 : (int)caps.NumSimultaneousRTs;
    GRAPHICS.TexturePow2 = (caps.TextureCaps & D3DPTEXTURECAPS_POW2) ? 1 : 0;
    GRAPHICS.TextureSquareOnly = (caps.TextureCaps & D3DPTEXTURECAPS_SQUAREONLY) ? 1 : 0;
    GRAPHICS.TextureNonPow2Conditional = (caps.TextureCaps & D3DPTEXTURECAPS_NONPOW2CONDITIONAL) ? 1 : 0;
    // The smaller of the two limits, e.g. 8192×4096 gives 4096.
    GRAPHICS.MaxTextureSize =
        (int)(caps.MaxTextureWidth < caps.MaxTextureHeight ? caps.MaxTextureWidth : caps.MaxTextureHeight);
    GRAPHICS.ValidBlendOp = D3D9INFO.BlendOp;

    D3DADAPTER_IDENTIFIER9 id;
    std::memset(&id, 0, sizeof id);
    // Adapter 0 is asked here, not the adapter used for the checks.
    Direct3D9_GetAdapterIdentifier(0, 0, &id);
    Log_PrintfShiftJIS("Driver:%s  Description:%s", id.Driver, id.Description);

    // The back buffer's format.
    D3DSURFACE_DESC desc;
    // Zeroed so that a missing back buffer leaves format 0, which no name below matches.
    std::memset(&desc, 0, sizeof desc);
    if (D3D9INFO.BackBufferSurface) D3D9INFO.BackBufferSurface->GetDesc(&desc);
    D3D9INFO.BackBufferFormat = desc.Format;
    const char *screenName = desc.Format == D3DFMT_X8R8G8B8   ? "D3DFMT_X8R8G8B8"
                             : desc.Format == D3DFMT_R5G6B5   ? "D3DFMT_R5G6B5"
                             : desc.Format == D3DFMT_X1R5G5B5 ? "D3DFMT_X1R5G5B5"
                                                              : nullptr;
    // Any other format is logged by its number, and the screen line then prints an empty name.
    if (!screenName) {
        Log_PrintfUTF16(u"バックバッファが対応していないフォーマット %d です", (int)desc.Format);
        screenName = "";
    }
    Log_PrintfShiftJIS(kScreen, screenName);

    // Z-buffer formats.
    D3D9INFO.ZBufferFormat[0] = D3DFMT_D16;
    // The 16-bit entry is D16 without any check.
    Log_PrintfShiftJIS(kZ16, "D3DFMT_D16");
    // The 24-bit entry prefers D24X8, then D32, and falls back to D16 unchecked.
    D3D9INFO.ZBufferFormat[1] = DepthUsable(D3DFMT_D24X8) ? D3DFMT_D24X8
                                : DepthUsable(D3DFMT_D32) ? D3DFMT_D32
                                                          : D3DFMT_D16;
    Log_PrintfShiftJIS(kZ24, DepthName(D3D9INFO.ZBufferFormat[1]));
    // The 32-bit choice runs the other way, D32 first, and can end with no format at all.
    const D3DFORMAT z32 = DepthUsable(D3DFMT_D32)     ? D3DFMT_D32
                          : DepthUsable(D3DFMT_D24X8) ? D3DFMT_D24X8
                          : DepthUsable(D3DFMT_D16)   ? D3DFMT_D16
                                                      : D3DFMT_UNKNOWN;
    // When nothing passes the entry keeps its value and the line names the 24-bit choice.
    if (z32 != D3DFMT_UNKNOWN) D3D9INFO.ZBufferFormat[2] = z32;
    Log_PrintfShiftJIS(kZ32, DepthName(z32 != D3DFMT_UNKNOWN ? z32 : D3D9INFO.ZBufferFormat[1]));

    // Texture formats.
    D3DFORMAT *table = D3D9INFO.TextureFormat;
    // Every slot starts unknown; slots this function never fills, 17 to 21 among them, stay that
    // way.
    for (int i = 0; i < D3D9_TEXTURE_FORMAT_SLOTS; i++)
        table[i] = D3DFMT_UNKNOWN;
    // Slot 6 is chosen first, and set-up ends at once when it cannot be filled.
    if (!ChooseSlot(REQUIRED_SLOTS[0], REQUIRED_SLOTS[0].Candidates, 4)) return -1;
    const CANDIDATE *slot6 = nullptr;
    // Finds which candidate was chosen, so the 32-bit line can print its name if slot 7 copies
    // slot 6.
    for (const CANDIDATE &c : REQUIRED_SLOTS[0].Candidates)
        if (c.Name && c.Format == table[6]) slot6 = &c;
    // Slot 7 is X8R8G8B8 when usable, else the same format as slot 6.
    if (Usable(D3DFMT_X8R8G8B8, false)) {
        table[7] = D3DFMT_X8R8G8B8;
        Log_PrintfShiftJIS(kFmt32, "D3DFMT_X8R8G8B8");
    } else {
        table[7] = table[6];
        Log_PrintfShiftJIS(kFmt32, slot6 ? slot6->Name : "");
    }
    // Slots 8 to 11; the first failure ends set-up, leaving every later slot unknown.
    for (int i = 1; i < 5; i++)
        if (!ChooseSlot(REQUIRED_SLOTS[i], REQUIRED_SLOTS[i].Candidates, 4)) return -1;
    // Slots 0 to 5 take the 32-bit or the 16-bit choice in pairs by the screen's colour depth,
    // e.g. a 16-bit screen gives slots 0 and 1 from 6, 2 and 3 from 8, and 4 and 5 from 10.
    const bool screen32 = GRAPHICS.ScreenColorBits == 32;
    table[0] = table[1] = screen32 ? table[7] : table[6];
    table[2] = table[3] = screen32 ? table[9] : table[8];
    table[4] = table[5] = screen32 ? table[11] : table[10];
    const char *const dxtLines[5] = {kDXT1, kDXT2, kDXT3, kDXT4, kDXT5};
    const D3DFORMAT dxt[5] = {D3DFMT_DXT1, D3DFMT_DXT2, D3DFMT_DXT3, D3DFMT_DXT4, D3DFMT_DXT5};
    // Slots 12 to 16 take DXT1 to DXT5 when each is usable; a missing compressed format does not
    // end set-up.
    for (int k = 0; k < 5; k++) {
        // "です" in code page 932.
        char name[32];
        std::snprintf(name, sizeof name, "D3DFMT_DXT%d \202\305\202\267", k + 1);
        // DXT2 and DXT4 hold colour multiplied by alpha, which a texture
        // would hand to blending as it is: they are expanded (and divided
        // back) on the CPU, so that they draw as on the other paths.
        const bool premultiplied = k == 1 || k == 3;
        if (!premultiplied && Usable(dxt[k], false)) {
            table[12 + k] = dxt[k];
            Log_PrintfShiftJIS(dxtLines[k], name);
        } else {
            // A DXT format that is not used natively falls back to an uncompressed one: DXT1 to
            // the 16-bit alpha-test format, the other four to the 32-bit alpha format.
            table[12 + k] = k == 0 ? table[10] : table[9];
            Log_PrintfShiftJIS(dxtLines[k], kDXTNo);
        }
    }
    // Slots 22 to 46 are filled in order; a failure there is only logged.
    for (const SLOT_RULE &rule : LATER_SLOTS) {
        // Slot 33 has no fixed list: the 16-bit format that matches the back buffer is tried
        // first, the other 16-bit format second, and X8R8G8B8 last, e.g. an X1R5G5B5 back buffer
        // tries X1R5G5B5, then R5G6B5.
        if (rule.Slot == 33) {
            const bool bb565 = D3D9INFO.BackBufferFormat == D3DFMT_R5G6B5;
            const CANDIDATE order[3] = {
                bb565 ? CANDIDATE CAND(R5G6B5) : CANDIDATE{D3DFMT_X1R5G5B5, "D3DFMT_R5G5B5"},
                bb565 ? CANDIDATE{D3DFMT_X1R5G5B5, "D3DFMT_R5G5B5"} : CANDIDATE CAND(R5G6B5), CAND(X8R8G8B8)};
            ChooseSlot(rule, order, 3);
        } else {
            ChooseSlot(rule, rule.Candidates, 4);
        }
    }
    // Slot 47 copies the 32-bit or 16-bit render-target choice and slot 48 the alpha-test choice,
    // by screen depth as for slots 0 to 5.
    table[47] = screen32 ? table[34] : table[33];
    table[48] = screen32 ? table[11] : table[10];

    // Capabilities to the log.
    Log_PrintfShiftJIS(kMaxPrim, D3D9INFO.MaxPrimitiveCount);
    Log_PrintfShiftJIS(kMaxIndex, D3D9INFO.MaxVertexIndex);
    Log_PrintfShiftJIS(kTargets, GRAPHICS.RenderTargetNum);
    Log_PrintfShiftJIS(kTexSize, D3D9INFO.MaxTextureWidth, D3D9INFO.MaxTextureHeight);
    Log_PrintfShiftJIS(kTemp, D3D9INFO.TempRegister ? kUsable : kUnusable);
    Log_PrintfShiftJIS(kSubtract, D3D9INFO.BlendOp ? kNative : kEmulated);
    // With mixed vertex processing the device's own version is logged as hardware and no emulation
    // is reported; otherwise the version held in D3D9DEV is logged as hardware and the caps'
    // version as the emulated one.
    if (D3D9DEV.MixedVertexProcessing) {
        Log_PrintfShiftJIS(kHwVS, (unsigned)vs);
        Log_PrintfShiftJIS(kEmuVSNone);
    } else {
        Log_PrintfShiftJIS(kHwVS, (unsigned)(D3D9DEV.VertexShaderVersion & 0xffff));
        Log_PrintfShiftJIS(kEmuVS, (unsigned)vs);
    }
    Log_PrintfShiftJIS(kPS, (unsigned)ps);
    // Runs last, since it needs the back buffer surface and format found above; it only sets the
    // lock flag and cannot make set-up fail.
    BackBufferLockTest();
    return 0;
}
