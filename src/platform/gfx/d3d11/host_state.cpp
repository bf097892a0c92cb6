// Working in a host's Direct3D 11 context (Context::beginHost/endHost): the pipeline state
// a draw of the layer sets (input assembly, both shader stages, the pixel stage's views and
// samplers, the constant buffers) is saved at beginHost() and put back at endHost(). The
// host's targets, viewport, blend, depth and rasterizer states are never changed in
// between: a draw in host mode goes where and how the host has set up.
#include "platform/gfx/d3d11/d3d11_internal.h"

namespace vortelle::gfx {

void Context::beginHost() {
    detail::Core& c = *core_;
    if (c.hostMode || !c.context) return;
    detail::HostState& h = c.host;
    h = {};
    ID3D11DeviceContext* dc = c.context.Get();
    dc->IAGetInputLayout(&h.layout);
    dc->IAGetVertexBuffers(0, 1, &h.vertexBuffer, &h.stride, &h.offset);
    dc->IAGetIndexBuffer(&h.indexBuffer, &h.indexFormat, &h.indexOffset);
    dc->IAGetPrimitiveTopology(&h.topology);
    dc->VSGetShader(&h.vertexShader, nullptr, nullptr);
    dc->PSGetShader(&h.pixelShader, nullptr, nullptr);
    ID3D11ShaderResourceView* views[kTextureSlots] = {};
    dc->PSGetShaderResources(0, kTextureSlots, views);
    ID3D11SamplerState* samplers[kSamplerSlots] = {};
    dc->PSGetSamplers(0, kSamplerSlots, samplers);
    // The Get calls hand out references of their own, which the saved pointers take over.
    for (int i = 0; i < kTextureSlots; ++i) h.views[i].Attach(views[i]);
    for (int i = 0; i < kSamplerSlots; ++i) h.samplers[i].Attach(samplers[i]);
    for (int stage = 0; stage < 2; ++stage) {
        ID3D11Buffer* constants[kConstantSlots] = {};
        if (stage == 0) {
            dc->VSGetConstantBuffers(0, kConstantSlots, constants);
        } else {
            dc->PSGetConstantBuffers(0, kConstantSlots, constants);
        }
        for (int i = 0; i < kConstantSlots; ++i) h.constants[stage][i].Attach(constants[i]);
    }
    c.hostMode = true;
}

void Context::endHost() {
    detail::Core& c = *core_;
    if (!c.hostMode) return;
    c.hostMode = false;
    detail::HostState& h = c.host;
    ID3D11DeviceContext* dc = c.context.Get();
    dc->IASetInputLayout(h.layout.Get());
    ID3D11Buffer* vertexBuffer = h.vertexBuffer.Get();
    dc->IASetVertexBuffers(0, 1, &vertexBuffer, &h.stride, &h.offset);
    dc->IASetIndexBuffer(h.indexBuffer.Get(), h.indexFormat, h.indexOffset);
    dc->IASetPrimitiveTopology(h.topology);
    dc->VSSetShader(h.vertexShader.Get(), nullptr, 0);
    dc->PSSetShader(h.pixelShader.Get(), nullptr, 0);
    ID3D11ShaderResourceView* views[kTextureSlots] = {};
    for (int i = 0; i < kTextureSlots; ++i) views[i] = h.views[i].Get();
    dc->PSSetShaderResources(0, kTextureSlots, views);
    ID3D11SamplerState* samplers[kSamplerSlots] = {};
    for (int i = 0; i < kSamplerSlots; ++i) samplers[i] = h.samplers[i].Get();
    dc->PSSetSamplers(0, kSamplerSlots, samplers);
    for (int stage = 0; stage < 2; ++stage) {
        ID3D11Buffer* constants[kConstantSlots] = {};
        for (int i = 0; i < kConstantSlots; ++i) constants[i] = h.constants[stage][i].Get();
        if (stage == 0) {
            dc->VSSetConstantBuffers(0, kConstantSlots, constants);
        } else {
            dc->PSSetConstantBuffers(0, kConstantSlots, constants);
        }
    }
    h = {};
}

}  // namespace vortelle::gfx
