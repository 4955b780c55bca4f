// Code-page tables. The forward tables are carried in the program as text
// blobs of LZ streams (generated at build time by tools/cpgen); each is
// unpacked once, the text step in place, and its reverse table is computed
// from it. A page is built when it is first looked at: a program meets one or
// two of the six, and each built page holds 256 KB (its forward and reverse
// tables), which an untouched page does not.
#include "text/charcode_internal.h"

#include "codec/lz.h"
#include "codec/textblob.h"

#include <atomic>
#include <cstring>
#include <mutex>

extern char CHARCODE_BLOB_932[];
extern char CHARCODE_BLOB_936[];
extern char CHARCODE_BLOB_949[];
extern char CHARCODE_BLOB_950[];
extern char CHARCODE_BLOB_1252[];
extern char CHARCODE_BLOB_32764[];

namespace {

uint16_t g_forward932[65536], g_forward936[65536], g_forward949[65536], g_forward950[65536];
uint16_t g_forward1252[256], g_forward32764[256];
uint16_t g_reverse[6][65536];

CHARCODE_PAGE_TABLE g_pages[6] = {
    {CHARCODE_SHIFTJIS, 65536, g_forward932, g_reverse[0], CHARCODE_BLOB_932},
    {CHARCODE_GB2312, 65536, g_forward936, g_reverse[1], CHARCODE_BLOB_936},
    {CHARCODE_UHC, 65536, g_forward949, g_reverse[2], CHARCODE_BLOB_949},
    {CHARCODE_BIG5, 65536, g_forward950, g_reverse[3], CHARCODE_BLOB_950},
    {CHARCODE_WINDOWS_1252, 256, g_forward1252, g_reverse[4], CHARCODE_BLOB_1252},
    {CHARCODE_LATIN9, 256, g_forward32764, g_reverse[5], CHARCODE_BLOB_32764},
};

std::once_flag g_pageOnce[6];
std::atomic<int> g_pageResult{0};
std::once_flag g_allOnce;

// Unpacks one blob into the forward table; the table stays zero on failure.
int CharCode_UnpackPage(CHARCODE_PAGE_TABLE &page) {
    int packed = DecodeTextEncodedData(page.Blob, page.Blob);
    if (packed < 0) return -1;
    size_t tableBytes = (size_t)page.Entries * 2;
    uint8_t *bytes = (uint8_t *)page.Forward;
    if (DRA_DecompressLZBounded(page.Blob, (size_t)packed, bytes, tableBytes) != (int)tableBytes) {
        std::memset(page.Forward, 0, tableBytes);
        return -1;
    }
    // The stream holds little-endian entries, which is the host's order here.
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "little-endian host expected");
    // Where several codes map to one character the highest code wins. Codes
    // without a character (forward 0) are left out, so that Unicode 0 keeps
    // mapping to 0 and such characters convert to the terminator unit.
    for (int i = 0; i < page.Entries; i++)
        if (page.Forward[i]) page.Reverse[page.Forward[i]] = (uint16_t)i;
    return 0;
}

const CHARCODE_PAGE_TABLE &CharCode_BuiltPage(int index) {
    std::call_once(g_pageOnce[index], [index] {
        if (CharCode_UnpackPage(g_pages[index]) < 0) g_pageResult.store(-1);
    });
    return g_pages[index];
}

} // namespace

int CharCode_PageIndex(CHAR_CODE_FORMAT format) {
    switch (format) {
    case CHARCODE_SHIFTJIS:
        return 0;
    case CHARCODE_GB2312:
        return 1;
    case CHARCODE_UHC:
        return 2;
    case CHARCODE_BIG5:
        return 3;
    case CHARCODE_WINDOWS_1252:
        return 4;
    case CHARCODE_LATIN9:
        return 5;
    default:
        return -1;
    }
}

void CharCode_EnsureTables(void) {
    std::call_once(g_allOnce, [] {
        for (int i = 0; i < 6; i++)
            CharCode_BuiltPage(i);
        CHARCODE.TablesResult = g_pageResult.load();
        CHARCODE.TablesBuilt.store(true, std::memory_order_release);
    });
}

int CharCode_SetupTables(void) {
    CharCode_EnsureTables();
    return CHARCODE.TablesResult;
}

const CHARCODE_PAGE_TABLE *CharCode_GetPage(CHAR_CODE_FORMAT format) {
    int index = CharCode_PageIndex(format);
    if (index < 0) return nullptr;
    return &CharCode_BuiltPage(index);
}

const uint16_t *CharCode_GetForwardTable(CHAR_CODE_FORMAT format, int *entries) {
    const CHARCODE_PAGE_TABLE *page = CharCode_GetPage(format);
    if (!page) return nullptr;
    if (entries) *entries = page->Entries;
    return page->Forward;
}

const uint16_t *CharCode_GetReverseTable(CHAR_CODE_FORMAT format) {
    const CHARCODE_PAGE_TABLE *page = CharCode_GetPage(format);
    return page ? page->Reverse : nullptr;
}
