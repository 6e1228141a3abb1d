// pocketsphinx behind the recogniser interface (see PocketSphinxRecognizer.h).
#include "EditorKit/speech/PocketSphinxRecognizer.h"

#include "EditorKit/speech/Transcriber.h"
#include "OrlentisCore/SpeechModel.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

#include <pocketsphinx.h>
#include <sphinxbase/err.h>

namespace orlentis {

namespace {

const QString englishLocale = QStringLiteral("en-US");

// The library logs every step to standard error; its failures reach the
// user through our own messages instead.
void quietLogging()
{
    static std::once_flag once;
    std::call_once(once, [] { err_set_logfp(nullptr); });
}

// Loud enough for the acoustic model whatever the microphone's gain was:
// the utterance's peak is brought to about -3 dBFS, amplifying at most 30
// times so that a piece of near silence does not become loud noise.
std::vector<int16_t> normalized(std::span<const int16_t> samples)
{
    int peak = 0;
    for (const int16_t sample : samples)
        peak = std::max(peak, std::abs(int(sample)));
    const double gain = peak > 0 ? std::min(30.0, 0.7 * 32767 / peak) : 1.0;
    std::vector<int16_t> out(samples.size());
    std::transform(samples.begin(), samples.end(), out.begin(),
        [gain](int16_t sample) { return int16_t(std::clamp(std::lround(sample * gain), -32768L, 32767L)); });
    return out;
}

} // namespace

struct PocketSphinxRecognizer::Impl {
    cmd_ln_t* config = nullptr;
    ps_decoder_t* decoder = nullptr;
    double framesPerSecond = 100;

    ~Impl()
    {
        if (decoder)
            ps_free(decoder);
        if (config)
            cmd_ln_free_r(config);
    }
};

PocketSphinxRecognizer::PocketSphinxRecognizer(const QString& modelDirectory)
    : d(std::make_unique<Impl>())
{
    quietLogging();
    const QDir model(modelDirectory);
    const QByteArray hmm = QFile::encodeName(model.filePath(QStringLiteral("en-us")));
    const QByteArray lm = QFile::encodeName(model.filePath(QStringLiteral("en-us.lm.bin")));
    const QByteArray dict = QFile::encodeName(model.filePath(QStringLiteral("cmudict-en-us.dict")));
    // Measured on read English: keeping the quiet frames (pieces are already
    // cut at pauses), a wider Gaussian search and a lower word insertion
    // penalty each remove some errors. The second (flat) search pass is left
    // out: it costs a third more work for almost nothing. The first pass may
    // keep up to 15000 active states and 20 word exits a frame (capped at
    // 3000 and 10 it made up to a quarter more errors; more changed nothing) and
    // weighs the language model a little lighter than the decoder would (6
    // for 6.5), so that more of the words the sound supports reach the
    // lattice the final search picks from. Tuned on generated speech and one
    // recorded book, checked on other generated sentences and recorded card
    // names (see the transcribe benchmark).
    QList<QByteArray> arguments = {"-hmm", hmm, "-lm", lm, "-dict", dict, "-remove_silence", "no", "-topn", "8",
        "-wip", "0.2", "-fwdflat", "no", "-lw", "6", "-maxhmmpf", "15000", "-maxwpf", "20"};
    std::vector<char*> argv;
    for (QByteArray& argument : arguments)
        argv.push_back(argument.data());
    d->config = cmd_ln_parse_r(nullptr, ps_args(), int(argv.size()), argv.data(), TRUE);
    if (!d->config)
        throw Transcriber::Failure::failed(QStringLiteral("The speech recognizer's settings were refused."));
    d->decoder = ps_init(d->config);
    if (!d->decoder)
        throw Transcriber::Failure::failed(QStringLiteral("The speech model in %1 could not be loaded.").arg(modelDirectory));
    const int32 frameRate = cmd_ln_int32_r(d->config, "-frate");
    if (frameRate > 0)
        d->framesPerSecond = frameRate;
}

PocketSphinxRecognizer::~PocketSphinxRecognizer() = default;

QList<SpeechSegment> PocketSphinxRecognizer::recognize(std::span<const int16_t> samples)
{
    if (samples.empty())
        return {};
    const std::vector<int16_t> input = normalized(samples);
    // The whole utterance at once, so that the decoder normalises its
    // features over all of it instead of guessing from the first frames.
    if (ps_start_utt(d->decoder) < 0 || ps_process_raw(d->decoder, input.data(), input.size(), FALSE, TRUE) < 0
        || ps_end_utt(d->decoder) < 0)
        throw Transcriber::Failure::failed(QStringLiteral("The speech recognizer could not decode the sound."));
    QList<SpeechSegment> words;
    for (ps_seg_t* segment = ps_seg_iter(d->decoder); segment; segment = ps_seg_next(segment)) {
        const std::optional<QString> text = wordText(ps_seg_word(segment));
        if (!text)
            continue;
        int first = 0, last = 0;
        ps_seg_frames(segment, &first, &last);
        words.append({*text, first / d->framesPerSecond, (last + 1 - first) / d->framesPerSecond});
    }
    return words;
}

std::optional<QString> PocketSphinxRecognizer::wordText(QByteArrayView token)
{
    if (token.isEmpty() || token.startsWith('<') || token.startsWith('[') || token.startsWith("++"))
        return std::nullopt;
    if (token.endsWith(')')) {
        if (const qsizetype open = token.lastIndexOf('('); open > 0)
            token = token.first(open);
    }
    if (token.isEmpty())
        return std::nullopt;
    return QString::fromUtf8(token);
}

PocketSphinxModels::PocketSphinxModels()
    : PocketSphinxModels(SpeechModel::defaultDirectory())
{
}

PocketSphinxModels::PocketSphinxModels(QString modelDirectory)
    : m_directory(std::move(modelDirectory))
{
}

QStringList PocketSphinxModels::locales() const
{
    return SpeechModel::isInstalled(m_directory) ? QStringList {englishLocale} : QStringList {};
}

std::unique_ptr<SpeechRecognizer> PocketSphinxModels::load(const QString& locale) const
{
    if (locale != englishLocale)
        throw Transcriber::Failure::unsupported(Transcriber::displayName(locale));
    return std::make_unique<PocketSphinxRecognizer>(m_directory);
}

} // namespace orlentis
