// Drawing one output frame (see RenderScene.h).
#include "EditorKit/render/RenderScene.h"

#include "EditorKit/render/BackgroundPicture.h"
#include "EditorKit/render/Raster.h"
#include "EditorKit/Subtitles.h"
#include "RecordingBundle/BundlePath.h"
#include "MediaKit/VectorState.h"

#include <pixman.h>

#include <QDir>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace orlentis {

using render::Canvas;
using render::ImageView;
using render::Mask;

namespace {

// Measured in the unit of the source times; clickEffect() divides a click's age by them to get its
// progress from 0 to 1.
constexpr double rippleDuration = 0.45;
constexpr double highlightDuration = 0.35;

double unit(double v) { return std::clamp(v, 0.0, 1.0); }

// 0xAARRGGBB, premultiplied.
uint32_t premultiplied(const RGBA& c)
{
    // Channels are multiplied by alpha before rounding: pure red at alpha 0.5 becomes 0x80800000.
    const double a = unit(c.alpha);
    const auto channel = [](double v) { return uint32_t(std::lround(unit(v) * 255)); };
    return channel(a) << 24 | channel(c.red * a) << 16 | channel(c.green * a) << 8 | channel(c.blue * a);
}

pixman_color_t pixmanColor(const RGBA& c, bool premultiply)
{
    const double a = unit(c.alpha);
    // solid() needs colours already multiplied by alpha, whereas pixman's gradient stops take them
    // unmultiplied; `premultiply` chooses between the two.
    const double f = premultiply ? a : 1;
    const auto channel = [](double v) { return uint16_t(std::lround(unit(v) * 65535)); };
    return {channel(c.red * f), channel(c.green * f), channel(c.blue * f), channel(a)};
}

// Owns one reference to a pixman image and releases it at the end of the scope. Copying is deleted
// because two owners would release the same reference twice. It may hold null, as when
// render::wrap() gets an empty view.
struct ImageRef {
    pixman_image_t* image = nullptr;
    explicit ImageRef(pixman_image_t* image)
        : image(image)
    {
    }
    ~ImageRef()
    {
        if (image)
            pixman_image_unref(image);
    }
    ImageRef(const ImageRef&) = delete;
    ImageRef& operator=(const ImageRef&) = delete;
    explicit operator bool() const { return image != nullptr; }
};

ImageRef solid(const RGBA& color)
{
    const pixman_color_t c = pixmanColor(color, true);
    // Returned as a temporary, so the ImageRef is built directly in the caller's variable and no
    // copy is needed.
    return ImageRef(pixman_image_create_solid_fill(&c));
}

// Samples `image` so that canvas point q reads source point a·q + t.
void setInverse(pixman_image_t* image, double a, double tx, double ty, double ay = 0)
{
    // pixman transforms go from destination to source, hence the inverse. To draw at twice the
    // size starting at canvas x = 100, a is 0.5 and tx is -50, so canvas 100 reads source 0. `ay`
    // = 0 means the same factor in both directions. The transform stays on the image until it is
    // set again.
    pixman_f_transform f;
    pixman_f_transform_init_identity(&f);
    f.m[0][0] = a;
    f.m[0][2] = tx;
    f.m[1][1] = ay != 0 ? ay : a;
    f.m[1][2] = ty;
    pixman_transform t;
    pixman_transform_from_pixman_f_transform(&t, &f);
    pixman_image_set_transform(image, &t);
}

// Bilinear, or an area filter when shrinking by much (worth it only for
// pictures drawn once, such as the cached backdrop).
void setFilter(pixman_image_t* image, double sourcePerCanvasPixel, bool allowArea)
{
    // `sourcePerCanvasPixel` is above 1 when shrinking. Bilinear sampling looks at only 2 × 2
    // source pixels, so beyond about 1.4 it starts to skip some; the convolution covers them all
    // at a higher cost per pixel.
    if (allowArea && sourcePerCanvasPixel > 1.4) {
        int count = 0;
        const pixman_fixed_t scale = pixman_double_to_fixed(sourcePerCanvasPixel);
        pixman_fixed_t* params = pixman_filter_create_separable_convolution(&count, scale, scale, PIXMAN_KERNEL_LINEAR,
            PIXMAN_KERNEL_LINEAR, PIXMAN_KERNEL_BOX, PIXMAN_KERNEL_BOX, 2, 2);
        if (params) {
            pixman_image_set_filter(image, PIXMAN_FILTER_SEPARABLE_CONVOLUTION, params, count);
            // pixman keeps its own copy of the parameters, so the array it allocated is released
            // here. If it could not be made, the code falls through to bilinear.
            free(params);
            return;
        }
    }
    pixman_image_set_filter(image, PIXMAN_FILTER_BILINEAR, nullptr, 0);
}

// Copies `from` into `out` except inside `hole`, whose corner squares of
// side `corner` are copied too.
void copyOutside(const Canvas& from, Canvas& out, QRect hole, int corner)
{
    // Both canvases must have the same size, since one stride and height serve for both.
    const int w = out.width(), h = out.height(), stride = out.stride();
    hole &= QRect(0, 0, w, h);
    if (hole.isEmpty()) {
        std::memcpy(out.bits(), from.bits(), std::size_t(stride) * h);
        return;
    }
    const std::uint8_t* in = from.bits();
    std::uint8_t* to = out.bits();
    if (hole.top() > 0)
        std::memcpy(to, in, std::size_t(stride) * hole.top());
    for (int y = hole.top(); y <= hole.bottom(); ++y) {
        // True in the first and last `corner` rows of the hole, where the copied parts reach
        // further in. For a hole over columns 10 to 109 with a corner of 8, such a row copies
        // columns 0 to 17 and from 102 on; the other rows copy 0 to 9 and from 110 on.
        const bool band = y < hole.top() + corner || y > hole.bottom() - corner;
        const int left = hole.left() + (band ? corner : 0);
        const int right = hole.right() + 1 - (band ? corner : 0);
        const std::size_t row = std::size_t(y) * stride;
        std::memcpy(to + row, in + row, std::size_t(left) * 4);
        std::memcpy(to + row + std::size_t(right) * 4, in + row + std::size_t(right) * 4, std::size_t(w - right) * 4);
    }
    if (hole.bottom() + 1 < h) {
        const std::size_t row = std::size_t(hole.bottom() + 1) * stride;
        std::memcpy(to + row, in + row, std::size_t(stride) * (h - hole.bottom() - 1));
    }
}

// Canvases for this thread's intermediate pictures, kept between frames so
// that no frame allocates (and faults in) fresh pages.
Canvas& scratch(int slot, int width, int height)
{
    // One set per thread, so threads drawing at once do not share pixels. render() uses slot 0 for
    // the camera bubble, 1 and 2 for halving the camera and 3 and 4 for halving the screen.
    // Contents are left over from earlier use, and asking for a slot in another size replaces what
    // it held.
    thread_local std::array<Canvas, 5> canvases;
    Canvas& canvas = canvases.at(std::size_t(slot));
    if (canvas.width() != width || canvas.height() != height)
        canvas = Canvas(width, height);
    return canvas;
}

// A disc of `color` solid to 60 % of `radius` and fading out linearly to
// nothing at `radius` (premultiplied, as a radial gradient from the colour to
// transparency), drawn OVER the canvas inside `area`. Evaluated per pixel
// here: a general radial gradient costs ten times more.
void drawDisc(Canvas& out, QRect area, QPointF centre, double radius, const RGBA& color)
{
    area &= QRect(0, 0, out.width(), out.height());
    const double inner = 0.6 * radius;
    // Written as a negation so that a zero, negative or NaN radius is turned away too; `fall`
    // below divides by the difference.
    if (area.isEmpty() || !(radius > inner))
        return;
    const float alpha = float(unit(color.alpha));
    const float r = float(unit(color.red)) * alpha, g = float(unit(color.green)) * alpha, b = float(unit(color.blue)) * alpha;
    const float fall = float(1 / (radius - inner));
    media::clearUpperVectorState();
    for (int y = area.top(); y <= area.bottom(); ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(out.bits() + std::size_t(y) * out.stride());
        // Distances are taken from the pixel's centre, half a pixel in from its corner.
        const double dy = y + 0.5 - centre.y();
        for (int x = area.left(); x <= area.right(); ++x) {
            const double dx = x + 0.5 - centre.x();
            const float d = float(std::sqrt(dx * dx + dy * dy));
            // 1 up to `inner`, then a straight fall to 0 at `radius`. With radius 10, inner is 6
            // and fall is 0.25, so a pixel at distance 8 gets 0.5.
            const float k = std::clamp(1 - (d - float(inner)) * fall, 0.0f, 1.0f);
            if (k <= 0)
                continue;
            const float sa = alpha * k;
            const std::uint32_t p = row[x];
            const float keep = 1 - sa;
            // The OVER rule for one channel: the premultiplied source weighted by k, plus what the
            // disc lets through of the old pixel. The limit of 255 keeps a float error from
            // carrying into the neighbouring channel.
            const auto mix = [&](int shift, float source) {
                // Rounded by truncating v + 0.5 (v is never negative): std::lround is a library call.
                return std::uint32_t(std::min(255.0f, source * k * 255 + float(p >> shift & 0xff) * keep) + 0.5f)
                    << shift;
            };
            row[x] = mix(24, alpha) | mix(16, r) | mix(8, g) | mix(0, b);
        }
    }
}

// Draws `source`, its origin placed at `sourceAt` on the canvas, through
// `mask` (origin at `maskAt`; none: fully covered) onto `out` inside `area`.
void composite(pixman_op_t op, pixman_image_t* source, QPoint sourceAt, pixman_image_t* mask, QPoint maskAt,
    const Canvas& out, const QRect& area)
{
    const QRect clipped = area & QRect(0, 0, out.width(), out.height());
    if (clipped.isEmpty() || !source)
        return;
    media::clearUpperVectorState(); // pixman's SSE2 paths run 3.5× slower otherwise
    // The source and mask offsets are derived from the clipped corner, so clipping does not shift
    // the picture. With a source placed at x = -5, canvas column 0 reads source column 5.
    pixman_image_composite32(op, source, mask, out.image(), clipped.x() - sourceAt.x(), clipped.y() - sourceAt.y(),
        clipped.x() - maskAt.x(), clipped.y() - maskAt.y(), clipped.x(), clipped.y(), clipped.width(), clipped.height());
}

void composite(pixman_op_t op, pixman_image_t* source, const Mask* mask, const Canvas& out, const QRect& area)
{
    // The source's origin stays at the canvas origin, so a transform set by setInverse() receives
    // plain canvas coordinates. Only the mask is placed, by its own x and y.
    composite(op, source, QPoint(), mask ? mask->image() : nullptr, mask ? QPoint(mask->x, mask->y) : QPoint(), out,
        area);
}

} // namespace

