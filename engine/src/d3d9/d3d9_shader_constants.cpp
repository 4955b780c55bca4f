// Per-register ownership makes a switch of the active sets cheap: only runs
// of registers whose owner changes are sent, and a write to an active set
// that owns its registers goes out straight from the caller's values.
#include "d3d9/d3d9_shader_constants.h"

#include <cstring>
#include <vector>

#include "d3d9/d3d9_device.h"
#include "graphics/graphics.h"

// Zero-initialised, which would make set 0 the owner of every register;
// Graphics_D3D9_ShaderConstant_Initialize must run first to mark every register as having no owner
// and to fill each set's register count and size.
D3D9_SHADER_CONSTANT_INFO D3D9SHADERCONST;

namespace {

// Indexed by kind in the order vertex float, int, bool, then pixel float, int, bool. The largest
// kind, 256 vertex float registers of 16 bytes, needs 4096 bytes, which is the size of each Values
// buffer and of Upload's work buffer.
constexpr int kUnitNum[D3D9_SHADER_CONSTANT_KINDS] = {256, 16, 16, 224, 16, 16};
constexpr int kUnitSize[D3D9_SHADER_CONSTANT_KINDS] = {16, 16, 4, 16, 16, 4};

// The check is written as count <= num - start so that start + count cannot overflow. A range that
// ends exactly at the last register passes, and so does an empty one: kind 2, start 16, count 0 is
// accepted.
bool RangeOk(int kind, int start, int count) {
    return kind >= 0 && kind < D3D9_SHADER_CONSTANT_KINDS && start >= 0 && count >= 0 &&
           start <= kUnitNum[kind] && count <= kUnitNum[kind] - start;
}

// Any kind outside 0 to 5 sends nothing.
void SendToDevice(int kind, int start, const void *values, int count) {
    switch (kind) {
    case 0:
        Direct3DDevice9_SetVertexShaderConstantF(start, (const float *)values, count);
        break;
    case 1:
        Direct3DDevice9_SetVertexShaderConstantI(start, (const int *)values, count);
        break;
    case 2:
        Direct3DDevice9_SetVertexShaderConstantB(start, (const BOOL *)values, count);
        break;
    case 3:
        Direct3DDevice9_SetPixelShaderConstantF(start, (const float *)values, count);
        break;
    case 4:
        Direct3DDevice9_SetPixelShaderConstantI(start, (const int *)values, count);
        break;
    case 5:
        Direct3DDevice9_SetPixelShaderConstantB(start, (const BOOL *)values, count);
        break;
    }
}

// Gathers each register of the range from the set that the owner table names.
void GatherFromOwners(const D3D9_SHADER_CONSTANT_INFO *info, const uint8_t *owner, int kind, int start,
                      int count, uint8_t *out) {
    // A register's bytes sit at r * size in the owning set's Values, the same offset the device
    // copy uses. In out they start at zero for the register start. A register with no owner is
    // zero-filled.
    const int size = kUnitSize[kind];
    for (int r = start; r < start + count; r++) {
        uint8_t *dest = out + (r - start) * size;
        if (owner[r] == D3D9_SHADER_CONSTANT_NO_OWNER)
            std::memset(dest, 0, size);
        else
            std::memcpy(dest, info->Sets[kind][owner[r]].Values + r * size, size);
    }
}

} // namespace

// Every set starts inactive with no use areas, UseMask 0 and every value zero. The memset works on
// the owner tables because their elements are single bytes.
int Graphics_D3D9_ShaderConstant_Initialize(D3D9_SHADER_CONSTANT_INFO *info) {
    std::memset(info, 0, sizeof *info);
    std::memset(info->Owner, D3D9_SHADER_CONSTANT_NO_OWNER, sizeof info->Owner);
    for (int kind = 0; kind < D3D9_SHADER_CONSTANT_KINDS; kind++) {
        for (int set = 0; set < D3D9_SHADER_CONSTANT_SETS; set++) {
            info->Sets[kind][set].UnitNum = kUnitNum[kind];
            info->Sets[kind][set].UnitSize = kUnitSize[kind];
        }
        info->DeviceCopy[kind].UnitNum = kUnitNum[kind];
        info->DeviceCopy[kind].UnitSize = kUnitSize[kind];
    }
    return 0;
}

