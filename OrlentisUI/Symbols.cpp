// Symbol names to icons. Each symbol has a freedesktop icon name tried in the
// desktop theme first and a small line drawing of our own (24×24 SVG, drawn
// in one colour) for systems without a matching theme icon.
#include "OrlentisUI/Symbols.h"

#include <QGuiApplication>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPalette>
#include <QSvgRenderer>

namespace orlentis {

namespace {

// One table entry: what to ask the desktop theme for, and what to draw if it has no such icon.
// Both pointers refer to string literals, so copying an entry is cheap and nothing has to be
// freed.
struct Symbol {
    // Several symbols may share a theme name. "film" and "film.stack" both give video-x-generic,
    // so they look the same wherever the theme has that icon and differ only in our own drawings.
    const char* theme;
    // A fragment without a root element; svgDocument adds that. Draw in black or white only,
    // because the recolouring in render sorts pixels by lightness and knows just these two.
    const char* body; // SVG elements in a 24×24 box, stroked unless they say otherwise
};

// Shared drawings.
#define FILL " fill='black' stroke='none'"
// These shared drawings are string literals holding whole elements, so the compiler joins them
// with whatever literal follows: CIRCLE and then a path make one body.
#define CIRCLE "<circle cx='12' cy='12' r='9'/>"
// Filled without a stroke, so the radius is its full extent. The outlined circle of radius 9
// reaches 9.85, half of the 1.7 stroke lying outside, and 9.5 keeps the two close in size.
#define CIRCLE_FILLED "<circle cx='12' cy='12' r='9.5'" FILL "/>"
#define TRIANGLE "<path d='M12 3.5 L21.5 20 H2.5 Z'/>"
#define WINDOW "<rect x='3' y='4.5' width='18' height='15' rx='2'/><path d='M3 8.5 H21'/>"
#define SCREEN "<rect x='2.5' y='4' width='19' height='12.5' rx='1.5'/><path d='M9 20 H15 M12 16.5 V20'/>"
// The split, half-filled and sidebar symbols draw their lines and areas to these edges, x from 3
// to 21 and y from 5 to 19. Changing the rectangle means changing their paths as well.
#define RECT "<rect x='3' y='5' width='18' height='14' rx='2'/>"
// The lens is centred on 10.5, 10.5, and the zoom symbols centre their plus and minus on the same
// point, so the three have to move together.
#define MAGNIFIER "<circle cx='10.5' cy='10.5' r='6'/><path d='M15 15 L20.5 20.5'/>"
// The fold in the corner reaches down to y = 8. What other symbols add to the page starts below
// that, at y = 10 or lower, to stay clear of it.
#define DOC "<path d='M6 3 H14 L19 8 V21 H6 Z M14 3 V8 H19'/>"
#define PHOTO "<rect x='3' y='5' width='18' height='14' rx='2'/><circle cx='8.5' cy='9.5' r='1.5'/><path d='M3 17 L9 12 L13 15.5 L16 13 L21 17'/>"

// Every call returns the same table, which is why callers can compare an iterator from one call
// with constEnd() from another. The table is const, so iterators and entries stay valid once it is
// built.
const QHash<QString, Symbol>& symbols()
{
    // Filled at the first call. Names have to match exactly, including case and dots, and if a
    // name is listed twice the later entry replaces the earlier one without a warning.
    static const QHash<QString, Symbol> table {
        // Categories and tools.
        {"film", {"video-x-generic", "<rect x='3' y='4' width='18' height='16' rx='2'/><path d='M7 4 V20 M17 4 V20 M3 8 H7 M3 12 H7 M3 16 H7 M17 8 H21 M17 12 H21 M17 16 H21'/>"}},
        {"film.stack", {"video-x-generic", "<rect x='3' y='7' width='18' height='13' rx='2'/><path d='M7 7 V20 M17 7 V20 M5 4 H19'/>"}},
        {"waveform", {"audio-x-generic", "<path d='M3 12 V12 M6 9 V15 M9 5 V19 M12 8 V16 M15 4 V20 M18 9 V15 M21 11 V13'/>"}},
        {"waveform.badge.mic", {"audio-input-microphone", "<path d='M3 12 V12 M6 9 V15 M9 6 V18 M12 9 V15'/><rect x='16' y='4' width='4' height='9' rx='2'/><path d='M14.5 11 A3.5 3.5 0 0 0 21.5 11 M18 14.5 V18'/>"}},
        {"photo", {"image-x-generic", PHOTO}},
        {"photo.on.rectangle.angled", {"image-x-generic", "<rect x='6' y='7' width='15' height='12' rx='2'/><path d='M3.5 15 L3 7 A2 2 0 0 1 5 5 L16 4.5'/><path d='M6 17 L11 13 L14 15.5 L16.5 14 L21 17'/>"}},
        {"photo.badge.arrow.down", {"image-x-generic", "<rect x='3' y='5' width='14' height='12' rx='2'/><path d='M3 15 L8 11 L12 14'/><path d='M19 11 V21 M16 18 L19 21 L22 18'/>"}},
        {"doc", {"text-x-generic", DOC}},
        {"doc.text", {"text-x-generic", DOC "<path d='M9 12 H16 M9 15 H16 M9 18 H13'/>"}},
        {"doc.richtext", {"x-office-document", DOC "<path d='M9 17 L11.5 13.5 L13.5 16 L15 14.5 L16.5 17 Z'/>"}},
        {"doc.on.doc", {"edit-copy", "<rect x='8' y='7' width='12' height='14' rx='2'/><path d='M5 17 V5 A2 2 0 0 1 7 3 H15'/>"}},
        {"arrow.down.doc", {"document-save", DOC "<path d='M12.5 10 V18 M9.5 15 L12.5 18 L15.5 15'/>"}},
        {"folder", {"folder", "<path d='M3 6.5 A1.5 1.5 0 0 1 4.5 5 H9.5 L11.5 7 H19.5 A1.5 1.5 0 0 1 21 8.5 V18 A1.5 1.5 0 0 1 19.5 19.5 H4.5 A1.5 1.5 0 0 1 3 18 Z'/>"}},
        {"camera.viewfinder", {"camera-photo", "<path d='M3 8 V4 H7 M17 4 H21 V8 M21 16 V20 H17 M7 20 H3 V16'/><rect x='7' y='9' width='10' height='7' rx='1.5'/><circle cx='12' cy='12.5' r='2'/>"}},
        {"macwindow", {"window-new", WINDOW}},
        {"macwindow.on.rectangle", {"preferences-system-windows", "<rect x='7' y='8' width='14' height='12' rx='2'/><path d='M7 11.5 H21 M4 16 V6 A2 2 0 0 1 6 4 H17'/>"}},
        {"record.circle", {"media-record", CIRCLE "<circle cx='12' cy='12' r='4.5'" FILL "/>"}},
        {"record.circle.fill", {"media-record", CIRCLE_FILLED "<circle cx='12' cy='12' r='4' fill='none' stroke='white'/>"}},
        {"sparkles", {"edit-clear-all", "<path d='M10 3 L11.8 8.2 L17 10 L11.8 11.8 L10 17 L8.2 11.8 L3 10 L8.2 8.2 Z M18 14 L18.9 16.1 L21 17 L18.9 17.9 L18 20 L17.1 17.9 L15 17 L17.1 16.1 Z'/>"}},
        {"wand.and.stars", {"tools-wizard", "<path d='M4 20 L15 9 M13 7 L17 11'/><path d='M17 3 V6 M15.5 4.5 H18.5 M20 9 V11 M19 10 H21'/>"}},
        {"rectangle.split.2x2", {"view-grid", RECT "<path d='M12 5 V19 M3 12 H21'/>"}},
        {"rectangle.split.2x1", {"view-split-left-right", RECT "<path d='M12 5 V19'/>"}},
        {"rectangle.split.3x1", {"view-split-left-right", RECT "<path d='M9 5 V19 M15 5 V19'/>"}},
        {"rectangle.lefthalf.filled", {"view-split-left-right", RECT "<path d='M3 7 A2 2 0 0 1 5 5 H12 V19 H5 A2 2 0 0 1 3 17 Z'" FILL "/>"}},
        {"rectangle.righthalf.filled", {"view-split-left-right", RECT "<path d='M12 5 H19 A2 2 0 0 1 21 7 V17 A2 2 0 0 1 19 19 H12 Z'" FILL "/>"}},
        {"rectangle.tophalf.filled", {"view-split-top-bottom", RECT "<path d='M3 7 A2 2 0 0 1 5 5 H19 A2 2 0 0 1 21 7 V12 H3 Z'" FILL "/>"}},
        {"rectangle.bottomhalf.filled", {"view-split-top-bottom", RECT "<path d='M3 12 H21 V17 A2 2 0 0 1 19 19 H5 A2 2 0 0 1 3 17 Z'" FILL "/>"}},
        {"rectangle.inset.topleft.filled", {"view-grid", RECT "<rect x='5.5' y='7.5' width='6' height='4.5' rx='0.5'" FILL "/>"}},
        {"rectangle.inset.topright.filled", {"view-grid", RECT "<rect x='12.5' y='7.5' width='6' height='4.5' rx='0.5'" FILL "/>"}},
        {"rectangle.inset.bottomleft.filled", {"view-grid", RECT "<rect x='5.5' y='12' width='6' height='4.5' rx='0.5'" FILL "/>"}},
        {"rectangle.inset.bottomright.filled", {"view-grid", RECT "<rect x='12.5' y='12' width='6' height='4.5' rx='0.5'" FILL "/>"}},
        {"rectangle.dashed", {"select-rectangular", "<rect x='3' y='5' width='18' height='14' rx='2' stroke-dasharray='3 2.5'/>"}},
        {"viewfinder", {"zoom-fit-best", "<path d='M3 8 V4 H7 M17 4 H21 V8 M21 16 V20 H17 M7 20 H3 V16'/>"}},
        {"paintpalette", {"applications-graphics", "<path d='M12 3 A9 9 0 1 0 12 21 C13.6 21 14.2 19.9 13.6 18.7 C13 17.4 13.9 16 15.5 16 H18 A3 3 0 0 0 21 13 A9 9 0 0 0 12 3 Z'/><circle cx='7.5' cy='11' r='1.3'" FILL "/><circle cx='10.5' cy='7' r='1.3'" FILL "/><circle cx='15' cy='7.5' r='1.3'" FILL "/>"}},
        {"cursorarrow", {"input-mouse", "<path d='M6 3 V19 L10 15 L13 21 L15.5 20 L12.5 14 H18 Z' stroke-linejoin='round'/>"}},
        {"plus.viewfinder", {"zoom-fit-best", "<path d='M3 8 V4 H7 M17 4 H21 V8 M21 16 V20 H17 M7 20 H3 V16 M12 8 V16 M8 12 H16'/>"}},
        {"display", {"video-display", SCREEN}},
        {"display.2", {"video-display", "<rect x='2' y='3' width='13' height='9' rx='1'/><rect x='9' y='8' width='13' height='9' rx='1'"
                                        " fill='white'/><path d='M13 21 H18 M15.5 17 V21'/>"}},
        {"person.crop.square", {"camera-web", "<rect x='3' y='3' width='18' height='18' rx='3'/><circle cx='12' cy='10' r='3.2'/><path d='M6.5 19.5 A6 5 0 0 1 17.5 19.5'/>"}},
        {"internaldrive", {"drive-harddisk", "<rect x='2.5' y='7' width='19' height='10' rx='2'/><path d='M6 12 H10'/><circle cx='17.5' cy='12' r='1'" FILL "/>"}},
        {"externaldrive.badge.timemachine", {"drive-removable-media", "<rect x='2.5' y='7' width='13' height='10' rx='2'/><circle cx='18.5' cy='16' r='3.5'/><path d='M18.5 14.5 V16 L19.5 17'/>"}},
        {"cube.box", {"package-x-generic", "<path d='M12 3 L20.5 7.5 V16.5 L12 21 L3.5 16.5 V7.5 Z M3.5 7.5 L12 12 L20.5 7.5 M12 12 V21'/>"}},
        {"arrow.down.app", {"system-software-install", "<rect x='3' y='3' width='18' height='18' rx='4'/><path d='M12 7 V16 M8 12.5 L12 16.5 L16 12.5'/>"}},
        {"gauge.with.dots.needle.67percent", {"utilities-system-monitor", "<path d='M4 17 A8.5 8.5 0 1 1 20 17'/><path d='M12 14 L16.5 9'/><circle cx='12' cy='14' r='1.5'" FILL "/>"}},
        {"captions.bubble", {"media-view-subtitles", "<path d='M4 4 H20 A1.5 1.5 0 0 1 21.5 5.5 V15 A1.5 1.5 0 0 1 20 16.5 H10 L6 20 V16.5 H4 A1.5 1.5 0 0 1 2.5 15 V5.5 A1.5 1.5 0 0 1 4 4 Z M6.5 9 H11 M13 9 H17.5 M6.5 12.5 H14'/>"}},
        {"music.note", {"audio-x-generic", "<path d='M9 18 V5 L19 3 V16'/><circle cx='6.5' cy='18' r='2.5'" FILL "/><circle cx='16.5' cy='16' r='2.5'" FILL "/>"}},
        {"speaker.wave.2", {"audio-volume-high", "<path d='M3 9.5 H7 L12 5 V19 L7 14.5 H3 Z M15.5 9 A4 4 0 0 1 15.5 15 M18 6.5 A7.5 7.5 0 0 1 18 17.5'/>"}},
        {"speaker.slash", {"audio-volume-muted", "<path d='M3 9.5 H7 L12 5 V19 L7 14.5 H3 Z M3 3 L21 21'/>"}},
        // Places and navigation.
        {"house", {"go-home", "<path d='M3.5 11 L12 4 L20.5 11 M6 9 V20 H18 V9 M10 20 V14 H14 V20'/>"}},
        {"tray", {"mail-folder-inbox", "<path d='M3 13 L5.5 5 H18.5 L21 13 V19 H3 Z M3 13 H8 L9.5 15.5 H14.5 L16 13 H21'/>"}},
        {"tray.full", {"mail-folder-inbox", "<path d='M3 13 L5.5 5 H18.5 L21 13 V19 H3 Z M3 13 H8 L9.5 15.5 H14.5 L16 13 H21 M8 8 H16 M7.5 10.5 H16.5'/>"}},
        {"square.stack", {"view-list-details", "<rect x='3' y='8' width='14' height='13' rx='2'/><path d='M7 5 H19 A2 2 0 0 1 21 7 V17'/>"}},
        {"sidebar.right", {"view-right-pane", RECT "<path d='M15 5 V19'/>"}},
        {"gearshape", {"preferences-system", "<circle cx='12' cy='12' r='3'/><circle cx='12' cy='12' r='6.5'/><path d='M12 2.5 V5.5 M12 18.5 V21.5 M2.5 12 H5.5 M18.5 12 H21.5 M5.3 5.3 L7.4 7.4 M16.6 16.6 L18.7 18.7 M5.3 18.7 L7.4 16.6 M16.6 7.4 L18.7 5.3' stroke-width='2.5'/>"}},
        {"power", {"application-exit", "<path d='M12 3 V12'/><path d='M7.2 6.5 A7.5 7.5 0 1 0 16.8 6.5'/>"}},
        {"chevron.right", {"go-next", "<path d='M9 5 L16 12 L9 19'/>"}},
        {"magnifyingglass", {"edit-find", MAGNIFIER}},
        {"plus.magnifyingglass", {"zoom-in", MAGNIFIER "<path d='M10.5 8 V13 M8 10.5 H13'/>"}},
        {"minus.magnifyingglass", {"zoom-out", MAGNIFIER "<path d='M8 10.5 H13'/>"}},
        {"clock", {"appointment-soon", CIRCLE "<path d='M12 7 V12 L15.5 14'/>"}},
        {"info.circle", {"dialog-information", CIRCLE "<path d='M12 11 V17'/><circle cx='12' cy='7.8' r='1.1'" FILL "/>"}},
        {"lock.fill", {"changes-prevent", "<rect x='5' y='10.5' width='14' height='10' rx='2'" FILL "/><path d='M8 10.5 V7.5 A4 4 0 0 1 16 7.5 V10.5'/>"}},
        // Actions.
        {"square.and.arrow.down", {"document-save", "<path d='M8 9 H5.5 V21 H18.5 V9 H16 M12 3 V15 M8 11 L12 15 L16 11'/>"}},
        {"square.and.arrow.up", {"document-send", "<path d='M8 9 H5.5 V21 H18.5 V9 H16 M12 15 V3 M8 7 L12 3 L16 7'/>"}},
        {"plus", {"list-add", "<path d='M12 5 V19 M5 12 H19'/>"}},
        {"plus.square", {"list-add", "<rect x='3.5' y='3.5' width='17' height='17' rx='3'/><path d='M12 8 V16 M8 12 H16'/>"}},
        {"minus.square", {"list-remove", "<rect x='3.5' y='3.5' width='17' height='17' rx='3'/><path d='M8 12 H16'/>"}},
        {"dot.square", {"media-record", "<rect x='3.5' y='3.5' width='17' height='17' rx='3'/><circle cx='12' cy='12' r='2'" FILL "/>"}},
        {"trash", {"user-trash", "<path d='M4 6.5 H20 M9 6.5 V4 H15 V6.5 M6 6.5 L7 20.5 H17 L18 6.5 M10 10 V17 M14 10 V17'/>"}},
        {"scissors", {"edit-cut", "<circle cx='6.5' cy='17.5' r='3'/><circle cx='17.5' cy='17.5' r='3'/><path d='M8.5 15.3 L18 3.5 M15.5 15.3 L6 3.5'/>"}},
        {"checkmark", {"object-select", "<path d='M4.5 12.5 L9.5 17.5 L19.5 6.5'/>"}},
        {"checkmark.circle.fill", {"emblem-ok", CIRCLE_FILLED "<path d='M7.5 12.5 L10.5 15.5 L16.5 9' stroke='white'/>"}},
        {"xmark", {"window-close", "<path d='M6 6 L18 18 M18 6 L6 18'/>"}},
        {"xmark.circle", {"dialog-cancel", CIRCLE "<path d='M9 9 L15 15 M15 9 L9 15'/>"}},
        {"xmark.circle.fill", {"dialog-cancel", CIRCLE_FILLED "<path d='M9 9 L15 15 M15 9 L9 15' stroke='white'/>"}},
        {"slash.circle", {"action-unavailable", CIRCLE "<path d='M5.6 18.4 L18.4 5.6'/>"}},
        {"exclamationmark.circle", {"dialog-warning", CIRCLE "<path d='M12 7 V13.5'/><circle cx='12' cy='16.8' r='1.1'" FILL "/>"}},
        {"exclamationmark.triangle", {"dialog-warning", TRIANGLE "<path d='M12 9.5 V14'/><circle cx='12' cy='17' r='1'" FILL "/>"}},
        {"exclamationmark.triangle.fill", {"dialog-warning", "<path d='M12 3 L22 20.5 H2 Z'" FILL " stroke-linejoin='round'/><path d='M12 9.5 V14' stroke='white'/><circle cx='12' cy='17' r='1.1' fill='white' stroke='none'/>"}},
        {"arrow.clockwise", {"view-refresh", "<path d='M19 12 A7 7 0 1 1 16.5 6.6 M17 3 V7 H13'/>"}},
        {"arrow.counterclockwise", {"edit-undo", "<path d='M5 12 A7 7 0 1 0 7.5 6.6 M7 3 V7 H11'/>"}},
        {"arrow.trianglehead.2.clockwise.rotate.90", {"view-refresh", "<path d='M5 12 A7 7 0 0 1 17 7 M19 12 A7 7 0 0 1 7 17 M17 3.5 V7.5 H13 M7 20.5 V16.5 H11'/>"}},
        {"arrow.uturn.backward", {"edit-undo", "<path d='M9 5 L4.5 9.5 L9 14 M4.5 9.5 H15 A4.5 4.5 0 0 1 15 18.5 H11'/>"}},
        {"arrow.uturn.forward", {"edit-redo", "<path d='M15 5 L19.5 9.5 L15 14 M19.5 9.5 H9 A4.5 4.5 0 0 0 9 18.5 H13'/>"}},
        {"arrow.up.left.and.arrow.down.right", {"view-fullscreen", "<path d='M4 10 V4 H10 M4 4 L10 10 M20 14 V20 H14 M20 20 L14 14'/>"}},
        {"arrow.up.and.down", {"object-flip-vertical", "<path d='M12 3 V21 M8 7 L12 3 L16 7 M8 17 L12 21 L16 17'/>"}},
        {"arrow.left.and.right", {"object-flip-horizontal", "<path d='M3 12 H21 M7 8 L3 12 L7 16 M17 8 L21 12 L17 16'/>"}},
        {"shuffle", {"media-playlist-shuffle", "<path d='M3 7 H7 L15 17 H20 M3 17 H7 L9.5 14 M13.5 10 L15 7 H20 M17.5 4.5 L20 7 L17.5 9.5 M17.5 14.5 L20 17 L17.5 19.5'/>"}},
        // Transport.
        {"play.fill", {"media-playback-start", "<path d='M7 4.5 L19.5 12 L7 19.5 Z'" FILL "/>"}},
        {"pause.fill", {"media-playback-pause", "<rect x='6' y='4.5' width='4' height='15' rx='1'" FILL "/><rect x='14' y='4.5' width='4' height='15' rx='1'" FILL "/>"}},
        {"pause.circle.fill", {"media-playback-pause", CIRCLE_FILLED "<path d='M10 8 V16 M14 8 V16' stroke='white'/>"}},
        {"stop.fill", {"media-playback-stop", "<rect x='5.5' y='5.5' width='13' height='13' rx='2'" FILL "/>"}},
        {"backward.end.fill", {"media-skip-backward", "<path d='M18 5 L8 12 L18 19 Z'" FILL "/><path d='M6 5 V19'/>"}},
        {"forward.end.fill", {"media-skip-forward", "<path d='M6 5 L16 12 L6 19 Z'" FILL "/><path d='M18 5 V19'/>"}},
    };
    return table;
}

// A circle with three dots: the mark for a symbol without a drawing.
constexpr const char* unknownSymbol = CIRCLE "<circle cx='8' cy='12' r='1'" FILL "/><circle cx='12' cy='12' r='1'" FILL "/><circle cx='16' cy='12' r='1'" FILL "/>";

// Wraps a fragment in a root element whose attributes its shapes inherit: with nothing else said,
// a shape is a black outline 1.7 wide with no fill. FILL on a single element overrides both for
// that element alone. The view box lets render scale the drawing to whatever size is asked for.
QByteArray svgDocument(const char* body)
{
    return QByteArrayLiteral("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24' width='24' height='24' fill='none' "
                             "stroke='black' stroke-width='1.7' stroke-linecap='round' stroke-linejoin='round'>")
        + body + QByteArrayLiteral("</svg>");
}

// Draws the symbol black, then recolours every drawn pixel in the tint so
// one drawing serves every colour. White parts (cut-outs) stay light.
class SymbolIconEngine : public QIconEngine {
public:
    // Takes a complete document, not a fragment or a symbol name. An invalid tint is allowed and
    // means the application's text colour, which is looked up at each render and not here.
    SymbolIconEngine(QByteArray svg, QColor tint)
        : m_svg(std::move(svg))
        , m_tint(std::move(tint))
    {
    }