// What stays the same from frame to frame for one canvas size. layout() shares it between threads,
// so it must not change once makeLayout() has returned it. Without a bubble, the masks and
// bubblePixels stay empty.
struct RenderScene::Layout {
    QSize canvas;
    std::shared_ptr<const render::Backdrop> backdrop; // copied under every frame
    bool hasBubble = false;
    QRect bubblePixels;
    Mask bubbleMask;
    Mask bubbleShadow; // its alpha 0.35 included
};

std::optional<QString> RenderScene::fillImagePath(const QString& path, const QString& bundle)
{
    // An absolute path is used as it stands. Other paths are resolved against the bundle, which
    // may yield nothing; makeBackdrop() then falls back to grey.
    if (path.startsWith(QLatin1Char('/')))
        return path;
    return BundlePath::inside(bundle, path, BundlePath::Names::withFolders);
}

RenderScene::RenderScene(const OpenedRecording& recording, const EditModel& edit, SceneResources resources,
    const std::optional<Transcript>& transcript)
    : m_sourceSize(recording.manifest.source.pixelSize)
    , m_resources(std::move(resources))
    , m_pointerStyle(edit.pointer)
    , m_background(edit.background)
    , m_camera(edit.camera)
    , m_captionStyle(edit.captions)
    , m_zooms(edit.zooms)
{
    // Set only for an image fill, and makeBackdrop() reads a file only when it is set.
    if (m_background.fill.kind == Background::Fill::Kind::image)
        m_backgroundFile = fillImagePath(m_background.fill.path, recording.bundle);
    if (edit.captions.enabled && transcript)
        m_captionLines = Subtitles::lines(*transcript, edit); // only the words the edit keeps
}

