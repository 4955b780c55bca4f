// Unpacking the built-in shader blobs. Each blob is text-decoded in place
// once per run (the arrays are writable, and decoding runs strictly forward),
// then LZ-decoded into a buffer of its own every time it is unpacked.
#include "d3d11/d3d11_shader_code.h"

#include <cstring>
#include <mutex>

#include "core/handle.h"
#include "core/memory.h"
#include "core/thread.h"
#include "codec/lz.h"
#include "codec/textblob.h"

// These arrays are writable because each blob is text-decoded over itself on first use.
extern char D3D11_BaseCodeBlob[];
extern char D3D11_FilterCodeBlob[];
extern char D3D11_FilterArchiveBlob[];
extern char D3D11_Normal3DCodeBlob[];
extern char D3D11_ModelCodeBlob[];

D3D11_SHADER_CODE_STATE D3D11_SHADER_CODE;

namespace {

std::mutex g_textDecodeLock; // a blob's in-place decode happens once, whoever asks first
// State per blob: 0 means not yet decoded, 1 decoded, and -1 damaged. -1 stays set, so later
// unpacks return null without decoding again.
std::atomic<int> g_baseText{0}, g_filterText{0}, g_archiveText{0}, g_normal3DText{0}, g_modelText{0};

// The LZ stream inside a blob, text-decoded on first use. Null when the text
// is damaged.
const uint8_t *ShaderCode_DecodedText(char *blob, std::atomic<int> *decoded) {
    // This is a double check. The acquire load lets a decoded blob skip the mutex, and the relaxed
    // reload under the lock is ordered by the mutex. The release store then makes the decoded
    // bytes visible to threads that take the fast path later.
    if (decoded->load(std::memory_order_acquire) == 0) {
        std::lock_guard<std::mutex> lock(g_textDecodeLock);
        if (decoded->load(std::memory_order_relaxed) == 0)
            decoded->store(DecodeTextEncodedData(blob, blob) < 0 ? -1 : 1, std::memory_order_release);
    }
    return decoded->load(std::memory_order_acquire) > 0 ? (const uint8_t *)blob : nullptr;
}

void *ShaderCode_Unpack(char *blob, std::atomic<int> *decoded, int zeroFill, size_t *size) {
    const uint8_t *stream = ShaderCode_DecodedText(blob, decoded);
    if (!stream) return nullptr;
    // The first pass, with no destination, gives the decoded size; the second pass writes the data
    // and must produce the same count.
    int bytes = DRA_DecompressLZ(stream, nullptr);
    if (bytes < 0) return nullptr;
    // One byte beyond the data is allocated. With zeroFill that byte and the rest are zero, and
    // *size reports only the data. The caller frees the buffer with DR_FREE.
    void *buffer = zeroFill ? DR_CALLOC((size_t)bytes + 1) : DR_ALLOC((size_t)bytes + 1);
    if (!buffer) return nullptr;
    if (DRA_DecompressLZ(stream, buffer) != bytes) {
        DR_FREE(buffer);
        return nullptr;
    }
    *size = (size_t)bytes;
    return buffer;
}

// Ranks of non-increasing tuples, consecutive in lexicographic order.
void ShaderCode_BuildCombinationTables(D3D11_SHADER_CODE_STATE &s) {
    // Entries whose indices are not non-increasing are never assigned and stay 0.
    std::memset(s.LightIndex6, 0, sizeof s.LightIndex6);
    std::memset(s.LightIndex3, 0, sizeof s.LightIndex3);
    std::memset(s.LightIndex3Of2, 0, sizeof s.LightIndex3Of2);
    uint16_t n = 0;
    // Indices run 0 to 3, each at most the one before, giving 84 tuples; e.g. [0][0][0][0][0][0]
    // is 0 and [1][0][0][0][0][0] is 1.
    for (int i = 0; i < 4; i++)
        for (int j = 0; j <= i; j++)
            for (int k = 0; k <= j; k++)
                for (int l = 0; l <= k; l++)
                    for (int m = 0; m <= l; m++)
                        for (int o = 0; o <= m; o++)
                            s.LightIndex6[i][j][k][l][m][o] = n++;
    n = 0;
    // This gives 20 tuples, where [1][1][0] is 2 and [2][0][0] is 4.
    for (int i = 0; i < 4; i++)
        for (int j = 0; j <= i; j++)
            for (int k = 0; k <= j; k++)
                s.LightIndex3[i][j][k] = n++;
    n = 0;
    // Indices run 0 to 2 here, giving 10 tuples.
    for (int j = 0; j < 3; j++)
        for (int k = 0; k <= j; k++)
            for (int o = 0; o <= k; o++)
                s.LightIndex3Of2[j][k][o] = n++;
}

void ShaderCode_FreeBase(D3D11_SHADER_CODE_STATE &s) {
    DR_FREE(s.BaseBuffer);
    DR_FREE(s.FilterBuffer);
    DR_FREE(s.ArchiveBuffer);
    s.BaseBuffer = s.FilterBuffer = s.ArchiveBuffer = nullptr;
    // The entry tables are cleared too, so none of them still points into a freed buffer.
    std::memset(s.Base, 0, sizeof s.Base);
    std::memset(s.Filter, 0, sizeof s.Filter);
    s.ArchiveSize = 0;
}

// The 3D and model code are unpacked on first use under the Graph handle
// type's lock, so a loading thread and the main thread never both do it.
int ShaderCode_UnpackLocked(std::atomic<int> *done, void **buffer, char *blob, std::atomic<int> *decoded,
                            D3D11_SHADER_CODE_ENTRY *entries, int count) {
    // The lock is taken only once the Graph handle type is initialized; before that, the unpack
    // runs without it.
    DR_CRITICAL_SECTION *lock = &HandleManageArray[DR_HANDLE_TYPE_GRAPH].CriticalSection;
    const int locked = HandleManageArray[DR_HANDLE_TYPE_GRAPH].InitializeFlag;
    if (locked) CRITICALSECTION_LOCK(lock);
    int result = 1;
    // done is read again under the lock, so a thread that waited finds the other's result and
    // unpacks nothing. The function returns 1 when done and 0 when the unpack failed.
    if (!done->load(std::memory_order_acquire)) {
        *buffer = Graphics_D3D11_ShaderCode_UnpackSizeTable(blob, decoded, entries, count, 1);
        if (*buffer)
            done->store(1, std::memory_order_release);
        else
            result = 0;
    }
    if (locked) CriticalSection_Unlock(lock);
    return result;
}

} // namespace

