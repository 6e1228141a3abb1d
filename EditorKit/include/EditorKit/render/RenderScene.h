// Everything needed to draw the output frames of one edit of a recording, and
// the drawing: the screen frame with the recorded pointer and click effects,
// magnified by the zoom in effect, fitted into the canvas with padding,
// rounded corners and a drop shadow over the background, then the caption
// and the camera bubble on top. Every frame the editor shows and every frame
// an export writes is drawn here.
//
// Drawing happens on the CPU with pixman (cairo for paths, pango for text)
// into premultiplied BGRA canvases, blending in sRGB. The geometry keeps the
// edit's coordinate spaces: the canvas's drawing space has its origin at the
// bottom-left with y up (screenRect, CameraLayout::rect), pointer positions
// are source pixels with y down; toTopLeft() turns drawing-space rectangles
// into canvas rows.
//
// A scene never changes after it is built, except for its caches (the
// layout per canvas size, caption bubbles, and the backdrops it shares with
// other scenes of the same resources), each behind a mutex held only to look
// up or store. render() may run on several threads at once.
#pragma once

#include "EditorKit/EditModel.h"
#include "EditorKit/Transcript.h"
#include "EditorKit/render/CaptionRenderer.h"
#include "EditorKit/render/Canvas.h"
#include "EditorKit/render/SceneResources.h"

#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <memory>
#include <mutex>
#include <optional>

namespace orlentis {

class RenderScene {
public:
    // The scene of an edit with resources already loaded.
    RenderScene(const OpenedRecording& recording, const EditModel& edit, SceneResources resources,
        const std::optional<Transcript>& transcript);
    // The same, loading the resources, and the bundle's transcript when the
    // edit's captions are enabled (a missing or unreadable one means none).
    RenderScene(const OpenedRecording& recording, const EditModel& edit);
    ~RenderScene();
    RenderScene(const RenderScene&) = delete;
    RenderScene& operator=(const RenderScene&) = delete;

    // Draws the frame for `sourceTime` into `out`, whose size is the output
    // size; `camera` may be empty. Never fails: a missing piece drops only
    // its own layer.
    void render(const render::ImageView& screen, const render::ImageView& camera, double sourceTime,
        render::Canvas& out) const;
    render::Canvas render(const render::ImageView& screen, const render::ImageView& camera, double sourceTime,
        const QSize& outputSize) const;

    // Where the screen picture lands on a canvas (drawing space, y up).
    static QRectF screenRect(const QSizeF& source, const Background& background, const QSizeF& canvas);
    QRectF screenRect(const QSizeF& canvas) const;
    ZoomState zoomState(double sourceTime) const;

    // A drawing-space rectangle (y up) as canvas rows (y down).
    static QRectF toTopLeft(const QRectF& rect, double canvasHeight);

    // --- The pieces of one frame, as numbers ------------------------------
    struct ClickMark {
        QPointF center; // source pixels, y down
        double radius = 0; // source pixels: a solid disc to 60 %, fading out to the radius
        RGBA color;
    };
    struct CursorMark {
        QString id;
        QRectF rect; // source pixels, y down: where the cursor picture lands
        double opacity = 1;
    };
    struct PointerOverlay {
        std::optional<ClickMark> click;
        std::optional<CursorMark> cursor; // drawn over the click
    };
    // The pointer and click effect at a source time.
    PointerOverlay pointerOverlay(double sourceTime) const;
    // The click effect at a time for a drawing scale (pixels per point).
    std::optional<ClickMark> clickEffect(double sourceTime, double scale) const;

    // Source pixels (y down) to canvas pixels (y down) for a frame: the zoom
    // and the fit in one uniform scale and an offset.
    struct Mapping {
        double scale = 1;
        QPointF offset;
        QPointF map(const QPointF& p) const { return offset + p * scale; }
    };
    Mapping sourceToCanvas(double sourceTime, const QSizeF& canvas) const;

    // The centred square of a camera frame that the bubble shows.
    static QRectF cameraCrop(const QSizeF& frame);
    // The caption's font size and widest bubble for a canvas and screen rectangle.
    static double captionFontSize(const CaptionStyle& style, const QSizeF& canvas);
    static double captionMaxWidth(const QRectF& screen) { return 0.9 * screen.width(); }
    // The fade of the camera bubble at a zoom (1: fully shown).
    double cameraFade(const ZoomState& zoom) const;

    // --- The scene's fields ---------------------------------------------
    const PointerTrack& pointer() const { return m_resources.pointer; }
    const Background& background() const { return m_background; }
    const CameraLayout& camera() const { return m_camera; }
    const QList<ZoomSegment>& zooms() const { return m_zooms; }
    const QHash<QString, std::shared_ptr<const render::Canvas>>& cursorImages() const { return m_resources.cursorImages; }
    const QList<Transcript::Line>& captionLines() const { return m_captionLines; }
    CaptionRenderer& captions() const { return m_captions; }

    // Where an image fill's file is read from: an absolute path as given; a
    // relative one only inside the bundle (no "..", no link leading out).
    static std::optional<QString> fillImagePath(const QString& path, const QString& bundle);

private:
    struct Layout;
    std::shared_ptr<const Layout> layout(const QSize& canvas) const;
    std::shared_ptr<const Layout> makeLayout(const QSize& canvas) const;
    std::shared_ptr<const render::Backdrop> makeBackdrop(const QSize& canvas) const;
    Mapping mapping(const QRectF& screen, const ZoomState& zoom) const;

    QSizeF m_sourceSize;
    SceneResources m_resources;
    EditModel::PointerStyle m_pointerStyle;
    Background m_background;
    CameraLayout m_camera;
    CaptionStyle m_captionStyle;
    QList<ZoomSegment> m_zooms;
    // The file of an image fill, read for each backdrop at the size it is
    // shown there; none for other fills or a path leading out of the bundle.
    std::optional<QString> m_backgroundFile;
    QList<Transcript::Line> m_captionLines;
    mutable CaptionRenderer m_captions;

    mutable std::mutex m_layoutMutex; // guards m_layout, held only to look up or store
    mutable std::shared_ptr<const Layout> m_layout;
};

} // namespace orlentis
