// Programs built on the engine export libopus's decoder interface from their
// own dynamic symbol table: each of the 24 functions is found by name and
// lies in the executable itself, not in a shared library it loads.
#include <dlfcn.h>
#include <gtest/gtest.h>

namespace {

int AFunctionOfThisProgram() {
    return 0;
}

TEST(OpusExports, TheDecoderFunctionsAreTheProgramsOwn) {
    const char *names[] = {
        "opus_decoder_get_size",
        "opus_decoder_create",
        "opus_decoder_init",
        "opus_decode",
        "opus_decode_float",
        "opus_decoder_ctl",
        "opus_decoder_destroy",
        "opus_decoder_get_nb_samples",
        "opus_packet_parse",
        "opus_packet_get_bandwidth",
        "opus_packet_get_samples_per_frame",
        "opus_packet_get_nb_channels",
        "opus_packet_get_nb_frames",
        "opus_packet_get_nb_samples",
        "opus_pcm_soft_clip",
        "opus_multistream_decoder_get_size",
        "opus_multistream_decoder_create",
        "opus_multistream_decoder_init",
        "opus_multistream_decode",
        "opus_multistream_decode_float",
        "opus_multistream_decoder_ctl",
        "opus_multistream_decoder_destroy",
        "opus_strerror",
        "opus_get_version_string",
    };
    Dl_info self{};
    ASSERT_NE(dladdr(reinterpret_cast<void *>(&AFunctionOfThisProgram), &self), 0);
    void *program = dlopen(nullptr, RTLD_NOW);
    ASSERT_NE(program, nullptr);
    for (const char *name : names) {
        void *symbol = dlsym(program, name);
        ASSERT_NE(symbol, nullptr) << name;
        Dl_info where{};
        ASSERT_NE(dladdr(symbol, &where), 0) << name;
        EXPECT_EQ(where.dli_fbase, self.dli_fbase) << name << " comes from " << where.dli_fname;
    }
    // The exported copy works: a decoder of the right size is made and freed.
    using GetSize = int (*)(int);
    using Create = void *(*)(int, int, int *);
    using Destroy = void (*)(void *);
    int size = reinterpret_cast<GetSize>(dlsym(program, "opus_decoder_get_size"))(2);
    EXPECT_GT(size, 0);
    int error = -1;
    void *decoder = reinterpret_cast<Create>(dlsym(program, "opus_decoder_create"))(48000, 2, &error);
    ASSERT_NE(decoder, nullptr);
    EXPECT_EQ(error, 0);
    reinterpret_cast<Destroy>(dlsym(program, "opus_decoder_destroy"))(decoder);
    dlclose(program);
}

} // namespace
