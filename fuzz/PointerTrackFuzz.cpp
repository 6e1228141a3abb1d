// The renderer's reading of a bundle's events.jsonl: the pointer track built
// from any bytes keeps its series in time order, answers every question the
// render scene asks, and a frame drawn from it (pointer, click ripple and a
// zoom that follows the pointer) neither crashes nor reads outside a picture.
#include "EditorKit/EditModel.h"
#include "EditorKit/render/PointerTrack.h"
#include "EditorKit/render/RenderScene.h"
#include "EditorKit/render/SceneResources.h"
#include "FuzzRecording.h"
#include "FuzzSupport.h"

#include <QUuid>
#include <algorithm>

using namespace orlentis;

namespace {

EditModel edit()
{
    EditModel edit(10, true, Background::none());
    edit.pointer = EditModel::PointerStyle(true, 1.5, 0.5, EditModel::PointerStyle::ClickEffect::ripple, true);
    edit.zooms = {ZoomSegment(QUuid(), 0, 10, 2, ZoomSegment::Focus::followPointer())};
    return edit;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A window on a HiDPI display: events carry global points, y up.
    static const RecordingManifest recording = fuzzing::recording(QSizeF(64, 36), 2);
    static const EditModel edited = edit();

    const QList<PointerTrack::Event> events = PointerTrack::decodeEvents(fuzzing::bytes(data, size));
    fuzzing::require(events.size() <= qsizetype(std::count(data, data + size, '\n')) + 1, "at most one event a line");
    const PointerTrack track(events, recording);
    fuzzing::require(std::is_sorted(track.moveTimes().begin(), track.moveTimes().end()), "moves in time order");
    fuzzing::require(std::is_sorted(track.shapeTimes().begin(), track.shapeTimes().end()), "shapes in time order");
    fuzzing::require(track.movePositions().size() == track.moveTimes().size(), "a position for every move");
    fuzzing::require(track.shapeValues().size() == track.shapeTimes().size(), "a shape for every change");

    // Every named cursor gets a small picture, as the bundle's cursors folder would.
    QHash<QString, std::shared_ptr<const render::Canvas>> cursors;
    for (const QString& id : track.shapeIDs()) {
        auto picture = std::make_shared<render::Canvas>(4, 6);
        picture->fill(0xff202020);
        cursors.insert(id, std::move(picture));
    }
    const RenderScene scene({QStringLiteral("/nonexistent.orrec"), recording}, edited, SceneResources(track, cursors),
        std::nullopt);

    render::Canvas screen(64, 36);
    screen.fill(0xff3060a0);
    render::Canvas out(48, 27);
    // The times where something changes, and a few in between.
    QList<double> times = {-1, 0, 0.5, 3};
    for (const QList<double>* series : {&track.moveTimes(), &track.shapeTimes()})
        for (qsizetype i = 0; i < std::min<qsizetype>(series->size(), 3); ++i)
            times.append(series->at(i));
    for (qsizetype i = 0; i < std::min<qsizetype>(track.clickEvents().size(), 3); ++i)
        times.append(track.clickEvents().at(i).time + 0.1);
    for (const double t : times) {
        fuzzing::require(track.sample(t).has_value() == !track.moveTimes().isEmpty(), "a sample whenever it moved");
        scene.render(screen.view(), {}, t, out);
    }
    return 0;
}
