// The words recognised in a recording's sound with their source times
// (transcript.json in the bundle), and their grouping into caption lines.
#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

namespace orlentis {

struct Transcript {
    struct Word {
        QString text; // as the recogniser formats it, punctuation included
        double start = 0; // source seconds
        double end = 0;

        bool operator==(const Word&) const = default;
    };

    // A caption line: words joined by single spaces, shown from the first
    // word's start until a little after the last word's end.
    struct Line {
        QString text;
        double start = 0;
        double end = 0;

        bool operator==(const Line&) const = default;
    };

    static const QString file; // "transcript.json"

    // Limits of one caption line (all compared strictly).
    static constexpr double maximumPause = 0.8;
    static constexpr int maximumWords = 7;
    static constexpr double maximumSpan = 3.5;
    // How long a line stays after its last word, unless the next one starts.
    static constexpr double linger = 0.4;

    QString locale;
    QList<Word> words; // in the order the recogniser delivered them

    bool operator==(const Transcript&) const = default;

    // The bundle's transcript.json, or nothing when it is missing or unreadable.
    static std::optional<Transcript> load(const QString& bundle);
    // Writes transcript.json atomically. Throws EncodingError or FileError.
    void save(const QString& bundle) const;

    QJsonObject toJson() const;
    static Transcript fromJson(const QJsonObject& object); // throws DecodingError

    QString text() const;
    // Computed afresh on every call; keep a copy when needed repeatedly.
    QList<Line> lines() const;
    // The words of each of lines(), in order.
    QList<QList<Word>> lineWords() const;
    // One line for each group of words that is not empty, each shown until
    // `linger` after its last word unless the next one starts first.
    static QList<Line> linesOf(const QList<QList<Word>>& groups);

    // The line shown at a source time, in lines sorted by start.
    static std::optional<Line> line(double at, const QList<Line>& lines);
};

size_t qHash(const Transcript::Word& word, size_t seed = 0);
size_t qHash(const Transcript::Line& line, size_t seed = 0);
size_t qHash(const Transcript& transcript, size_t seed = 0);

} // namespace orlentis
