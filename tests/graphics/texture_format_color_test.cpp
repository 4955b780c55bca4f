// The colour data of a texture format picked by its four common fields: the
// same record as the format table's entry that the choice rule gives, so that
// an image made in it goes up without conversion.
#include "graphics/graphics.h"

#include <gtest/gtest.h>

namespace {

TEST(GraphFormat, TextureFormatColorDataIsTheChosenTableEntry) {
    struct Case {
        int Alpha, AlphaTest, Is32, Drawable;
        int Index, Bits;
        uint32_t A, R, G, B;
    } cases[] = {
        {1, 0, 1, 0, 9, 32, 0xFF000000u, 0xFF0000u, 0xFF00u, 0xFFu},
        {0, 1, 1, 0, 11, 32, 0xFF000000u, 0xFF0000u, 0xFF00u, 0xFFu},
        {0, 0, 1, 0, 7, 32, 0, 0xFF0000u, 0xFF00u, 0xFFu},
        {1, 0, 0, 0, 8, 16, 0xF000u, 0x0F00u, 0x00F0u, 0x000Fu},
        {0, 1, 0, 0, 10, 16, 0x8000u, 0x7C00u, 0x03E0u, 0x001Fu},
        {0, 0, 0, 0, 6, 16, 0, 0xF800u, 0x07E0u, 0x001Fu},
        // Alpha over alpha test; a drawable format keeps its alpha either way.
        {1, 1, 0, 0, 8, 16, 0xF000u, 0x0F00u, 0x00F0u, 0x000Fu},
        {0, 0, 1, 1, 34, 32, 0, 0xFF0000u, 0xFF00u, 0xFFu},
        {1, 0, 1, 1, 35, 32, 0xFF000000u, 0xFF0000u, 0xFF00u, 0xFFu},
        {0, 1, 0, 1, 35, 32, 0xFF000000u, 0xFF0000u, 0xFF00u, 0xFFu},
        {0, 0, 0, 1, 33, 16, 0, 0xF800u, 0x07E0u, 0x001Fu},
    };
    for (const Case &c : cases) {
        const COLORDATA *data = GetTextureFormatColorData(c.Alpha, c.AlphaTest, c.Is32, c.Drawable);
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(data, Graphics_GetColorFormatData(c.Index))
            << c.Alpha << c.AlphaTest << c.Is32 << c.Drawable << " is entry " << c.Index;
        EXPECT_EQ(data->ColorBitDepth, c.Bits);
        EXPECT_EQ(data->PixelByte, c.Bits / 8);
        EXPECT_EQ(data->AlphaMask, c.A);
        EXPECT_EQ(data->RedMask, c.R);
        EXPECT_EQ(data->GreenMask, c.G);
        EXPECT_EQ(data->BlueMask, c.B);
    }
}

} // namespace