    // Renders in device pixels and lets drawImage fit the result into the logical rect. On a
    // display with a ratio of 2, a 16 by 16 rect gets a 32 by 32 image; rendering at 16 would have
    // it stretched and blurred.
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override
    {
        // A painter without a device has no ratio to ask for, so 1 is used.
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        painter->drawImage(rect, render(rect.size() * ratio, mode));
    }

    // The size is taken as pixels, one for one, without looking at any display's ratio; a caller
    // drawing for a dense display has to ask for the larger size. The on and off states look the
    // same, here and in paint.
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override
    {
        return QPixmap::fromImage(render(size, mode));
    }

    // QIcon calls this when a shared icon has to become separate, and the new engine belongs to
    // the caller. The document's bytes are implicitly shared, so a clone costs little.
    QIconEngine* clone() const override { return new SymbolIconEngine(m_svg, m_tint); }

private:
    // Works in two passes: the renderer draws the black and white artwork on a clear image, then
    // the loop swaps the colours pixel by pixel and keeps the coverage as alpha. Nothing is
    // cached, so each call parses the document and walks the whole image again.
    QImage render(const QSize& size, QIcon::Mode mode) const
    {
        // In this format the colour channels are stored already multiplied by alpha. The loop
        // below counts on that both when it reads a pixel and when it writes one, so the format
        // can't be changed alone.
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds whatever was in memory. Clearing it gives the antialiased edges a
        // clean ground and lets alpha 0 mean "not drawn" in the loop.
        image.fill(Qt::transparent);
        // An image with no width or height is null, and a painter can't be opened on it, so this
        // has to come before the painter.
        if (size.isEmpty())
            return image;
        QSvgRenderer renderer(m_svg);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        const int side = std::min(size.width(), size.height());
        // Centres a square in the image, so the drawing keeps its proportions: at 40 by 24 the
        // side is 24, with 8 left free on either side and nothing above or below.
        renderer.render(&painter, QRectF((size.width() - side) / 2.0, (size.height() - side) / 2.0, side, side));
        // The palette is read at each render, so an icon without a tint of its own takes up a new
        // text colour the next time it is drawn.
        QColor tint = m_tint.isValid() ? m_tint : QGuiApplication::palette().color(QPalette::WindowText);
        // Scales the tint's own alpha, so 1.0 becomes 0.4 and 0.5 becomes 0.2. White parts don't
        // use the tint and stay as solid as before. The other modes are drawn like the normal one.
        if (mode == QIcon::Disabled)
            tint.setAlphaF(tint.alphaF() * 0.4f);
        // Black becomes the tint; white cut-outs become the window colour behind.
        for (int y = 0; y < image.height(); ++y) {
            // Asks for each line by itself because lines start at the image's own stride; within a
            // line, the format gives one QRgb per pixel.
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                const QRgb pixel = line[x];
                const int alpha = qAlpha(pixel);
                // Besides saving work, this keeps the division by alpha below away from zero.
                if (alpha == 0)
                    continue;
                // The grey value is premultiplied too, so dividing by alpha undoes that. A white
                // edge pixel with alpha 128 has a grey of 128 and comes out as 1; the grey alone
                // would put it about halfway to black.
                const qreal lightness = qGray(pixel) / qreal(alpha); // 0 black … 1 white
                // A hard choice without blending: where white meets black, a mixed pixel goes to
                // the nearer side. The window colour is the application's, whatever background the
                // icon is really drawn on.
                const QColor base = lightness > 0.5 ? QGuiApplication::palette().color(QPalette::Window) : tint;
                // Keeps the smooth edges: a black pixel with alpha 128 under an opaque tint stays
                // at 128, and in disabled mode becomes 128 × 0.4, rounded to 51. White pixels keep
                // their alpha in both cases.
                const int a = qRound(alpha * (lightness > 0.5 ? 1.0 : base.alphaF()));
                // The new channels are plain values and have to be multiplied by the new alpha
                // before they go back; in this format a channel must not exceed its alpha.
                line[x] = qPremultiply(qRgba(base.red(), base.green(), base.blue(), a));
            }
        }
        return image;
    }

