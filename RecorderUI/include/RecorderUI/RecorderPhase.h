// Where the recorder is in its life cycle: idle, selecting an area, counting
// down with the number shown, recording since its wall-clock start, or
// stopping. The recorder model's phase (RecorderModel::Phase); equal when
// kind and payload are.
#pragma once

#include <QDateTime>

namespace orlentis {

struct RecorderPhase {
    enum class Kind { countdown,
        recording,
        idle,
        selectingArea,
        stopping };
    Kind kind = Kind::idle;
    int number = 0; // countdown: the number shown
    QDateTime started; // recording: the wall-clock start

    static RecorderPhase idle() { return {}; }
    static RecorderPhase selectingArea() { return {Kind::selectingArea, 0, {}}; }
    static RecorderPhase countdown(int number) { return {Kind::countdown, number, {}}; }
    static RecorderPhase recording(const QDateTime& start) { return {Kind::recording, 0, start}; }
    static RecorderPhase stopping() { return {Kind::stopping, 0, {}}; }
    bool operator==(const RecorderPhase& other) const;
    bool is(Kind k) const { return kind == k; }
};

} // namespace orlentis
