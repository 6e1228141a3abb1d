// The narrow face of a speech recogniser: the transcriber hands it one
// utterance at a time and gets the words back with their times. The real one
// is pocketsphinx (PocketSphinxRecognizer); tests use a fake.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <span>

namespace orlentis {

// One recognised word as the recogniser reports it.
struct SpeechSegment {
    QString text;
    double start = 0; // seconds from the utterance's first sample
    double duration = 0;

    bool operator==(const SpeechSegment&) const = default;
};

class SpeechRecognizer {
public:
    // What every recogniser takes: mono 16-bit samples at this rate.
    static constexpr int sampleRate = 16000;

    virtual ~SpeechRecognizer();

    // Recognises one whole utterance. Returns its words in order, without
    // fillers (silence, breath, noise markers). Throws Transcriber::Failure.
    virtual QList<SpeechSegment> recognize(std::span<const int16_t> samples) = 0;
};

// The languages a machine can recognise, and their recognisers.
class SpeechModels {
public:
    virtual ~SpeechModels();

    // Identifiers ("en-US") of the languages whose model is installed.
    virtual QStringList locales() const = 0;
    // A recogniser with the language's model loaded (slow: once per job).
    // Throws Transcriber::Failure.
    virtual std::unique_ptr<SpeechRecognizer> load(const QString& locale) const = 0;
};

} // namespace orlentis
