// The effective draw values of frames and meshes (visibility, colour scales,
// opacity), the product of their own values down the frame tree. They are
// recomputed lazily: a changed node has its bit set, and a reader refreshes
// the highest changed ancestor's subtree in one walk before it reads.
#include <cstring>

#include "model/model_system.h"

namespace {

constexpr int kStackSize = MODEL_FRAME_DEPTH_MAX + 1;

// The values of what lies above a node.
struct ParentValues {
    uint8_t visible;
    uint8_t useScale;
    const float *scales;
    float opacity;
};

ParentValues ModelValues(const MODEL_HANDLE_DATA *model) {
    return {model->Visible, model->ColorScaleSet, model->ColorScales, model->OpacityRate};
}

ParentValues FrameValues(const MODEL_FRAME *frame) {
    return {frame->DrawVisible, frame->DrawUseColorScale, frame->DrawColorScales, frame->DrawOpacityRate};
}

// Returns the effective scale flag; out is written only when it becomes 1.
uint8_t CombineScales(const ParentValues &p, uint8_t ownSet, const float *own, float *out) {
    if (p.useScale) {
        if (ownSet) {
            for (int i = 0; i < 16; i++)
                out[i] = p.scales[i] * own[i];
        } else {
            std::memcpy(out, p.scales, 16 * sizeof(float));
        }
        return 1;
    }
    if (ownSet) {
        std::memcpy(out, own, 16 * sizeof(float));
        return 1;
    }
    return 0;
}

void CombineFrame(MODEL_FRAME *frame, const ParentValues &p) {
    frame->DrawUseColorScale =
        CombineScales(p, frame->ColorScaleSet, frame->ColorScales, frame->DrawColorScales);
    frame->DrawOpacityRate = p.opacity * frame->OpacityRate;
    frame->DrawVisible = frame->Visible && p.visible ? 1 : 0;
}

void CombineMesh(MODEL_MESH *mesh) {
    ParentValues p = FrameValues(mesh->Frame);
    // The four effective scales lie one after the other, in the order of the
    // sixteen own scales.
    float scales[16];
    std::memcpy(scales + 0, mesh->DiffuseScale, 16);
    std::memcpy(scales + 4, mesh->AmbientScale, 16);
    std::memcpy(scales + 8, mesh->SpecularScale, 16);
    std::memcpy(scales + 12, mesh->EmissiveScale, 16);
    mesh->UseColorScale = CombineScales(p, mesh->ColorScaleSet, mesh->ColorScales, scales);
    std::memcpy(mesh->DiffuseScale, scales + 0, 16);
    std::memcpy(mesh->AmbientScale, scales + 4, 16);
    std::memcpy(mesh->SpecularScale, scales + 8, 16);
    std::memcpy(mesh->EmissiveScale, scales + 12, 16);
    mesh->OpacityRate = p.opacity * mesh->OwnOpacityRate;
    mesh->DrawVisible = mesh->Visible && p.visible ? 1 : 0;
    mesh->SemiTransKnown = 0;
}

} // namespace

void MDL_ClearChangeFlags(const MODEL_CHANGE_INFO *info, uint32_t *flag) {
    if (!info->SubtreeMasks) {
        *flag &= ~info->OwnMask;
        return;
    }
    for (int i = 0; i < info->SubtreeWordCount; i++)
        flag[i] &= ~info->SubtreeMasks[i];
}

void MDL_RefreshDrawValues(MODEL_FRAME *frame, MODEL_MESH *mesh) {
    if (!frame) frame = mesh->Frame;
    MODEL_HANDLE_DATA *model = frame->Model;
    if (!MDL_IsChanged(frame->ChangeInfo, frame->ChangeFlag)) {
        if (mesh) {
            CombineMesh(mesh);
            *mesh->ChangeFlag &= ~mesh->ChangeInfo->OwnMask;
        }
        return;
    }

    MODEL_FRAME *stack[kStackSize];
    uint8_t visitSiblings[kStackSize];
    int depth = 0;
    if (model->ChangeFlags[0] & 1) {
        std::memset(model->ChangeFlags, 0, (size_t)model->ChangeFlagsSize);
        stack[0] = &model->Frames[0];
        visitSiblings[0] = 1;
    } else {
        while (frame->Parent && MDL_IsChanged(frame->Parent->ChangeInfo, frame->Parent->ChangeFlag))
            frame = frame->Parent;
        MDL_ClearChangeFlags(frame->ChangeInfo, frame->ChangeFlag);
        stack[0] = frame;
        visitSiblings[0] = 0;
    }
    depth = 1;
    const ParentValues top = ModelValues(model);
    while (depth > 0) {
        depth--;
        MODEL_FRAME *g = stack[depth];
        const uint8_t siblings = visitSiblings[depth];
        CombineFrame(g, g->Parent ? FrameValues(g->Parent) : top);
        g->SemiTransKnown = 0;
        for (int i = 0; i < g->BaseData->MeshCount; i++)
            CombineMesh(&g->Meshes[i]);
        // The validation of the base holds the tree within the stack's depth;
        // the test here keeps a damaged tree from writing past it.
        if (siblings && g->Next && depth < kStackSize) {
            stack[depth] = g->Next;
            visitSiblings[depth++] = 1;
        }
        if (g->FirstChild && depth < kStackSize) {
            stack[depth] = g->FirstChild;
            visitSiblings[depth++] = 1;
        }
    }
}