RenderScene::RenderScene(const OpenedRecording& recording, const EditModel& edit)
    : RenderScene(recording, edit, SceneResources(recording),
        edit.captions.enabled ? Transcript::load(recording.bundle) : std::nullopt)
{
}

RenderScene::~RenderScene() = default;

QRectF RenderScene::screenRect(const QSizeF& source, const Background& background, const QSizeF& canvas)
{
    // The padding is a share of the canvas's shorter side, the same on all four sides. A 1920 ×
    // 1080 source on a 1000 × 1000 canvas with padding 0.1 has 800 × 800 to fit in and becomes 800
    // × 450 at (100, 275).
    const double inset = background.isNone() ? 0 : std::min(canvas.width(), canvas.height()) * background.padding;
    const QRectF inner = QRectF(0, 0, canvas.width(), canvas.height()).adjusted(inset, inset, -inset, -inset);
    // The smaller ratio fits the whole picture in. The lower limit of 1 avoids dividing by zero
    // for a source without a size.
    const double k = std::min(inner.width() / std::max(source.width(), 1.0), inner.height() / std::max(source.height(), 1.0));
    // A padding of half the canvas or more leaves no room: the picture vanishes.
    const double scale = std::max(k, 0.0);
    const QSizeF size(source.width() * scale, source.height() * scale);
    return QRectF(inner.center().x() - size.width() / 2, inner.center().y() - size.height() / 2, size.width(),
        size.height());
}

QRectF RenderScene::screenRect(const QSizeF& canvas) const
{
    return screenRect(m_sourceSize, m_background, canvas);
}

// Turns a rectangle measured from the bottom into one measured from the top: on a canvas 100 high,
// y = 10 with height 20 becomes 70. Applying it twice gives the original back.
QRectF RenderScene::toTopLeft(const QRectF& rect, double canvasHeight)
{
    return QRectF(rect.x(), canvasHeight - rect.y() - rect.height(), rect.width(), rect.height());
}

ZoomState RenderScene::zoomState(double sourceTime) const
{
    const double sw = m_sourceSize.width(), sh = m_sourceSize.height();
    // The curve asks for the pointer through this callback, as fractions of the source size. It
    // gets nothing when the source has no size or the track has no position. The smoothing window
    // is fixed at 0.5 here, so the pointer style's own smoothing does not alter the zoom.
    return ZoomCurve::state(sourceTime, m_zooms, [&](double t) -> std::optional<NormalizedPoint> {
        if (!(sw > 0) || !(sh > 0))
            return std::nullopt;
        const std::optional<QPointF> p = m_resources.pointer.smoothedPosition(t, 0.5);
        if (!p)
            return std::nullopt;
        return NormalizedPoint {p->x() / sw, p->y() / sh};
    });
}

