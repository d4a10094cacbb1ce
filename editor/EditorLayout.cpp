/*
 * Cuts a window of the given size into the editor's panels. They are stacked top to bottom with
 * 8-pixel gaps and 10-pixel side margins.
 */
#include "editor/EditorLayout.h"

EditorLayout EditorLayout::forSize (int w, int h)
{
    EditorLayout layout;
    layout.contentArea = { 0, 0, w, h };

    auto r = layout.contentArea;
    r.removeFromTop (8);
    const auto headerStrip = r.removeFromTop (48);
    layout.headerArea = { 10, headerStrip.getY(), w - 20, headerStrip.getHeight() };
    r.removeFromTop (8);
    layout.bodyArea = r;

    const int y0 = layout.bodyArea.getY();
    layout.topPanelArea = { 10, y0, w - 20, 304 };
    layout.middlePanelArea = { 10, y0 + 312, w - 20, 128 };
    layout.footerArea = { 10, layout.bodyArea.getBottom() - 26, w - 20, 18 };
    // The bottom panel fills down to 4 pixels above the footer and is at least 161 high. At 750 by
    // 703 the footer starts at 677, so the panel runs from 512 to 673: exactly 161.
    layout.bottomPanelArea = { 10, y0 + 448, w - 20, juce::jmax (161, layout.footerArea.getY() - 4 - (y0 + 448)) };
    // The pad is 284 square and sits 4 pixels inside a 292-wide box centred across the window. At
    // width 750 that puts it at x 233.
    layout.xyPadArea = { (w - 292) / 2 + 4, y0 + 8, 284, 284 };
    return layout;
}
