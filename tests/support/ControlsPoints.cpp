#include "support/ControlsPoints.h"

#include <imgui.h>

#include <cmath>

#include "gui/Layout.h"
#include "gui/Resources.h"

namespace {

struct TextMetrics {
    float lineHeight = 0;
    float itemSpacing = 0;
};

// The bar's geometry depends on the text line height and the item spacing, which the interface gets from
// its font and style. They are read from a scratch Dear ImGui context set up the same way, so whatever
// font this process finds is the one measured; a running interface keeps its own context current.
TextMetrics interfaceMetrics() {
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGuiContext* scratch = ImGui::CreateContext();
    ImGui::SetCurrentContext(scratch);
    Resources::applyStyle();
    Resources::loadFont();
    ImGuiIO& io = ImGui::GetIO();
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);  // sizes the fonts, as the first frame does
    const ImFont* font = io.FontDefault ? io.FontDefault : io.Fonts->Fonts[0];
    const TextMetrics metrics{font->FontSize, ImGui::GetStyle().ItemSpacing.x};
    ImGui::DestroyContext(scratch);
    ImGui::SetCurrentContext(previous);
    return metrics;
}

int pixel(float at) { return static_cast<int>(std::lround(at)); }

}  // namespace

ControlsPoints controlsPoints(int windowWidth, int windowHeight) {
    static const TextMetrics metrics = interfaceMetrics();
    const layout::RootLayout root =
        layout::rootLayout(static_cast<float>(windowWidth), static_cast<float>(windowHeight));
    const layout::Rect bar = root.controls;
    const layout::ControlsGeometry g =
        layout::controlsGeometry(bar.width, bar.height, metrics.lineHeight, metrics.itemSpacing);

    ControlsPoints p;
    p.seekLeft = pixel(bar.x + g.seekbar.x);
    p.seekRight = pixel(bar.x + g.seekbar.x + g.seekbar.width);
    p.seekY = pixel(bar.y + g.seekbar.y + g.seekbar.height * 0.5f);
    p.rowY = pixel(bar.y + g.rowY + g.buttonSize * 0.5f);
    int* const centres[] = {&p.backX, &p.playX, &p.forwardX, &p.stopX};
    for (int i = 0; i < 4; ++i) *centres[i] = pixel(bar.x + g.buttonX[i] + g.buttonSize * 0.5f);
    p.buttonSize = pixel(g.buttonSize);
    p.volumeShown = g.volumeShown;
    p.volumeLeft = pixel(bar.x + g.volume.x);
    p.volumeRight = pixel(bar.x + g.volume.x + g.volume.width);
    p.volumeY = pixel(bar.y + g.volume.y + g.volume.height * 0.5f);
    return p;
}