RenderScene::Mapping RenderScene::sourceToCanvas(double sourceTime, const QSizeF& canvas) const
{
    // Built from the same rectangle as Backdrop::screen, so the result agrees with where render()
    // draws the picture.
    return mapping(toTopLeft(screenRect(canvas), canvas.height()), zoomState(sourceTime));
}

RenderScene::Mapping RenderScene::mapping(const QRectF& screen, const ZoomState& zoom) const
{
    const double sw = m_sourceSize.width(), sh = m_sourceSize.height();
    const double fit = screen.width() / std::max(sw, 1.0);
    // Practically unzoomed, so the plain fit is used. The negated test sends a NaN scale the same
    // way.
    if (!(zoom.scale > 1.0001))
        return {fit, screen.topLeft()};
    // The zoom centre (y measured from the top) moves to the picture's middle.
    const double k = zoom.scale;
    // Solves for the offset that puts the zoom centre at the middle of the screen rectangle. With
    // a source 1000 wide, fit 0.5, k = 2 and centre 0.25, the x shift is (500 - 500) × 0.5 = 0;
    // source column 250 then lands at 250 × 1, the middle of the 500 pixels shown.
    return {fit * k, screen.topLeft() + QPointF(sw / 2 - k * sw * zoom.center.x, sh / 2 - k * sh * zoom.center.y) * fit};
}

std::optional<RenderScene::ClickMark> RenderScene::clickEffect(double t, double scale) const
{
    using Effect = EditModel::PointerStyle::ClickEffect;
    const Effect effect = m_pointerStyle.clickEffect;
    if (effect == Effect::none)
        return std::nullopt;
    const double duration = effect == Effect::ripple ? rippleDuration : highlightDuration;
    const std::optional<PointerTrack::Click> click = m_resources.pointer.recentClick(t, duration);
    if (!click)
        return std::nullopt;
    // Progress of the effect: 0 at the click, 1 when its duration is over.
    const double u = (t - click->time) / duration;
    ClickMark mark;
    mark.center = click->position;
    if (effect == Effect::ripple) {
        // The ripple grows with the eased progress while its opacity falls in a straight line.
        // Radii are in source units; render() multiplies them by the mapping's scale, so they grow
        // with the zoom.
        mark.radius = scale * (10 + 26 * ZoomCurve::ease(u));
        mark.color = RGBA(1, 1, 1, 0.55 * (1 - u));
    } else {
        mark.radius = scale * 22;
        // Full strength for the first half, then fading out: at u = 0.75 the factor is 0.5 and the
        // alpha 0.225.
        mark.color = RGBA(1, 0.85, 0.2, 0.45 * std::min(2 * (1 - u), 1.0));
    }
    if (mark.radius <= 0.5)
        return std::nullopt;
    return mark;
}

RenderScene::PointerOverlay RenderScene::pointerOverlay(double t) const
{
    PointerOverlay overlay;
    // An invisible pointer hides its click effects as well.
    if (!m_pointerStyle.visible)
        return overlay;
    const PointerTrack& track = m_resources.pointer;
    const std::optional<PointerTrack::Sample> sample = track.sample(t);
    if (!sample)
        return overlay;
    // The raw sample stands in when no smoothed position is available.
    const QPointF p = track
                          .smoothedPosition(t, m_pointerStyle.smoothing * EditModel::PointerStyle::maxSmoothingWindow)
                          .value_or(sample->position);
    const double d = track.scale() * m_pointerStyle.scale;
    double opacity = 1;
    bool idleFaded = false;
    if (m_pointerStyle.hideWhenIdle) {
        const std::optional<double> idle = track.idleTime(t);
        if (idle && *idle > EditModel::PointerStyle::idleDelay) {
            // Falls from 1 to 0 over idleFade once the delay has passed, and goes on below 0
            // afterwards; the check further down then drops the cursor.
            opacity = 1 - (*idle - EditModel::PointerStyle::idleDelay) / EditModel::PointerStyle::idleFade;
            idleFaded = true;
        }
    }
    // Set before the early returns below, so a click still shows when the cursor has faded out or
    // has no picture.
    overlay.click = clickEffect(t, d);
    if (idleFaded && !(opacity > 0.01))
        return overlay;
    if (!sample->shape)
        return overlay;
    const auto picture = m_resources.cursorImages.constFind(sample->shape->id);
    // The cursor is left out when its id is unknown, or when its entry is null or has no width.
    if (picture == m_resources.cursorImages.constEnd() || !*picture || (*picture)->width() <= 0)
        return overlay;
    const PointerTrack::Shape& shape = *sample->shape;
    // The rectangle is shifted by the scaled hot spot so that the hot spot itself lands on p
    // whatever the cursor's size.
    overlay.cursor = CursorMark {shape.id,
        QRectF(p.x() - shape.hotSpot.x() * d, p.y() - shape.hotSpot.y() * d, shape.size.width() * d,
            shape.size.height() * d),
        opacity};
    return overlay;
}

QRectF RenderScene::cameraCrop(const QSizeF& frame)
{
    // The largest centred square: a 1280 × 720 frame gives x = 280 and a side of 720.
    const double s = std::min(frame.width(), frame.height());
    return QRectF((frame.width() - s) / 2, (frame.height() - s) / 2, s, s);
}

