// Caption bubbles with pango-cairo (see CaptionRenderer.h).
#include "EditorKit/render/CaptionRenderer.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <cmath>

namespace orlentis {

namespace {

// The UI font through fontconfig; "DejaVu Sans" when that gives nothing.
const char* fontFamily(PangoFontMap* map, PangoContext* context)
{
    // Worked out once, with the map and context of the first call; later calls get the same family
    // whatever they pass.
    static const char* family = [&] {
        PangoFontDescription* description = pango_font_description_from_string("Sans");
        PangoFont* font = pango_font_map_load_font(map, context, description);
        pango_font_description_free(description);
        if (!font)
            return "DejaVu Sans";
        g_object_unref(font);
        return "Sans";
    }();
    return family;
}

// One typeset line with its measures in pixels. It owns its layout and releases it when it goes,
// on early returns too.
struct Line {
    PangoLayout* layout = nullptr;
    double width = 0; // typographic width
    double ascent = 0;
    double descent = 0;
    double left = 0; // the logical box's offset from the layout's origin
    double baseline = 0; // from the layout's top
    ~Line()
    {
        if (layout)
            g_object_unref(layout);
    }
};

// May be called again on the same line, as draw() does to shrink a caption: the old layout is
// released and all measures are taken afresh.
void typeset(Line& line, PangoContext* context, const QByteArray& text, double size)
{
    if (line.layout)
        g_object_unref(line.layout);
    line.layout = pango_layout_new(context);
    PangoFontDescription* description = pango_font_description_new();
    pango_font_description_set_family(description, fontFamily(pango_context_get_font_map(context), context));
    // An absolute size is in device units, so the text's size in pixels does not depend on the
    // font map's resolution.
    pango_font_description_set_absolute_size(description, size * PANGO_SCALE);
    pango_layout_set_font_description(line.layout, description);
    pango_font_description_free(description);
    // Line breaks in the text don't start a new paragraph, so the caption stays on one line with
    // the one baseline measured below.
    pango_layout_set_single_paragraph_mode(line.layout, TRUE);
    pango_layout_set_text(line.layout, text.constData(), text.size());
    PangoRectangle logical;
    pango_layout_get_extents(line.layout, nullptr, &logical);
    const double baseline = double(pango_layout_get_baseline(line.layout)) / PANGO_SCALE;
    line.baseline = baseline;
    line.width = double(logical.width) / PANGO_SCALE;
    line.left = double(logical.x) / PANGO_SCALE;
    // Pango measures down from the layout's top: a logical box from 0 to 20 with the baseline at
    // 15 gives ascent 15 and descent 5.
    line.ascent = baseline - double(logical.y) / PANGO_SCALE;
    line.descent = double(logical.y + logical.height) / PANGO_SCALE - baseline;
}

} // namespace

size_t qHash(const CaptionRenderer::Key& key, size_t seed)
{
    return qHashMulti(seed, key.text, key.fontSize, key.maxWidth);
}

CaptionRenderer::Key CaptionRenderer::key(const QString& text, double fontSize, double maxWidth)
{
    return {text, qint64(std::llround(fontSize)), qint64(std::llround(maxWidth))};
}

// The lock is let go while drawing, so a slow caption doesn't hold up other lookups. Two threads
// may then draw the same one, and the later insert replaces the earlier; both callers keep a valid
// bubble. A null result isn't cached.
std::shared_ptr<const render::Canvas> CaptionRenderer::image(const QString& text, double fontSize, double maxWidth)
{
    const Key k = key(text, fontSize, maxWidth);
    {
        std::lock_guard lock(m_mutex);
        if (auto found = m_cache.constFind(k); found != m_cache.constEnd())
            return *found;
    }
    std::shared_ptr<const render::Canvas> bubble = draw(text, double(k.fontSize), maxWidth);
    if (!bubble)
        return nullptr;
    std::lock_guard lock(m_mutex);
    // The whole cache is emptied instead of picking entries to drop. Bubbles already handed out
    // live on through their shared pointers.
    if (m_cache.size() > cacheLimit)
        m_cache.clear();
    m_cache.insert(k, bubble);
    return bubble;
}

std::shared_ptr<const render::Canvas> CaptionRenderer::draw(const QString& text, double fontSize, double maxWidth)
{
    double f = fontSize;
    if (text.isEmpty() || f < 4)
        return nullptr;
    // Pango's default font map is per thread, so this may run on any thread.
    PangoFontMap* map = pango_cairo_font_map_get_default();
    PangoContext* context = pango_font_map_create_context(map);
    const QByteArray utf8 = text.toUtf8();
    Line line;
    typeset(line, context, utf8, f);
    double padding = 0.6 * f;
    // Shrinks the text to the room left inside the first padding. With f = 20, a width of 200 and
    // maxWidth 124, padding is 12, so f becomes 20 * 100 / 200 = 10 and the new padding 6. At the
    // floor of 4 the bubble may still be wider than maxWidth.
    if (line.width > 0 && maxWidth < 2 * padding + line.width) {
        f = std::max(f * (maxWidth - 2 * padding) / line.width, 4.0);
        typeset(line, context, utf8, f);
        padding = 0.6 * f;
    }
    const int width = int(std::ceil(2 * padding + line.width));
    const double vertical = 0.35 * f;
    const int height = int(std::ceil(2 * vertical + line.ascent + line.descent));
    if (width < 1 || height < 1) {
        g_object_unref(context);
        return nullptr;
    }
    auto bubble = std::make_shared<render::Canvas>(width, height);
    // Cairo draws straight into the canvas's memory, so the surface has to be gone before the
    // canvas could be.
    cairo_surface_t* surface = cairo_image_surface_create_for_data(bubble->bits(), CAIRO_FORMAT_ARGB32, width, height,
        bubble->stride());
    cairo_t* cr = cairo_create(surface);
    // Capped at half the height, so the corner arcs on one side never overlap in a low bubble.
    const double r = std::min(height / 2.0, 0.45 * f);
    cairo_new_sub_path(cr);
    // Cairo joins each arc to the end of the one before with a straight line, which gives the
    // bubble its four edges.
    cairo_arc(cr, width - r, r, r, -M_PI / 2, 0);
    cairo_arc(cr, width - r, height - r, r, 0, M_PI / 2);
    cairo_arc(cr, r, height - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, r, r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.62);
    cairo_fill(cr);
    // The baseline sits q + descent above the bubble's bottom edge.
    const double baselineY = height - vertical - line.descent;
    // A layout is drawn from its top left corner, so its own offsets are taken off to put the
    // logical box at the padding and the baseline at baselineY.
    cairo_move_to(cr, padding - line.left, baselineY - line.baseline);
    cairo_set_source_rgba(cr, 1, 1, 1, 1);
    pango_cairo_update_layout(cr, line.layout);
    pango_cairo_show_layout(cr, line.layout);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
    // The layout holds its own reference to the context, so this one can go before the line is
    // destroyed.
    g_object_unref(context);
    return bubble;
}

qsizetype CaptionRenderer::cacheCount() const
{
    std::lock_guard lock(m_mutex);
    return m_cache.size();
}

bool CaptionRenderer::isCached(const Key& key) const
{
    std::lock_guard lock(m_mutex);
    return m_cache.contains(key);
}

} // namespace orlentis
