// The preview's arithmetic: fitting the picture into its area, moving the
// camera bubble by a drag, and the zoom focus a click sets on a zoomed
// preview, with its marker back where the click was.
#include "views/PreviewGeometry.h"

#include "EditorKit/testing/Printing.h"

#include <gtest/gtest.h>

using namespace orlentis;
using namespace orlentis::PreviewGeometry;

namespace {

TEST(PreviewGeometryTest, PictureFitsTheAreaInsideItsMargin)
{
    EXPECT_EQ(fittedSize({1000, 656}, {1920, 1080}), QSizeF(944, 531));
    const QSizeF tiny = fittedSize({40, 30}, {1920, 1080});
    EXPECT_LE(tiny.width(), 16.0 / 9 + 1e-9);
    EXPECT_GT(tiny.width(), 0);
    EXPECT_GT(fittedSize({500, 500}, {0, 0}).width(), 0); // a canvas without size divides by 1
}

TEST(PreviewGeometryTest, CameraDragMovesTheCentreByTheFractionDragged)
{
    CameraLayout camera; // bottom right
    const QSizeF preview(500, 300);
    const QRectF before = cameraRect(camera, preview);
    EXPECT_NEAR(before.bottom(), 300 - 0.03 * 300, 1e-9); // origin turned to the top left
    const NormalizedPoint moved = draggedCameraCenter(camera, preview, {50, 0});
    EXPECT_NEAR(moved.x, before.center().x() / 500 + 0.1, 1e-12);
    EXPECT_NEAR(moved.y, before.center().y() / 300, 1e-12);
    // Past the right edge the centre is kept as computed; the bubble stops at the edge.
    const NormalizedPoint outside = draggedCameraCenter(camera, preview, {400, 0});
    EXPECT_GT(outside.x, 1);
    camera.position = CameraLayout::Position::custom;
    camera.center = outside;
    EXPECT_NEAR(cameraRect(camera, preview).right(), 500, 1e-9);
}

TEST(PreviewGeometryTest, FocusClickAndMarkerAreInverse)
{
    struct Case {
        QPointF local;
        ZoomState state;
        NormalizedPoint focus;
    };
    const QSizeF screen(400, 200);
    const ZoomState zoomed {2, {0.7, 0.4}, 1};
    const QList<Case> cases = {
        {{200, 100}, ZoomState::none(), {0.5, 0.5}}, // the centre, outside every zoom
        {{0, 0}, ZoomState::none(), {0, 0}},
        {{200, 100}, zoomed, {0.7, 0.4}},
        {{400, 100}, zoomed, {0.95, 0.4}},
        {{-400, 900}, zoomed, {0, 1}}, // limited to the picture
    };
    for (const Case& c : cases) {
        const NormalizedPoint focus = focusForClick(c.local, screen, c.state);
        EXPECT_NEAR(focus.x, c.focus.x, 1e-12) << c.local.x();
        EXPECT_NEAR(focus.y, c.focus.y, 1e-12) << c.local.y();
    }
    const QRectF placed(30, 20, 400, 200);
    const QPointF marker = focusMarker(focusForClick({123, 45}, screen, zoomed), placed, zoomed);
    EXPECT_NEAR(marker.x(), 30 + 123, 1e-9);
    EXPECT_NEAR(marker.y(), 20 + 45, 1e-9);
}

} // namespace
