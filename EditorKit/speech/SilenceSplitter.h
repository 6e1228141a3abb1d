// Finds the stretches of a sound that hold speech, by the loudness of its
// 10 ms frames, so that each can be recognised as one whole utterance: a
// recogniser given whole utterances between pauses makes far fewer mistakes
// than one fed an endless stream. Works in two steps so that a long
// recording never has to be held in memory: samples go in as they are
// decoded, keeping one loudness figure per frame, and the pieces come out
// once the sound has ended.
#pragma once

#include <QList>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace orlentis {

class SilenceSplitter {
public:
    // A stretch of sound in samples from the first one given, end excluded.
    struct Piece {
        int64_t start = 0;
        int64_t end = 0;
        bool operator==(const Piece&) const = default;
    };

    struct Settings {
        int sampleRate = 16000;
        double frame = 0.010; // seconds of one loudness frame
        double bridge = 0.4; // quieter stretches up to this long stay inside a piece
        double shortest = 0.1; // louder stretches shorter than this are clicks, not speech
        double padding = 0.2; // kept on either side of the speech (word onsets and tails are quiet)
        double longest = 20; // a piece longer than this is cut at its quietest frame
        double loudnessFloor = -70; // dBFS below which a frame is never speech (quiet microphones stay in)
    };

    SilenceSplitter();
    explicit SilenceSplitter(Settings settings);

    // Mono 16-bit samples, in order.
    void add(std::span<const int16_t> samples);

    // The pieces holding speech, in order and apart from one another.
    QList<Piece> pieces() const;

private:
    void closeFrame();

    Settings m_settings;
    int m_frameLength;
    std::vector<float> m_loudness; // dBFS of each whole frame
    double m_sum = 0; // of squares in the open frame
    int m_filled = 0; // samples in the open frame
    int64_t m_samples = 0;
};

} // namespace orlentis
