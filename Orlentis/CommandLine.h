// What `orlentis` is asked for on its command line, read by one set of rules.
// The program refuses a line these rules do not take before it opens a
// display, and the application then acts on what they took, for its own
// launch and for a later launch handed over to it: what is accepted and what
// is done cannot drift apart.
#pragma once

#include "OrlentisCore/Error.h"
#include "RecordingTool/LaunchAutomation.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace orlentis {

// A command line the rules refuse. The message names the offending option or
// value, for instance "unknown option '--bogus'".
class UsageError : public Error {
public:
    using Error::Error;

    // The one line `orlentis` prints on standard error before it exits with
    // status 2: "orlentis: <message> (see orlentis --help)".
    QString line() const;
};

struct CommandLine {
    bool help = false; // --help or -h: the usage, and nothing else
    bool settings = false; // --settings (wins over --open-tool)
    std::optional<QString> openTool; // --open-tool ID, a known tool's id
    // The recorder's part: --library, --edit, --toggle-recording and the
    // unattended recording with the switches that shape it.
    LaunchAutomation::Arguments recorder;
    QStringList files; // as given, in order: paths or file: URLs
    // Qt's own "-platform NAME" and "-display NAME" (also with two dashes,
    // or with the value attached by "="; the last one counts, as for Qt),
    // named when the window system cannot be opened.
    std::optional<QString> platform;
    std::optional<QString> display;

    // `arguments` as the process got them, the program path first; `toolIDs`
    // the ids --open-tool accepts. Throws UsageError.
    static CommandLine parse(const QStringList& arguments, const QStringList& toolIDs);
    static CommandLine parse(int argc, const char* const* argv, const QStringList& toolIDs);

    // `argv` as text. An argument that is not text (a file name from an old
    // archive, or one starting with a byte-order mark, which decoding drops)
    // would decode to a look-alike naming another file: it becomes a file:
    // URL of its bytes, percent-encoded and resolved against the working
    // folder; so does the value attached to an option ("--edit=NAME"). Each
    // argument whose whole path is still not text, so that no path stands
    // for it, is counted in `notText`.
    static QStringList arguments(int argc, const char* const* argv, qsizetype* notText = nullptr);

    // The arguments to hand Qt: each of its options given with the value
    // attached ("--display=:1") as the option and its value apart, the form
    // Qt reads (it takes the attached form for an unknown option and leaves
    // it alone). Nothing after "--" changes.
    static QList<QByteArray> argumentsForQt(int argc, const char* const* argv);

    // The files as absolute, clean paths of files and folders that exist;
    // relative paths resolve against `workingDirectory`, local file: URLs
    // become their paths, anything else is dropped.
    QStringList existingFiles(const QString& workingDirectory) const;
};

} // namespace orlentis