double RenderScene::captionFontSize(const CaptionStyle& style, const QSizeF& canvas)
{
    // Tied to the shorter side, so portrait and landscape outputs of the same format get the same
    // text size: 48.6 for 1080 at scale 1.
    return style.scale * std::min(canvas.width(), canvas.height()) * 0.045;
}

double RenderScene::cameraFade(const ZoomState& zoom) const
{
    // Follows the zoom's progress, so the bubble fades out as the zoom comes in instead of
    // vanishing at once.
    return m_camera.hideWhenZoomed ? 1 - zoom.amount : 1;
}

std::shared_ptr<const RenderScene::Layout> RenderScene::layout(const QSize& canvas) const
{
    {
        // The lock covers only the look-up and the store, not the slow makeLayout(). Two threads
        // may therefore both build a layout, and the later one is kept. Each caller holds its own
        // shared_ptr, so replacing m_layout does not pull a layout from under a frame being drawn.
        // One canvas size is remembered at a time.
        std::lock_guard lock(m_layoutMutex);
        if (m_layout && m_layout->canvas == canvas)
            return m_layout;
    }
    std::shared_ptr<const Layout> made = makeLayout(canvas);
    std::lock_guard lock(m_layoutMutex);
    m_layout = made;
    return made;
}

std::shared_ptr<const render::Backdrop> RenderScene::makeBackdrop(const QSize& size) const
{
    auto made = std::make_shared<render::Backdrop>();
    const double W = size.width(), H = size.height();
    const QRectF r = screenRect(QSizeF(W, H));
    // `screen` keeps its fractions for the mapping, while `screenPixels` is the whole-pixel area
    // that is actually filled.
    made->screen = toTopLeft(r, H);
    made->screenPixels = render::snapped(made->screen);
    Canvas& backdrop = made->picture;
    backdrop = Canvas(size.width(), size.height());
    if (m_background.isNone()) {
        // Without a background there is plain black, with neither blur, shadow nor rounded
        // corners.
        backdrop.fill(0xff000000);
    } else {
        // The fill.
        const Background::Fill& fill = m_background.fill;
        // Read at the size it is shown on this canvas, for this backdrop only:
        // a backdrop is drawn once per canvas size and kept (BackdropCache).
        std::shared_ptr<const Canvas> image;
        if (m_backgroundFile) {
            try {
                image = BackgroundPicture::read(*m_backgroundFile, QSizeF(W, H));
            } catch (const std::exception&) {
                // An image that does not load leaves the grey below.
            }
        }
        if (image && image->width() > 0 && image->height() > 0) {
            const double w = image->width(), h = image->height();
            // The larger ratio covers the canvas. For a 2000 × 1000 picture on a 1000 × 1000
            // canvas s is 1 and the x shift below is 1000 - 500 = 500, so 500 columns are lost on
            // each side.
            const double s = std::max(W / w, H / h); // fills the canvas, the overflow cut off
            ImageRef picture(render::wrap(image->view(), false));
            setInverse(picture.image, 1 / s, w / 2 - W / (2 * s), h / 2 - H / (2 * s));
            setFilter(picture.image, 1 / s, true);
            // Samples past the border repeat the edge pixel; otherwise the filter would mix
            // transparency into the canvas's rim.
            pixman_image_set_repeat(picture.image, PIXMAN_REPEAT_PAD);
            composite(PIXMAN_OP_SRC, picture.image, nullptr, backdrop, QRect(0, 0, size.width(), size.height()));
        } else if (fill.kind == Background::Fill::Kind::solid) {
            backdrop.fill(premultiplied(fill.color));
        } else if (fill.kind == Background::Fill::Kind::gradient) {
            const auto line = fill.gradientLine(QRectF(0, 0, W, H));
            // The line's ends in canvas rows.
            const pixman_point_fixed_t p1 {pixman_double_to_fixed(line->first.x()), pixman_double_to_fixed(H - line->first.y())};
            const pixman_point_fixed_t p2 {pixman_double_to_fixed(line->second.x()), pixman_double_to_fixed(H - line->second.y())};
            const pixman_gradient_stop_t stops[2] = {{0, pixmanColor(fill.color, false)},
                {pixman_int_to_fixed(1), pixmanColor(fill.endColor, false)}};
            ImageRef gradient(pixman_image_create_linear_gradient(&p1, &p2, stops, 2));
            pixman_image_set_repeat(gradient.image, PIXMAN_REPEAT_PAD);
            composite(PIXMAN_OP_SRC, gradient.image, nullptr, backdrop, QRect(0, 0, size.width(), size.height()));
        } else {
            backdrop.fill(0xff808080); // an image that did not load: uniform 50 % grey
        }
        // Blurred before the shadow is drawn, so only the fill is softened. Full strength on a
        // canvas 1920 wide is a sigma of 76.8.
        if (m_background.blur > 0)
            render::blur(backdrop, std::max(W, H) * m_background.blur * 0.04);

        const double radius = m_background.cornerRadius * std::min(r.width(), r.height());
        if (m_background.shadow > 0) {
            const double sigma = std::max(r.width(), r.height()) * 0.025;
            // Moved down by 1.5 % of the picture's height, as if lit from above. The margin of
            // three sigma is where a Gaussian has all but died away, so the blurred shadow is not
            // visibly cut off.
            const QRectF shadowRect = made->screen.translated(0, 0.015 * r.height());
            Mask shadow = render::roundedRectMask(shadowRect, radius, int(std::ceil(3 * sigma)) + 1);
            render::blur(shadow, sigma);
            ImageRef black = solid(RGBA(0, 0, 0, m_background.shadow));
            composite(PIXMAN_OP_OVER, black.image, &shadow, backdrop, QRect(shadow.x, shadow.y, shadow.width, shadow.height));
        }
        if (radius > 0.5 && !made->screenPixels.isEmpty()) {
            // Built on the whole-pixel rectangle, so the mask lines up exactly with the area the
            // screen is drawn into.
            made->screenMask = render::roundedRectMask(QRectF(made->screenPixels), radius);
            // The side of the corner squares in which the mask may be less than full: a radius of
            // 20.3 gives 21. Half the width and height are the limit, so opposite squares do not
            // overlap.
            made->corner = std::min({int(std::ceil(radius)), made->screenPixels.width() / 2,
                made->screenPixels.height() / 2});
        }
    }
    // Made before the backdrop is shared: drawing threads only read it.
    made->screenMask.image();
    return made;
}