// Starts and ends are kept in 16 bits, so a range outside 0 to 0xFFFF, or an empty one, leaves the
// set unchanged. Every call returns 0.
int Graphics_D3D9_ShaderConstant_ChangeUseArea(D3D9_SHADER_CONSTANT_SET *set, int add, int start, int count) {
    if (count <= 0 || start < 0 || start > 0xFFFF || count > 0xFFFF - start) return 0;
    const int a = start, b = start + count;
    std::vector<D3D9_SHADER_CONSTANT_AREA> out;
    out.reserve(set->AreaNum + 2);
    // Adding merges every area that overlaps or touches the range. With areas {0,4} and {8,12},
    // adding start 4 count 4 gives lo 4 and hi 8. {0,4} touches, so lo becomes 0; {8,12} touches,
    // so hi becomes 12. The result is the single area {0,12}.
    if (add) {
        int lo = a, hi = b;
        bool placed = false;
        for (int i = 0; i < set->AreaNum; i++) {
            const D3D9_SHADER_CONSTANT_AREA &area = set->UseArea[i];
            if (area.End < lo) {
                out.push_back(area);
            } else if (area.Start > hi) {
                if (!placed) out.push_back({(uint16_t)lo, (uint16_t)hi}), placed = true;
                out.push_back(area);
            } else {
                // Overlaps or touches: one area.
                if (area.Start < lo) lo = area.Start;
                if (area.End > hi) hi = area.End;
            }
        }
        if (!placed) out.push_back({(uint16_t)lo, (uint16_t)hi});
    } else {
        for (int i = 0; i < set->AreaNum; i++) {
            const D3D9_SHADER_CONSTANT_AREA &area = set->UseArea[i];
            if (area.End <= a || area.Start >= b) {
                out.push_back(area);
                continue;
            }
            if (area.Start < a) out.push_back({area.Start, (uint16_t)a});
            if (area.End > b) out.push_back({(uint16_t)b, area.End});
        }
    }
    // A full list widens its last area over the one that no longer fits: the
    // set then claims a few registers it never wrote, which is harmless, where
    // a 257th entry would write past the list.
    while ((int)out.size() > D3D9_SHADER_CONSTANT_MAX_AREAS) {
        out[out.size() - 2].End = out.back().End;
        out.pop_back();
    }
    // An empty result leaves AreaNum 0; the old entries stay in the array but are no longer read.
    set->AreaNum = (int)out.size();
    if (!out.empty()) std::memcpy(set->UseArea, out.data(), out.size() * sizeof out[0]);
    return 0;
}

// The checks run in this order: no device gives -1, a bad kind gives 0, a bad range gives -1.
int Graphics_D3D9_ShaderConstant_Upload(D3D9_SHADER_CONSTANT_INFO *info, int kind, int start,
                                        const void *values, int count) {
    if (!Direct3DDevice9_IsValid()) return -1;
    if (kind < 0 || kind >= D3D9_SHADER_CONSTANT_KINDS) return 0;
    if (!RangeOk(kind, start, count)) return -1;
    uint8_t work[4096];
    if (!values) {
        GatherFromOwners(info, info->Owner[kind], kind, start, count, work);
        values = work;
    }
    // The device copy is written even while shaders are off, so it always holds what the registers
    // should show.
    if (GRAPHICS.UseShaders) SendToDevice(kind, start, values, count);
    // memmove rather than memcpy, because values may point into the device copy itself.
    std::memmove(info->DeviceCopy[kind].Values + start * kUnitSize[kind], values, count * kUnitSize[kind]);
    return 0;
}

int Graphics_D3D9_ShaderConstant_Set(D3D9_SHADER_CONSTANT_INFO *info, int kind, int set, int start,
                                     const void *values, int count, int addArea) {
    // A rejected call stores nothing, not even the use area.
    if (!RangeOk(kind, start, count) || set < 0 || set >= D3D9_SHADER_CONSTANT_SETS || !values) return -1;
    D3D9_SHADER_CONSTANT_SET &s = info->Sets[kind][set];
    if (addArea) Graphics_D3D9_ShaderConstant_ChangeUseArea(&s, 1, start, count);
    std::memmove(s.Values + start * s.UnitSize, values, count * s.UnitSize);
    // An inactive set only stores its values and marks them written; nothing is sent until
    // SetUseSets activates it.
    const bool active = info->ActiveFlag[set] != 0;
    bool mixed = false;
    for (int r = start; r < start + count; r++) {
        info->Used[kind][set][r] = 1;
        if (!active) continue;
        uint8_t &owner = info->Owner[kind][r];
        // A register that is free, or owned by this set or a lower one, passes to this set. One
        // owned by a higher active set stays with that set. For example, if set 1 owns register 5
        // and set 0 writes registers 4 to 6, the range becomes mixed.
        if (owner == D3D9_SHADER_CONSTANT_NO_OWNER || owner <= set)
            owner = (uint8_t)set;
        else
            mixed = true;
    }
    // A mixed range is re-gathered from the owners, so register 5 keeps set 1's value while 4 and
    // 6 take the caller's values.
    if (active) Graphics_D3D9_ShaderConstant_Upload(info, kind, start, mixed ? nullptr : values, count);
    return 0;
}