void *Graphics_D3D11_ShaderCode_UnpackSizeTable(char *blob, std::atomic<int> *decoded,
                                                D3D11_SHADER_CODE_ENTRY *entries, int count, int zeroFill) {
    // Entries start empty, so every failure path leaves them all null.
    std::memset(entries, 0, sizeof(*entries) * (size_t)count);
    size_t size = 0;
    uint8_t *buffer = (uint8_t *)ShaderCode_Unpack(blob, decoded, zeroFill, &size);
    if (!buffer) return nullptr;
    // Every size is checked against what the buffer holds, so a damaged
    // table gives no entry that points outside it.
    size_t at = (size_t)count * 2;
    // The layout is count little-endian 16-bit sizes followed by the bodies back to back. Example:
    // count 2 with header bytes 10 00 00 00 gives entry 0 as 16 bytes at offset 4, and entry 1 as
    // empty with a null Code.
    if (size < at) {
        DR_FREE(buffer);
        return nullptr;
    }
    for (int i = 0; i < count; i++) {
        size_t n = (size_t)buffer[i * 2] | (size_t)buffer[i * 2 + 1] << 8;
        // at never exceeds size here, so size - at cannot wrap around.
        if (n > size - at) {
            DR_FREE(buffer);
            // Earlier entries were already filled, so they are cleared again before the buffer is
            // freed.
            std::memset(entries, 0, sizeof(*entries) * (size_t)count);
            return nullptr;
        }
        entries[i].Code = n ? buffer + at : nullptr;
        entries[i].Size = n;
        at += n;
    }
    return buffer;
}