    // Kept as source and not as an image, so each size is drawn sharp from the shapes.
    QByteArray m_svg;
    QColor m_tint;
};

} // namespace

// Tries the theme, then our drawing, then the mark with three dots, so an unknown name still gives
// a visible icon. The tint applies only to our drawings; a theme icon keeps the theme's colours.
QIcon symbolIcon(const QString& symbolName, const QColor& tint)
{
    const QString theme = themeIconName(symbolName);
    // Asked at the time of the call: an icon that fell back to our drawing stays with it, even if
    // a later theme has the name.
    if (!theme.isEmpty() && QIcon::hasThemeIcon(theme))
        return QIcon::fromTheme(theme);
    const auto it = symbols().constFind(symbolName);
    // The QIcon takes ownership of the engine. The document is put together here once, and later
    // renders reuse it.
    return QIcon(new SymbolIconEngine(svgDocument(it != symbols().constEnd() ? it->body : unknownSymbol), tint));
}

// Empty for a name that isn't in the table. A name that comes back says nothing about whether the
// current theme has that icon; symbolIcon checks this separately.
QString themeIconName(const QString& symbolName)
{
    const auto it = symbols().constFind(symbolName);
    return it != symbols().constEnd() ? QString::fromLatin1(it->theme) : QString();
}

// Looks only at our table, not at the theme. Where this is false, symbolIcon returns the three-dot
// mark, so ask here first if that mark would be unwelcome.
bool hasBundledSymbol(const QString& symbolName)
{
    return symbols().contains(symbolName);
}

} // namespace orlentis
