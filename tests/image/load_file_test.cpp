// Loading through the file-access table: plain files on disk and their "_a"
// alpha pictures.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

#include "fixtures.h"
#include "image/baseimage.h"
#include "image/load.h"

namespace {

// A picture file in a fresh temporary folder, named with the Windows view of
// the path (drive Z: is /).
struct TempPictures {
    std::string dir;
    TempPictures() {
        char tmpl[] = "/tmp/derav_img_XXXXXX";
        dir = mkdtemp(tmpl);
    }
    ~TempPictures() {
        for (const char *n : {"pic.tga", "pic_a.tga"})
            unlink((dir + "/" + n).c_str());
        rmdir(dir.c_str());
    }
    void Write(const char *name, const Bytes &bytes) {
        FILE *fp = fopen((dir + "/" + name).c_str(), "wb");
        fwrite(bytes.data(), 1, bytes.size(), fp);
        fclose(fp);
    }
    std::u16string Path(const char *name) const {
        std::string p = "Z:" + dir + "/" + name;
        return std::u16string(p.begin(), p.end());
    }
};

} // namespace

TEST(LoadBaseImageFile, PlainFileAndAlphaPicture) {
    TempPictures t;
    t.Write("pic.tga", MakeTga(2, 1, 1, 24, 0x20, {1, 2, 3}));
    BASEIMAGE im;
    ASSERT_EQ(LoadBaseImage(t.Path("pic.tga").c_str(), nullptr, 0, 0, &im, 0), 0);
    EXPECT_EQ(im.Width, 1);
    EXPECT_EQ(((uint8_t *)im.GraphData)[2], 3);
    ReleaseBaseImage(&im);
    EXPECT_EQ(LoadBaseImage(t.Path("missing.tga").c_str(), nullptr, 0, 0, &im, 0), -1);

    LOADBASEIMAGE_PARAM p;
    InitLoadBaseImageParam(&p, 0);
    BASEIMAGE color, alpha;
    EXPECT_EQ(LoadColorAndAlphaBaseImage(&p, t.Path("pic.tga").c_str(), nullptr, 0, 0, nullptr, 0, 0, &color,
                                         &alpha, 0),
              1); // no alpha picture yet
    ReleaseBaseImage(&color);
    t.Write("pic_a.tga", MakeTga(2, 1, 1, 24, 0x20, {0, 0, 77}));
    ASSERT_EQ(LoadColorAndAlphaBaseImage(&p, t.Path("pic.tga").c_str(), nullptr, 0, 0, nullptr, 0, 0, &color,
                                         &alpha, 0),
              0);
    EXPECT_EQ(((uint8_t *)alpha.GraphData)[2], 77);
    ReleaseBaseImage(&color);
    ReleaseBaseImage(&alpha);
    // An alpha picture that no decoder reads leaves the colour picture loaded.
    t.Write("pic_a.tga", Bytes{1, 2, 3});
    ASSERT_EQ(LoadColorAndAlphaBaseImage(&p, t.Path("pic.tga").c_str(), nullptr, 0, 0, nullptr, 0, 0, &color,
                                         &alpha, 0),
              1);
    EXPECT_NE(color.GraphData, nullptr);
    ReleaseBaseImage(&color);
}
