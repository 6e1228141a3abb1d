// The rules of `orlentis`'s command line (see CommandLine.h).
#include "CommandLine.h"

#include "OrlentisCore/FolderListing.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <locale.h>

namespace orlentis {
namespace {

// Options of Qt's own, which QApplication takes off the line (also written
// with two dashes, as Qt allows); the first group takes a value.
const QStringList qtOptionsWithValue {"platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry",
    "qwindowicon", "qwindowtitle", "session", "display", "geometry", "style", "stylesheet"};
// Names stand here without dashes, since readQtOption() strips one or two before it looks them up.
const QStringList qtSwitches {"reverse", "widgetcount", "nograb", "dograb", "qmljsdebugger"};

// The recorder's switches that only shape an unattended recording.
const QStringList recordingSwitches {"--no-mic", "--no-system-audio", "--camera", "--fps"};

// A number read in the C locale: no leading white space, the whole text
// consumed, finite and within a signed 64-bit whole number.
std::optional<double> number(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    // strtod_l would skip leading white space, and on empty text it would stop at the very end and
    // pass for a complete 0, so both are refused first. The cast keeps bytes above 127 from
    // reaching isspace() as negative numbers.
    if (bytes.isEmpty() || std::isspace(static_cast<unsigned char>(bytes.front())))
        return std::nullopt;
    // Made on the first call and kept for the life of the process. In the user's locale a decimal
    // comma could make "1.5" stop at the point.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    char* end = nullptr;
    const double value = strtod_l(bytes.constData(), &end, cLocale);
    // Anything unread is an error: "5s" has two bytes and reading stops after the first.
    if (end != bytes.constData() + bytes.size())
        return std::nullopt;
    // strtod_l also reads "inf" and "nan", and turns "1e999" into infinity. The bound is 2 to the
    // power 63, the first value a signed 64-bit whole number cannot hold.
    if (!std::isfinite(value) || std::fabs(value) >= 9223372036854775808.0)
        return std::nullopt;
    return value;
}

QString quoted(const QString& text)
{
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

UsageError invalidValue(const QString& value, const QString& option, const QString& expected)
{
    // One arg() call with all three texts fills the places in a single pass, so a "%2" typed by
    // the user is printed and not replaced.
    return UsageError(QStringLiteral("invalid value %1 for %2 (%3)").arg(quoted(value), option, expected));
}

double seconds(const QString& value, const QString& option)
{
    const std::optional<double> read = number(value);
    // Fractions such as 0.5 pass; 0 and negative numbers do not.
    if (!read || *read <= 0)
        throw invalidValue(value, option, QStringLiteral("a number of seconds above 0"));
    return *read;
}

double frameRate(const QString& value)
{
    // The recorder records whole frame rates: the fraction is dropped.
    const std::optional<double> read = number(value);
    // The range is checked on the whole part: 0.5 becomes 0 and is refused, 240.9 becomes 240 and
    // passes, 241 is refused. The number returned still has its fraction.
    if (!read || std::trunc(*read) < 1 || std::trunc(*read) > 240)
        throw invalidValue(value, QStringLiteral("--fps"), QStringLiteral("frames per second, 1 to 240"));
    return *read;
}

// Reads the arguments after the program path; the first error is kept while
// the rest is read, since --help anywhere asks for the usage instead.
class Reader {
public:
    Reader(const QStringList& arguments, const QStringList& toolIDs)
        : m_arguments(arguments)
        , m_toolIDs(toolIDs)
    {
    }

    CommandLine read()
    {
        bool optionsEnded = false;
        // The position is a member because value() and readQtOption() move it past a value they
        // take from the next argument, so that the value is not read again as a file.
        for (m_index = 1; m_index < m_arguments.size(); ++m_index) {
            const QString& argument = m_arguments.at(m_index);
            // A lone "-" and an empty argument count as files, and after "--" so does everything
            // else, even "--help".
            if (optionsEnded || !argument.startsWith(QLatin1Char('-')) || argument == QLatin1String("-")) {
                m_result.files.append(argument);
            } else if (argument == QLatin1String("--")) {
                optionsEnded = true;
            } else if (argument == QLatin1String("--help") || argument == QLatin1String("-h")) {
                m_result.help = true;
            } else {
                try {
                    readOption(argument);
                } catch (const UsageError& error) {
                    // Later errors may only follow from the first: in "--fps 30 --fps 60" the
                    // second option is refused before its value is taken, and 60 is then read as a
                    // file.
                    if (!m_error)
                        m_error = error;
                }
            }
        }
        // Help is looked at before the error, so "--bogus --help" shows the usage. A fresh result
        // drops whatever else was read.
        if (m_result.help) {
            CommandLine usage;
            usage.help = true;
            return usage;
        }
        if (m_error)
            throw *m_error;
        // Left until the whole line is read, because --no-mic may stand before the --autorecord it
        // belongs to.
        checkCombinations();
        return m_result;
    }

private:
    void readOption(const QString& argument)
    {
        // Only the first "=" separates: "--edit=a=b" gives the value "a=b". "--edit=" gives an
        // empty value, which is kept distinct from no value at all.
        const qsizetype equals = argument.indexOf(QLatin1Char('='));
        const QString name = equals < 0 ? argument : argument.left(equals);
        const std::optional<QString> attached = equals < 0 ? std::nullopt : std::optional(argument.mid(equals + 1));
        LaunchAutomation::Arguments& recorder = m_result.recorder;

        // Each entry points at the flag it sets in m_result. Repeating a switch is harmless, while
        // an attached value is refused even when empty, as in "--camera=".
        const std::pair<const char*, bool*> switches[] = {
            {"--settings", &m_result.settings},
            {"--library", &recorder.library},
            {"--toggle-recording", &recorder.toggleRecording},
            {"--no-mic", &recorder.noMic},
            {"--no-system-audio", &recorder.noSystemAudio},
            {"--camera", &recorder.camera},
        };
        for (const auto& [switchName, flag] : switches) {
            if (name == QLatin1String(switchName)) {
                if (attached)
                    throw UsageError(QStringLiteral("option %1 takes no value").arg(quoted(name)));
                *flag = true;
                return;
            }
        }
        if (name == QLatin1String("--open-tool")) {
            // The last argument tells value() whether an earlier occurrence was already stored.
            // The id must match one of the known ids exactly, case included.
            const QString id = value(name, attached, m_result.openTool.has_value());
            if (!m_toolIDs.contains(id)) {
                throw UsageError(QStringLiteral("unknown tool %1 for --open-tool (tools: %2)")
                                     .arg(quoted(id), m_toolIDs.join(QStringLiteral(", "))));
            }
            m_result.openTool = id;
        } else if (name == QLatin1String("--edit")) {
            recorder.edit = recording(name, value(name, attached, recorder.edit.has_value()));
        } else if (name == QLatin1String("--autorecord")) {
            recorder.autorecord = seconds(value(name, attached, recorder.autorecord.has_value()), name);
        } else if (name == QLatin1String("--crash-after")) {
            recorder.crashAfter = seconds(value(name, attached, recorder.crashAfter.has_value()), name);
        } else if (name == QLatin1String("--fps")) {
            recorder.fps = frameRate(value(name, attached, recorder.fps.has_value()));
        } else {
            // Options of the program need both dashes: "-fps" matches no name above and ends here
            // as unknown.
            readQtOption(argument, name, attached);
        }
    }

    // The option's value: attached with "=", else the next argument unless
    // that is an option itself.
    QString value(const QString& name, const std::optional<QString>& attached, bool given)
    {
        // Thrown before the position moves, so the argument that follows is still read on its own.
        if (given)
            throw UsageError(QStringLiteral("option %1 is given more than once").arg(quoted(name)));
        if (attached) {
            if (attached->isEmpty())
                throw UsageError(QStringLiteral("option %1 needs a value").arg(quoted(name)));
            return *attached;
        }
        // Only two dashes mark the next argument as an option. "--autorecord -5" therefore takes
        // "-5" and fails in seconds() with a message about the value, while "--fps --help" leaves
        // --help to be read next.
        if (m_index + 1 >= m_arguments.size() || m_arguments.at(m_index + 1).startsWith(QLatin1String("--"))
            || m_arguments.at(m_index + 1).isEmpty())
            throw UsageError(QStringLiteral("option %1 needs a value").arg(quoted(name)));
        return m_arguments.at(++m_index);
    }

    // The recording --edit names: a path, or a file: URL as a name that is
    // not text arrives (see arguments()), held to the rule of the files.
    static QString recording(const QString& name, const QString& given)
    {
        if (!given.startsWith(QLatin1String("file:")))
            return given;
        const std::optional<QString> local = textLocalPath(QUrl(given));
        if (!local)
            throw UsageError(QStringLiteral("the recording given to %1 is left out: its name is not valid text")
                                 .arg(quoted(name)));
        return *local;
    }

    void readQtOption(const QString& argument, const QString& name, const std::optional<QString>& attached)
    {
        // "-platform" and "--platform" both become "platform".
        const QString bare = name.mid(name.startsWith(QLatin1String("--")) ? 2 : 1);
        // Accepted with or without an attached value, which is not kept.
        if (qtSwitches.contains(bare))
            return;
        if (!qtOptionsWithValue.contains(bare))
            throw UsageError(QStringLiteral("unknown option %1").arg(quoted(name)));
        if (attached && attached->isEmpty())
            throw UsageError(QStringLiteral("option %1 needs a value").arg(quoted(name)));
        if (!attached && m_index + 1 >= m_arguments.size())
            throw UsageError(QStringLiteral("option %1 needs a value").arg(quoted(argument)));
        // Unlike value(), this takes the next argument whatever it starts with, so in "-platform
        // --help" the second word is the platform's name. Names other than platform and display
        // have their value consumed as well, or it would be read as a file.
        const QString given = attached ? *attached : m_arguments.at(++m_index);
        if (bare == QLatin1String("platform"))
            m_result.platform = given;
        else if (bare == QLatin1String("display"))
            m_result.display = given;
    }

    void checkCombinations() const
    {
        const LaunchAutomation::Arguments& recorder = m_result.recorder;
        if (recorder.autorecord && recorder.crashAfter)
            throw UsageError(QStringLiteral("--autorecord and --crash-after cannot be used together"));
        if (recorder.duration())
            return;
        // Goes over the arguments as typed, so the message names the first switch in the user's
        // order. "--fps=30" is cut to "--fps" before the lookup, and the scan ends at "--", after
        // which "--camera" is a file name.
        for (qsizetype i = 1; i < m_arguments.size() && m_arguments.at(i) != QLatin1String("--"); ++i) {
            const QString name = m_arguments.at(i).section(QLatin1Char('='), 0, 0);
            if (recordingSwitches.contains(name))
                throw UsageError(QStringLiteral("option %1 only goes with --autorecord").arg(quoted(name)));
        }
    }

    // References, not copies: both lists must outlive the Reader. parse() creates and uses it
    // within one statement, so even a temporary list lives long enough.
    const QStringList& m_arguments;
    const QStringList& m_toolIDs;
    qsizetype m_index = 0;
    CommandLine m_result;
    std::optional<UsageError> m_error;
};

} // namespace

QString UsageError::line() const
{
    return QStringLiteral("orlentis: %1 (see orlentis --help)").arg(message());
}

CommandLine CommandLine::parse(const QStringList& arguments, const QStringList& toolIDs)
{
    return Reader(arguments, toolIDs).read();
}

CommandLine CommandLine::parse(int argc, const char* const* argv, const QStringList& toolIDs)
{
    return parse(arguments(argc, argv), toolIDs);
}

QStringList CommandLine::arguments(int argc, const char* const* argv, qsizetype* notText)
{
    // A name's bytes as a file: URL resolved against the working folder.
    const auto asURL = [](QByteArray path) {
        // The working folder is put in front as bytes, because the name itself cannot go through
        // QString unchanged.
        if (!path.startsWith('/'))
            path.prepend(QFile::encodeName(QDir::currentPath()) + '/');
        return QStringLiteral("file://") + QString::fromLatin1(path.toPercentEncoding("/"));
    };
    QStringList arguments;
    bool optionsEnded = false;
    for (int i = 0; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        // Worked out before optionsEnded is updated. The program path at index 0 is never an
        // option, and neither is anything after "--".
        const bool option = i > 0 && !optionsEnded && argument.startsWith("--");
        optionsEnded = optionsEnded || (i > 0 && argument == "--");
        // An option's attached value is a name like any other, held to the
        // rule on its own: the option stays, a value that is not text
        // becomes a URL (see --edit).
        const qsizetype equals = option ? argument.indexOf('=') : -1;
        if (equals > 0 && isTextName(argument.left(equals))) {
            const QByteArray value = argument.mid(equals + 1);
            // The "=" stays, so that Reader splits the argument again at the same place. This
            // branch does not count in notText; for --edit, recording() refuses a name that has no
            // text path.
            arguments.append(QString::fromUtf8(argument.left(equals + 1))
                + (isTextName(value) ? QString::fromUtf8(value) : asURL(value)));
            continue;
        }
        if (isTextName(argument)) {
            arguments.append(QString::fromUtf8(argument));
            continue;
        }
        // Whole, the path may still be text (a name that starts with a
        // byte-order mark): then the URL leads to it.
        const QString url = asURL(argument);
        arguments.append(url);
        // The counter is only added to, so the caller sets its starting value; a null pointer
        // means no count is wanted.
        if (notText && !textLocalPath(QUrl(url)))
            ++*notText;
    }
    return arguments;
}

QList<QByteArray> CommandLine::argumentsForQt(int argc, const char* const* argv)
{
    QList<QByteArray> arguments;
    bool optionsEnded = false;
    for (int i = 0; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        const qsizetype equals = argument.indexOf('=');
        // Copied byte for byte: the program path, files, options without "=" and everything after
        // "--". The "--" itself has no "=" and so comes through here, where it ends the options.
        if (i == 0 || optionsEnded || !argument.startsWith('-') || equals < 0) {
            optionsEnded = optionsEnded || (i > 0 && argument == "--");
            arguments.append(argument);
            continue;
        }
        const QByteArray name = argument.left(equals);
        const QByteArray bare = name.mid(name.startsWith("--") ? 2 : 1);
        // "--display=:1" becomes "-display" and ":1", so the result can be longer than argc. Other
        // options with "=", such as "--edit=x", stay whole.
        if (qtOptionsWithValue.contains(QString::fromLatin1(bare))) {
            arguments.append('-' + bare);
            arguments.append(argument.mid(equals + 1));
        } else {
            arguments.append(argument);
        }
    }
    return arguments;
}

QStringList CommandLine::existingFiles(const QString& workingDirectory) const
{
    QStringList existing;
    for (const QString& file : files) {
        QString path = file;
        if (file.startsWith(QLatin1String("file:"))) {
            const std::optional<QString> local = textLocalPath(QUrl(file));
            if (!local)
                continue;
            path = *local;
        }
        // An empty path would resolve to the working folder itself and pass the test for
        // existence.
        if (path.isEmpty())
            continue;
        // An absolute path ignores the working folder. cleanPath() removes "." and ".." from the
        // text alone, without following symbolic links.
        path = QDir::cleanPath(QDir(workingDirectory).absoluteFilePath(path));
        // Order and duplicates are kept; a symbolic link whose target is gone does not count as
        // existing.
        if (QFileInfo::exists(path))
            existing.append(path);
    }
    return existing;
}

} // namespace orlentis
