#include "gpu/d3d11_hooks.h"
#include "gpu/d3d11/d3d11_objects.h"

bool D3D11_IsBackedByWindow(ID3D11Resource *resource) {
    const D3D11_RESOURCE *res = D3D11_ToResource(resource);
    return res && res->Backing && res->Backing->Content == D3D11_BACKING_WINDOW;
}