std::shared_ptr<const RenderScene::Layout> RenderScene::makeLayout(const QSize& size) const
{
    auto layout = std::make_shared<Layout>();
    layout->canvas = size;
    const double W = size.width(), H = size.height();
    const render::BackdropCache::Key key {size, m_sourceSize, m_background};
    // A cached backdrop saves reading, scaling and blurring the background again. Without a cache
    // one is made for this layout alone.
    layout->backdrop = m_resources.backdrops ? m_resources.backdrops->find(key) : nullptr;
    if (!layout->backdrop) {
        layout->backdrop = makeBackdrop(size);
        if (m_resources.backdrops)
            m_resources.backdrops->store(key, layout->backdrop);
    }

    // The camera bubble's place, mask and shadow.
    const QRectF q = m_camera.rect(QSizeF(W, H));
    // A bubble of one pixel or less is treated as none.
    if (q.width() > 1) {
        const QRectF bubble = toTopLeft(q, H);
        layout->hasBubble = true;
        layout->bubblePixels = render::snapped(bubble);
        const double radius = m_camera.roundness * q.width();
        // The mask sits on whole pixels because the camera picture is placed there; the shadow
        // below follows the exact rectangle, as its blurred edge hides fractions.
        layout->bubbleMask = render::roundedRectMask(QRectF(layout->bubblePixels), radius > 0.5 ? radius : 0);
        const double sigma = 0.05 * q.width();
        Mask shadow = render::roundedRectMask(bubble.translated(0, 0.03 * q.height()), radius, int(std::ceil(3 * sigma)) + 1);
        render::blur(shadow, sigma);
        // The shadow's strength goes into the mask once, so that render() only has to apply the
        // bubble's fade.
        shadow.scale(0.35);
        layout->bubbleShadow = std::move(shadow);
        // Made before the layout is shared: drawing threads only read it.
        layout->bubbleMask.image();
        layout->bubbleShadow.image();
    }
    return layout;
}

