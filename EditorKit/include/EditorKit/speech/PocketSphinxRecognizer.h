// The speech recogniser on Linux: pocketsphinx with Debian's US English model
// (pocketsphinx-en-us), which decodes on this machine only. It gives words and
// times but no punctuation, and knows no other language.
#pragma once

#include "EditorKit/speech/SpeechRecognizer.h"

#include <QByteArrayView>
#include <optional>

namespace orlentis {

class PocketSphinxRecognizer : public SpeechRecognizer {
public:
    // Loads the model in `modelDirectory` (which holds "en-us/", "en-us.lm.bin"
    // and "cmudict-en-us.dict"). Throws Transcriber::Failure.
    explicit PocketSphinxRecognizer(const QString& modelDirectory);
    ~PocketSphinxRecognizer() override;
    PocketSphinxRecognizer(const PocketSphinxRecognizer&) = delete;
    PocketSphinxRecognizer& operator=(const PocketSphinxRecognizer&) = delete;

    QList<SpeechSegment> recognize(std::span<const int16_t> samples) override;

    // The word a token of the decoder's stands for: without the mark of a
    // pronunciation variant ("read(2)" is "read"), and nothing for fillers
    // ("<s>", "</s>", "<sil>", "[NOISE]", "++BREATH++").
    static std::optional<QString> wordText(QByteArrayView token);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// The installed pocketsphinx model, where the permission probe looks for it.
class PocketSphinxModels : public SpeechModels {
public:
    PocketSphinxModels();
    explicit PocketSphinxModels(QString modelDirectory);

    QStringList locales() const override;
    std::unique_ptr<SpeechRecognizer> load(const QString& locale) const override;

    const QString& modelDirectory() const { return m_directory; }

private:
    QString m_directory;
};

} // namespace orlentis