int Graphics_D3D9_ShaderConstant_ReleaseArea(D3D9_SHADER_CONSTANT_INFO *info, int kind, int set, int start,
                                             int count) {
    // Registers this set does not own only lose their written mark.
    if (!RangeOk(kind, start, count) || set < 0 || set >= D3D9_SHADER_CONSTANT_SETS) return -1;
    Graphics_D3D9_ShaderConstant_ChangeUseArea(&info->Sets[kind][set], 0, start, count);
    // Registers handed to a lower set are sent again, in runs; those left
    // without an owner keep their device values rather than being zeroed.
    int runStart = -1;
    // The loop runs one step past the range, where handedBack stays false, so a run still open at
    // the end is uploaded. Say set 2 releases registers 10 to 13 and only set 0 wrote 10 and 11.
    // Registers 10 and 11 go to set 0, and at register 12 the run of 2 from 10 is sent.
    for (int r = start; r <= start + count; r++) {
        bool handedBack = false;
        if (r < start + count) {
            info->Used[kind][set][r] = 0;
            uint8_t &owner = info->Owner[kind][r];
            if (owner == set) {
                owner = D3D9_SHADER_CONSTANT_NO_OWNER;
                // The new owner is the highest lower set that has written the register, as Used
                // records, whatever its active flag.
                for (int lower = set - 1; lower >= 0; lower--) {
                    if (info->Used[kind][lower][r]) {
                        owner = (uint8_t)lower;
                        handedBack = true;
                        break;
                    }
                }
            }
        }
        if (handedBack && runStart < 0) runStart = r;
        if (!handedBack && runStart >= 0) {
            Graphics_D3D9_ShaderConstant_Upload(info, kind, runStart, nullptr, r - runStart);
            runStart = -1;
        }
    }
    return 0;
}

int Graphics_D3D9_ShaderConstant_SetUseSets(D3D9_SHADER_CONSTANT_INFO *info, unsigned int mask) {
    if (!Direct3DDevice9_IsValid()) return -1;
    // An unchanged mask returns at once and sends nothing.
    if (mask == info->UseMask) return 0;
    info->UseMask = mask;
    for (int set = 0; set < D3D9_SHADER_CONSTANT_SETS; set++)
        info->ActiveFlag[set] = (mask >> set) & 1;
    uint8_t owner[D3D9_SHADER_CONSTANT_KINDS][256];
    std::memset(owner, D3D9_SHADER_CONSTANT_NO_OWNER, sizeof owner);
    // The new owners are rebuilt from the active sets' use areas. Sets are visited in ascending
    // order, so a higher set overwrites a lower one. Areas can reach 0xFFFF, so each is clipped to
    // the kind's register count.
    for (int set = 0; set < D3D9_SHADER_CONSTANT_SETS; set++) {
        if (!info->ActiveFlag[set]) continue;
        for (int kind = 0; kind < D3D9_SHADER_CONSTANT_KINDS; kind++) {
            const D3D9_SHADER_CONSTANT_SET &s = info->Sets[kind][set];
            for (int i = 0; i < s.AreaNum; i++)
                for (int r = s.UseArea[i].Start; r < s.UseArea[i].End && r < kUnitNum[kind]; r++)
                    owner[kind][r] = (uint8_t)set;
        }
    }
    for (int kind = 0; kind < D3D9_SHADER_CONSTANT_KINDS; kind++) {
        struct RUN {
            int Start, Count;
        };
        std::vector<RUN> runs;
        for (int r = 0; r < kUnitNum[kind]; r++) {
            // Only registers that gain an owner different from before are sent. Those left without
            // an owner keep their device value. Changes at registers 3, 4, 5 and 9 give the runs
            // {3,3} and {9,1}.
            const bool changes =
                owner[kind][r] != D3D9_SHADER_CONSTANT_NO_OWNER && owner[kind][r] != info->Owner[kind][r];
            if (!changes) continue;
            if (!runs.empty() && runs.back().Start + runs.back().Count == r)
                runs.back().Count++;
            else
                runs.push_back({r, 1});
        }
        // The owner table is replaced before gathering, so each run reads the new owners' values
        // straight into the device copy.
        std::memcpy(info->Owner[kind], owner[kind], sizeof owner[kind]);
        for (const RUN &run : runs) {
            uint8_t *copy = info->DeviceCopy[kind].Values + run.Start * kUnitSize[kind];
            GatherFromOwners(info, info->Owner[kind], kind, run.Start, run.Count, copy);
            // Sent whether or not the shaders are in use.
            SendToDevice(kind, run.Start, copy, run.Count);
        }
    }
    return 0;
}
