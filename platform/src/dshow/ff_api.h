// The FFmpeg functions the DirectShow stand-in calls, reached through FF
// once FF_Load has opened the libraries (see common/loaded_library.h). A call
// the code adds must be listed here too: FFmpeg is not linked.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

// One list drives both uses: expanded with a slot maker it declares a member of FF_API for each
// name, and in ff_api.cpp it looks each name up in the opened libraries by its spelling. Every
// lookup is tried even after one fails, and any failure makes FF_Load false, so a name listed here
// that the loaded libraries do not export keeps FF_Load from ever succeeding. The order of the
// names does not matter, and each must be a function declared by the headers included above.
#define FF_API_FUNCTIONS(X)                                                                                  \
    X(av_find_best_stream)                                                                                   \
    X(av_frame_alloc)                                                                                        \
    X(av_frame_free)                                                                                         \
    X(av_frame_unref)                                                                                        \
    X(av_free)                                                                                               \
    X(av_freep)                                                                                              \
    X(av_log_set_level)                                                                                      \
    X(av_malloc)                                                                                             \
    X(av_packet_alloc)                                                                                       \
    X(av_packet_free)                                                                                        \
    X(av_packet_move_ref)                                                                                    \
    X(av_packet_unref)                                                                                       \
    X(av_pix_fmt_desc_get)                                                                                   \
    X(av_read_frame)                                                                                         \
    X(av_rescale)                                                                                            \
    X(av_rescale_q)                                                                                          \
    X(av_rescale_q_rnd)                                                                                      \
    X(av_seek_frame)                                                                                         \
    X(avcodec_alloc_context3)                                                                                \
    X(avcodec_flush_buffers)                                                                                 \
    X(avcodec_free_context)                                                                                  \
    X(avcodec_open2)                                                                                         \
    X(avcodec_parameters_to_context)                                                                         \
    X(avcodec_receive_frame)                                                                                 \
    X(avcodec_send_packet)                                                                                   \
    X(avformat_alloc_context)                                                                                \
    X(avformat_close_input)                                                                                  \
    X(avformat_find_stream_info)                                                                             \
    X(avformat_index_get_entry_from_timestamp)                                                               \
    X(avformat_open_input)                                                                                   \
    X(avio_alloc_context)                                                                                    \
    X(avio_context_free)                                                                                     \
    X(swr_alloc_set_opts2)                                                                                   \
    X(swr_convert)                                                                                           \
    X(swr_free)                                                                                              \
    X(swr_get_out_samples)                                                                                   \
    X(swr_init)                                                                                              \
    X(sws_freeContext)                                                                                       \
    X(sws_getCoefficients)                                                                                   \
    X(sws_getCachedContext)                                                                                  \
    X(sws_isSupportedOutput)                                                                                 \
    X(sws_scale)                                                                                             \
    X(sws_setColorspaceDetails)

// A table of function pointers, one per listed name, filled by FF_Load's lookups; code calls
// FF.name(...) where it would call name(...) had FFmpeg been linked. The FFmpeg headers are needed
// only for the prototypes and the types they use, not for any symbol at link time.
struct FF_API {
// decltype of the global function's address gives each slot exactly the prototype from the FFmpeg
// headers, so a call through FF is type-checked like a direct call; the :: makes the name refer to
// the C function rather than to the member being declared.
#define FF_API_SLOT(name) decltype(&::name) name;
    FF_API_FUNCTIONS(FF_API_SLOT)
#undef FF_API_SLOT
};

// As a global, FF starts with every slot null; only after FF_Load returns true are all slots set.
// When it returns false some slots may be set and others still null, so calls through FF need a
// successful FF_Load first.
extern FF_API FF;

// Opens FFmpeg's libraries on the first call; true when every function of
// the list was found (then and on every later call).
bool FF_Load(void);