// Paints from back to front: backdrop, screen, click effect, cursor, caption, camera bubble. `t`
// is a time in the source. `out` decides the size and is overwritten completely, so a canvas can
// be reused from frame to frame.
void RenderScene::render(const ImageView& screen, const ImageView& camera, double t, Canvas& out) const
{
    if (out.isNull())
        return;
    const QSize size(out.width(), out.height());
    const std::shared_ptr<const Layout> layout = this->layout(size);
    // The screen replaces the backdrop inside its rectangle (but for the
    // rounded corners), so only the rest is copied.
    const render::Backdrop& backdrop = *layout->backdrop;
    // Without a screen picture the hole is empty, and copyOutside() copies the backdrop whole.
    const bool drawsScreen = !screen.isEmpty() && !backdrop.screenPixels.isEmpty();
    copyOutside(backdrop.picture, out, drawsScreen ? backdrop.screenPixels : QRect(), backdrop.corner);

    const ZoomState zoom = zoomState(t);
    const Mapping mapping = this->mapping(backdrop.screen, zoom);
    // Screen, click and cursor are all clipped to this area, so a zoomed picture does not spill
    // onto the background.
    const QRect area = backdrop.screenPixels;

    // The screen: zoom and fit in one bilinear scaling, then the corners.
    if (drawsScreen) {
        ImageRef picture(render::wrap(screen, true));
        // A picture shrunk to less than half is first halved (bilinear at
        // exactly half size averages 2 × 2 pixels): bilinear sampling alone
        // would skip pixels and make thin text flicker in a small preview.
        // Under a zoom only the part the area shows is halved, with pixels
        // to spare for the filter and for the halvings after it.
        int levels = 0;
        // A scale of 0.2 is tested as 0.2, 0.4 and 0.8, which gives two halvings; the rest is
        // drawn at 0.8. Three halvings are the limit.
        while (levels < 3 && mapping.scale * (1 << levels) < 0.5)
            ++levels;
        pixman_image_t* source = picture.image;
        double unit = 1; // source pixels per pixel of `source`
        ImageView level = screen;
        for (int i = 0; i < levels; ++i) {
            unit *= 2;
            const double s = mapping.scale * unit; // canvas pixels per pixel of the half
            // The visible area carried back through the mapping, in pixels of the half about to be
            // made.
            const QRectF shown((area.left() - mapping.offset.x()) / s, (area.top() - mapping.offset.y()) / s,
                area.width() / s, area.height() / s);
            // Each halving needs twice the margin of the next one plus 2. With three levels the
            // margins are 14, 6 and 2, so the pixels outside `part`, which are stale, are not
            // sampled later.
            const int margin = 4 * (1 << (levels - 1 - i)) - 2;
            const QRect part(QPoint(int(std::floor(shown.left())) - margin, int(std::floor(shown.top())) - margin),
                QPoint(int(std::ceil(shown.right())) + margin, int(std::ceil(shown.bottom())) + margin));
            // The two slots alternate, so a picture is not halved into the canvas it is being read
            // from.
            Canvas& half = scratch(3 + i % 2, (level.width + 1) / 2, (level.height + 1) / 2);
            render::halve(level, half, part);
            level = half.view();
            source = half.image();
        }
        const double scale = mapping.scale * unit;
        const int c = backdrop.corner;
        if (c > 0) {
            const int x0 = area.left(), y0 = area.top(), w = area.width(), h = area.height();
            // Three bands that leave out the corner squares. For a 100 × 60 area with c = 10 they
            // are 80 × 10, 100 × 40 and 80 × 10; with the four squares they cover each pixel once,
            // which matters because the squares are blended over the backdrop.
            render::drawScaled(level, scale, mapping.offset, out, QRect(x0 + c, y0, w - 2 * c, c));
            render::drawScaled(level, scale, mapping.offset, out, QRect(x0, y0 + c, w, h - 2 * c));
            render::drawScaled(level, scale, mapping.offset, out, QRect(x0 + c, y0 + h - c, w - 2 * c, c));
            // The corner squares, over the backdrop through the rounded mask,
            // sample the picture through pixman with the same transform.
            setInverse(source, 1 / scale, -mapping.offset.x() / scale, -mapping.offset.y() / scale);
            // No area filter here: this runs for every frame, and the halvings have already done
            // most of the shrinking.
            setFilter(source, 1 / scale, false);
            pixman_image_set_repeat(source, PIXMAN_REPEAT_PAD);
            for (const QRect& corner : {QRect(x0, y0, c, c), QRect(x0 + w - c, y0, c, c), QRect(x0, y0 + h - c, c, c),
                     QRect(x0 + w - c, y0 + h - c, c, c)})
                composite(PIXMAN_OP_OVER, source, &backdrop.screenMask, out, corner);
        } else {
            render::drawScaled(level, scale, mapping.offset, out, area);
        }
    }

    // Pointer and click effect, through the same mapping and inside the picture.
    const PointerOverlay overlay = pointerOverlay(t);
    if (overlay.click && !area.isEmpty()) {
        const ClickMark& click = *overlay.click;
        const QPointF centre = mapping.map(click.center);
        const double radius = click.radius * mapping.scale;
        // One pixel more on each side, since rounding may cut into the disc's soft edge.
        const QRect bounds = render::snapped(QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius))
                                 .adjusted(-1, -1, 1, 1);
        drawDisc(out, bounds & area, centre, radius, click.color);
    }
    if (overlay.cursor && !area.isEmpty()) {
        const CursorMark& cursor = *overlay.cursor;
        const std::shared_ptr<const Canvas>& picture = m_resources.cursorImages.value(cursor.id);
        const QPointF topLeft = mapping.map(cursor.rect.topLeft());
        const double w = cursor.rect.width() * mapping.scale, h = cursor.rect.height() * mapping.scale;
        if (picture && w > 0 && h > 0) {
            ImageRef image(render::wrap(picture->view(), false));
            // Picture pixels per canvas pixel, taken separately for each direction because the
            // picture's proportions need not match the rectangle's. The shift below makes topLeft
            // read the picture's origin.
            const double ax = picture->width() / w, ay = picture->height() / h;
            setInverse(image.image, ax, -topLeft.x() * ax, -topLeft.y() * ay, ay);
            pixman_image_set_filter(image.image, PIXMAN_FILTER_BILINEAR, nullptr, 0);
            // The extra pixel lets the bilinear filter fade the border into the transparency
            // pixman reads outside the picture.
            const QRect bounds = render::snapped(QRectF(topLeft, QSizeF(w, h))).adjusted(-1, -1, 1, 1) & area;
            if (cursor.opacity < 0.99) {
                // A solid fill used as a mask: only its alpha counts, and it weakens the whole
                // cursor evenly.
                ImageRef fade = solid(RGBA(0, 0, 0, cursor.opacity));
                composite(PIXMAN_OP_OVER, image.image, QPoint(), fade.image, QPoint(), out, bounds);
            } else {
                composite(PIXMAN_OP_OVER, image.image, nullptr, out, bounds);
            }
        }
    }

    // The caption, centred on the picture, 6 % of its height above its bottom.
    if (m_captionStyle.enabled && !m_captionLines.isEmpty()) {
        if (const std::optional<Transcript::Line> line = Transcript::line(t, m_captionLines)) {
            // Taken from the unzoomed rectangle, so the caption stays in place and keeps its size
            // during a zoom.
            const QRectF r = screenRect(QSizeF(size));
            if (std::shared_ptr<const Canvas> bubble = m_captions.image(line->text,
                    captionFontSize(m_captionStyle, QSizeF(size)), captionMaxWidth(r))) {
                const double bottom = r.y() + 0.06 * r.height(); // drawing space, y up
                const int x = int(std::lround(r.center().x() - bubble->width() / 2.0));
                // Turns the distance from the bottom into a top row. With a picture filling a
                // canvas 1080 high, a bubble 60 high goes to 1080 - 64.8 - 60, rounded to 955.
                // Whole pixels keep the text sharp, as it is copied without scaling.
                const int y = int(std::lround(size.height() - bottom - bubble->height()));
                ImageRef image(render::wrap(bubble->view(), false));
                composite(PIXMAN_OP_OVER, image.image, QPoint(x, y), nullptr, QPoint(), out,
                    QRect(x, y, bubble->width(), bubble->height()));
            }
        }
    }

    // The camera bubble with its shadow, over everything.
    if (m_camera.visible && layout->hasBubble && !camera.isEmpty()) {
        const double f = cameraFade(zoom);
        const QRectF crop = cameraCrop(QSizeF(camera.width, camera.height));
        const QRect q = layout->bubblePixels;
        if (f > 0.01 && crop.width() > 0 && !q.isEmpty()) {
            // Black at the fade's strength; the shadow mask already carries the 0.35.
            ImageRef shade = solid(RGBA(0, 0, 0, std::min(f, 1.0)));
            const Mask& shadow = layout->bubbleShadow;
            composite(PIXMAN_OP_OVER, shade.image, &shadow, out, QRect(shadow.x, shadow.y, shadow.width, shadow.height));
            // The square at the bubble's size. Halved first while it is more
            // than twice too large, so the camera's detail does not shimmer.
            ImageView from = camera;
            double x = crop.x(), y = crop.y(), side = crop.width();
            // Only the square (to whole pixels) is halved.
            const int left = int(std::floor(crop.x())), top = int(std::floor(crop.y()));
            // A view into the camera's own memory, four bytes per pixel, with nothing copied. The
            // minimum keeps the rounded-up edge inside the frame.
            ImageView level {camera.data + std::size_t(top) * camera.stride + std::size_t(left) * 4,
                std::min(camera.width - left, int(std::ceil(crop.right())) - left),
                std::min(camera.height - top, int(std::ceil(crop.bottom())) - top), camera.stride};
            // A square of 720 for a bubble of 150 is halved to 360 and then to 180, where the
            // ratio of 1.2 ends the loop.
            for (int i = 0; i < 3 && side / q.width() > 2; ++i) {
                // x and y are relative to the whole frame until the first halving. From then on
                // `from` starts at (left, top), so that corner is taken off once. Without any
                // halving `from` stays the full camera and x and y must stay as they are.
                if (i == 0) {
                    x -= left;
                    y -= top;
                }
                Canvas& halved = scratch(1 + i % 2, (level.width + 1) / 2, (level.height + 1) / 2);
                render::halve(level, halved);
                level = halved.view();
                from = level;
                x /= 2;
                y /= 2;
                side /= 2;
            }
            Canvas& bubble = scratch(0, q.width(), q.height());
            const double k = q.width() / side; // bubble pixels per pixel of `from`
            // The offset moves the crop's corner to the bubble's origin.
            render::drawScaled(from, k, QPointF(-x * k, -y * k), bubble, QRect(0, 0, q.width(), q.height()));
            if (m_camera.mirror) {
                // Mirrored after scaling, when there are only the bubble's few pixels to turn
                // round.
                for (int row = 0; row < bubble.height(); ++row) {
                    auto* pixels = reinterpret_cast<std::uint32_t*>(bubble.bits() + std::size_t(row) * bubble.stride());
                    std::reverse(pixels, pixels + bubble.width());
                }
            }
            // Placed at the bubble's rectangle through its rounded mask.
            ImageRef image(render::wrap(bubble.view(), true));
            // Declared out here because `mask` may point to it until the composite below is done.
            Mask faded;
            const Mask* mask = &layout->bubbleMask;
            if (f < 0.99) {
                // The layout's mask is shared with other threads and later frames, so the fade is
                // applied to a copy.
                faded = layout->bubbleMask;
                faded.scale(f);
                mask = &faded;
            }
            composite(PIXMAN_OP_OVER, image.image, q.topLeft(), mask->image(), QPoint(mask->x, mask->y), out, q);
        }
    }
}

Canvas RenderScene::render(const ImageView& screen, const ImageView& camera, double t, const QSize& outputSize) const
{
    // Allocates a canvas on every call; a loop over frames does better to keep one and use the
    // overload above.
    Canvas out(outputSize.width(), outputSize.height());
    render(screen, camera, t, out);
    return out;
}

} // namespace orlentis