int Graphics_D3D11_ShaderCode_Base_Initialize(void) {
    D3D11_SHADER_CODE_STATE &s = D3D11_SHADER_CODE;
    if (s.BaseDone.load(std::memory_order_acquire)) return 1;
    // The tables are rebuilt on every call until BaseDone is set; they depend on nothing else.
    ShaderCode_BuildCombinationTables(s);
    s.BaseBuffer = Graphics_D3D11_ShaderCode_UnpackSizeTable(D3D11_BaseCodeBlob, &g_baseText, s.Base,
                                                             D3D11_BASECODE_COUNT, 0);
    // Each stage runs only when the one before succeeded. A null ArchiveBuffer then covers every
    // failure, and FreeBase drops whatever was made.
    if (s.BaseBuffer)
        s.FilterBuffer = Graphics_D3D11_ShaderCode_UnpackSizeTable(D3D11_FilterCodeBlob, &g_filterText,
                                                                   s.Filter, D3D11_FILTERCODE_COUNT, 0);
    size_t archiveSize = 0;
    if (s.FilterBuffer)
        s.ArchiveBuffer = ShaderCode_Unpack(D3D11_FilterArchiveBlob, &g_archiveText, 0, &archiveSize);
    if (!s.ArchiveBuffer) {
        ShaderCode_FreeBase(s);
        return 0;
    }
    s.ArchiveSize = archiveSize;
    DRA_ClearContext(&s.Archive);
    // Terminate closes this archive before freeing ArchiveBuffer.
    if (DRA_OpenFromMemory(&s.Archive, s.ArchiveBuffer, archiveSize, 0, 0, nullptr, nullptr) < 0) {
        ShaderCode_FreeBase(s);
        return 0;
    }
    // BaseDone is set last, so a thread whose acquire load sees it also sees the buffers and the
    // archive.
    s.BaseDone.store(1, std::memory_order_release);
    return 1;
}

int Graphics_D3D11_ShaderCode_Base_Terminate(void) {
    D3D11_SHADER_CODE_STATE &s = D3D11_SHADER_CODE;
    // Returns 1 whether or not anything was initialized.
    if (!s.BaseDone.load(std::memory_order_acquire)) return 1;
    DRA_Close(&s.Archive);
    ShaderCode_FreeBase(s);
    s.BaseDone.store(0, std::memory_order_release);
    return 1;
}

int Graphics_D3D11_ShaderCode_Normal3D_Initialize(void) {
    D3D11_SHADER_CODE_STATE &s = D3D11_SHADER_CODE;
    if (s.Normal3DDone.load(std::memory_order_acquire)) return 1;
    return ShaderCode_UnpackLocked(&s.Normal3DDone, &s.Normal3DBuffer, D3D11_Normal3DCodeBlob,
                                   &g_normal3DText, s.Normal3D, D3D11_NORMAL3DCODE_COUNT);
}

// Unlike Normal3D, there is no check before the lock; UnpackLocked checks ModelDone itself.
int Graphics_D3D11_ShaderCode_Model_Initialize(void) {
    D3D11_SHADER_CODE_STATE &s = D3D11_SHADER_CODE;
    return ShaderCode_UnpackLocked(&s.ModelDone, &s.ModelBuffer, D3D11_ModelCodeBlob, &g_modelText, s.Model,
                                   D3D11_MODELCODE_COUNT);
}

int Graphics_D3D11_ShaderCode_Terminate3D(void) {
    D3D11_SHADER_CODE_STATE &s = D3D11_SHADER_CODE;
    // The text-decode states stay at 1, so the next initialize only LZ-decodes again.
    DR_FREE(s.Normal3DBuffer);
    DR_FREE(s.ModelBuffer);
    s.Normal3DBuffer = s.ModelBuffer = nullptr;
    std::memset(s.Normal3D, 0, sizeof s.Normal3D);
    std::memset(s.Model, 0, sizeof s.Model);
    s.Normal3DDone.store(0, std::memory_order_release);
    s.ModelDone.store(0, std::memory_order_release);
    return 1;
}

// Returns 1 only when alpha testing is on and alphaFunc is anything but 5. The result is always 0
// or 1, never the raw enable value.
int Graphics_D3D11_IsAlphaTestNeeded(int alphaTestEnable, int alphaFunc) {
    return alphaTestEnable && alphaFunc != 5 ? 1 : 0;
}
