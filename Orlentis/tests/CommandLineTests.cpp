// The command line's rules: which lines are taken and what they ask for,
// which are refused and in what words, the first page a line opens and the
// files it names.
#include "AppShellModel.h"
#include "CommandLine.h"
#include "ToolCatalog.h"
#include "Usage.h"

#include "Fixtures.h"
#include "testsupport/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QUrl>
#include <gtest/gtest.h>

namespace orlentis {
namespace {

// Puts the program's name in front, because parse expects the first entry to be the program and
// not an argument. The ids come from the real catalogue, so a row with --open-tool depends on the
// tools it holds.
CommandLine parsed(const QStringList& rest)
{
    return CommandLine::parse(QStringList {"orlentis"} + rest, ToolCatalog::toolIDs());
}

// Turns a refusal into its message so that tables can compare plain strings. A line that is taken
// gives "(taken)", which matches no expected message and therefore shows up as a failed row. Any
// exception other than UsageError passes through and fails the test.
QString refusal(const QStringList& rest)
{
    try {
        parsed(rest);
    } catch (const UsageError& error) {
        return error.message();
    }
    return QStringLiteral("(taken)");
}

TEST(CommandLine, TakesWhatTheProgramActsOn)
{
    using Arguments = LaunchAutomation::Arguments;
    // One row holds the line and everything it should set. The recorder's part uses designated
    // initializers, so members a row leaves out keep their defaults and are checked against them
    // too.
    struct Case {
        QStringList arguments;
        // Empty means that no tool was named.
        std::optional<QString> openTool;
        bool settings;
        Arguments recorder;
        QStringList files;
    };
    // Both spellings of a value appear, "--fps=24" and "--fps 24" style. Numbers may carry a
    // fraction (30.9 is kept unrounded) or be hexadecimal (0x10 gives 16). A lone "-" counts as a
    // file. Qt's options have to be known here as well: if "--qwindowtitle" were not known to take
    // a value, its "T" would land among the files beside x.png.
    const Case cases[] = {
        {{}, {}, false, {}, {}},
        {{"--settings"}, {}, true, {}, {}},
        {{"--open-tool", "images.convert"}, "images.convert", false, {}, {}},
        {{"--open-tool=video.convert-video", "--settings"}, "video.convert-video", true, {}, {}},
        {{"--library", "--toggle-recording"}, {}, false, {.library = true, .toggleRecording = true}, {}},
        {{"--edit", "~/Movies/A.orrec"}, {}, false, {.edit = "~/Movies/A.orrec"}, {}},
        {{"--edit=-x.orrec"}, {}, false, {.edit = "-x.orrec"}, {}},
        {{"--autorecord", "5", "--no-mic", "--camera", "--no-system-audio", "--fps", "30.9"}, {}, false,
            {.autorecord = 5, .fps = 30.9, .noSystemAudio = true, .noMic = true, .camera = true}, {}},
        {{"--fps=24", "--autorecord", "0x10"}, {}, false, {.autorecord = 16, .fps = 24}, {}},
        {{"--crash-after", "1.5"}, {}, false, {.crashAfter = 1.5}, {}},
        // The frame rate's value is no file, and after "--" nothing is an option.
        {{"a.png", "--autorecord", "2", "--fps", "30", "-", "--", "--settings", "-h"}, {}, false,
            {.autorecord = 2, .fps = 30}, {"a.png", "-", "--settings", "-h"}},
        // Qt's own options, as Qt takes them, with one dash or two.
        {{"-platform", "xcb", "--style=Fusion", "-reverse", "--qwindowtitle", "T", "x.png"}, {}, false, {}, {"x.png"}},
    };
    for (const Case& c : cases) {
        // Many checks share one loop body, so the trace adds the row's arguments to each failure
        // message.
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const CommandLine line = parsed(c.arguments);
        EXPECT_FALSE(line.help);
        EXPECT_EQ(line.openTool, c.openTool);
        EXPECT_EQ(line.settings, c.settings);
        // The members are compared one at a time, so a failure names the one that differs. A
        // member added to Arguments needs its own line here, or no row will check it.
        const Arguments& got = line.recorder;
        EXPECT_EQ(got.library, c.recorder.library);
        EXPECT_EQ(got.edit, c.recorder.edit);
        EXPECT_EQ(got.autorecord, c.recorder.autorecord);
        EXPECT_EQ(got.crashAfter, c.recorder.crashAfter);
        EXPECT_EQ(got.fps, c.recorder.fps);
        EXPECT_EQ(got.noSystemAudio, c.recorder.noSystemAudio);
        EXPECT_EQ(got.noMic, c.recorder.noMic);
        EXPECT_EQ(got.camera, c.recorder.camera);
        EXPECT_EQ(got.toggleRecording, c.recorder.toggleRecording);
        EXPECT_EQ(line.files, c.files);
    }
}

TEST(CommandLine, RefusesWhatItCannotDoNamingIt)
{
    // Built from the catalogue rather than written out, so the expected message follows when a
    // tool is added or moved.
    const QString tools = ToolCatalog::toolIDs().join(", ");
    struct Case {
        QStringList arguments;
        QString message;
    };
    // Unknown options are named without their attached value: "--bogus=1" is reported as
    // '--bogus'. An empty value counts as a missing one, and a following "--library" is not
    // swallowed as the value of --edit. "-3", with one dash, is read as a value and then fails the
    // range. 1e30 is finite and above 0 yet refused, so seconds have an upper bound too. For frame
    // rates, 0.5 and 241 lie just outside the range 1 to 240.
    const Case cases[] = {
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"--bogus=1", "a.png"}, "unknown option '--bogus'"},
        {{"-x"}, "unknown option '-x'"},
        {{"--Settings"}, "unknown option '--Settings'"},
        {{"--settings=yes"}, "option '--settings' takes no value"},
        {{"--open-tool", "nope"}, "unknown tool 'nope' for --open-tool (tools: " + tools + ")"},
        {{"--open-tool"}, "option '--open-tool' needs a value"},
        {{"--open-tool", "images.convert", "--open-tool", "images.optimize"}, "option '--open-tool' is given more than once"},
        {{"--edit"}, "option '--edit' needs a value"},
        {{"--edit", "--library"}, "option '--edit' needs a value"},
        {{"--edit", ""}, "option '--edit' needs a value"},
        {{"--edit="}, "option '--edit' needs a value"},
        {{"--autorecord"}, "option '--autorecord' needs a value"},
        {{"--autorecord", "abc"}, "invalid value 'abc' for --autorecord (a number of seconds above 0)"},
        {{"--autorecord", "0"}, "invalid value '0' for --autorecord (a number of seconds above 0)"},
        {{"--autorecord", "-3"}, "invalid value '-3' for --autorecord (a number of seconds above 0)"},
        {{"--autorecord", " 5"}, "invalid value ' 5' for --autorecord (a number of seconds above 0)"},
        {{"--autorecord", "5s"}, "invalid value '5s' for --autorecord (a number of seconds above 0)"},
        {{"--autorecord", "inf"}, "invalid value 'inf' for --autorecord (a number of seconds above 0)"},
        {{"--autorecord", "nan"}, "invalid value 'nan' for --autorecord (a number of seconds above 0)"},
        {{"--autorecord", "1e30"}, "invalid value '1e30' for --autorecord (a number of seconds above 0)"},
        {{"--crash-after", "x"}, "invalid value 'x' for --crash-after (a number of seconds above 0)"},
        {{"--autorecord", "2", "--fps", "0.5"}, "invalid value '0.5' for --fps (frames per second, 1 to 240)"},
        {{"--autorecord", "2", "--fps", "241"}, "invalid value '241' for --fps (frames per second, 1 to 240)"},
        {{"--autorecord", "2", "--fps", "fast"}, "invalid value 'fast' for --fps (frames per second, 1 to 240)"},
        {{"--autorecord", "2", "--autorecord", "9"}, "option '--autorecord' is given more than once"},
        {{"--autorecord", "2", "--crash-after", "1"}, "--autorecord and --crash-after cannot be used together"},
        {{"--fps", "30"}, "option '--fps' only goes with --autorecord"},
        {{"--library", "--no-mic"}, "option '--no-mic' only goes with --autorecord"},
        {{"-platform"}, "option '-platform' needs a value"},
        {{"--display="}, "option '--display' needs a value"},
        // The first fault is the one named.
        {{"--autorecord", "abc", "--bogus"}, "invalid value 'abc' for --autorecord (a number of seconds above 0)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(refusal(c.arguments), c.message) << c.arguments.join(' ').toStdString();

    // The table checks message(), the bare reason. line() is the full text, with the program's
    // name before the reason and the pointer to --help after it.
    try {
        parsed({"--bogus"});
        // Reached just when nothing was thrown; without it a line wrongly taken would pass
        // unnoticed.
        ADD_FAILURE() << "taken";
    } catch (const UsageError& error) {
        EXPECT_EQ(error.line(), "orlentis: unknown option '--bogus' (see orlentis --help)");
    }
}

// Qt reads only the spaced form of its options: the attached one is handed
// to it split, and named when the display does not open.
TEST(CommandLine, QtOptionsWithTheValueAttachedMeanTheSame)
{
    struct Case {
        QStringList given;
        QStringList forQt;
    };
    // The name is cut at the first "=" and its dashes are reduced to one, so "--display=:999"
    // becomes "-display" and ":999". The program's own options stay whole, as "--edit=a=b.orrec"
    // does, and so does a file name that contains "=".
    const Case cases[] {
        {{"--display=:999", "--settings"}, {"-display", ":999", "--settings"}},
        {{"-display=:5", "-platform=xcb"}, {"-display", ":5", "-platform", "xcb"}},
        {{"--style=Fusion", "--edit=a=b.orrec"}, {"-style", "Fusion", "--edit=a=b.orrec"}},
        {{"--", "--display=:1"}, {"--", "--display=:1"}}, // a file's name
        {{"x=y.png"}, {"x=y.png"}},
    };
    for (const Case& c : cases) {
        // Owns the bytes that argv points into, so it has to outlive the call to argumentsForQt.
        QList<QByteArray> bytes {"orlentis"};
        for (const QString& argument : c.given)
            bytes.append(argument.toUtf8());
        std::vector<const char*> argv;
        for (const QByteArray& argument : bytes)
            argv.push_back(argument.constData());
        // No null pointer ends this argv, so the count passed along is the one thing that marks
        // its end.
        const QList<QByteArray> forQt = CommandLine::argumentsForQt(int(argv.size()), argv.data());
        QStringList got;
        // Starts at 1 because entry 0 is the program's name, which is checked separately below.
        for (qsizetype i = 1; i < forQt.size(); ++i)
            got.append(QString::fromUtf8(forQt.at(i)));
        EXPECT_EQ(got, c.forQt) << c.given.join(' ').toStdString();
        EXPECT_EQ(forQt.first(), "orlentis");
    }
    // The parser reads the same attached spelling itself and keeps both values, whatever is handed
    // to Qt.
    const CommandLine line = parsed({"--display=:999", "--platform=xcb"});
    EXPECT_EQ(line.display, ":999");
    EXPECT_EQ(line.platform, "xcb");
}

TEST(CommandLine, HelpAnywhereAsksForTheUsageAlone)
{
    // Help wins over faults that would otherwise be refused: an unknown option in the third row, a
    // missing value in the fourth.
    for (const QStringList& arguments : {QStringList {"--help"}, {"-h", "--settings"}, {"--bogus", "--help"}, {"--edit", "--help"}}) {
        const CommandLine line = parsed(arguments);
        EXPECT_TRUE(line.help) << arguments.join(' ').toStdString();
        // The second row does give --settings, yet it stays false: once help is asked for, the
        // rest of the line has no effect.
        EXPECT_FALSE(line.settings);
    }
    // After "--" the word is a file's name, so it asks for nothing.
    EXPECT_FALSE(parsed({"--", "--help"}).help);
    // One dash is enough for a value but two are not: "--edit -h" names a recording, while "--edit
    // --help" above asks for help.
    EXPECT_EQ(parsed({"--edit", "-h"}).recorder.edit, "-h"); // a value, as with any option's
    // The usage names every tool --open-tool takes.
    for (const QString& id : ToolCatalog::toolIDs())
        EXPECT_TRUE(Usage::text().contains(id)) << id.toStdString();
}

TEST(CommandLine, FirstPageAndExistingFiles)
{
    // Settings come first, then the named tool, then home. The last line gives both a tool and
    // --settings, and settings win.
    EXPECT_EQ(AppShellModel::initialSelection(parsed({})), SidebarItem::home());
    EXPECT_EQ(AppShellModel::initialSelection(parsed({"--open-tool", "images.convert"})), SidebarItem::tool("images.convert"));
    EXPECT_EQ(AppShellModel::initialSelection(parsed({"--open-tool", "images.convert", "--settings"})), SidebarItem::settings());

    QTemporaryDir dir;
    const QString png = orlentis::testing::touch(dir.filePath("a b.png"));
    // A recording is a folder, so the check for existing files has to count folders as well as
    // plain files.
    const QString bundle = dir.filePath("Recording.orrec");
    QDir().mkpath(bundle);
    // Files may stand on either side of an option, and a file: URL is turned into its path. The
    // folder "sub" is never made, so the last argument is found because its path is tidied to "a
    // b.png" before the check. It names the first file again, and the repeat is kept.
    const CommandLine line = parsed({"a b.png", "--open-tool", "video.convert-video", QUrl::fromLocalFile(bundle).toString(),
        "missing.png", "https://example.com/x.png", "sub/../a b.png"});
    // Missing and remote items are dropped; paths come out absolute and clean.
    EXPECT_EQ(line.existingFiles(dir.path()), (QStringList {png, bundle, png}));
}

TEST(CommandLine, AFileNameThatIsNotTextNeverStandsForItsLookAlike)
{
    QTemporaryDir dir;
    // The recording named by bytes that are not UTF-8, and the one named by
    // the replacement characters they decode to.
    ASSERT_TRUE(orlentis::testing::makeEntryNamedBy(dir.path(), orlentis::testing::notTextName + ".orrec", {}, true));
    // Both entries exist in the folder, so a name decoded carelessly would find a real but wrong
    // recording instead of simply being missing.
    const QString lookalike = dir.filePath(QString(2, QChar::ReplacementCharacter) + ".orrec");
    ASSERT_TRUE(QDir().mkpath(lookalike));
    // The same entry is then named in three ways: by full path, by relative path and by URL. The
    // fourth argument is the look-alike under its own valid name.
    const QByteArray absolute = QFile::encodeName(dir.path()) + "/" + orlentis::testing::notTextName + ".orrec";
    const QByteArray relative = orlentis::testing::notTextName + ".orrec";
    const QByteArray uri = QUrl::fromLocalFile(dir.path()).toEncoded() + "/%FF%FE.orrec";
    const QByteArray named = QFile::encodeName(lookalike);
    const char* argv[] = {"orlentis", absolute.constData(), relative.constData(), uri.constData(), named.constData()};

    const QString working = QDir::currentPath();
    // arguments() is given no folder to work from, so a relative name is resolved against the
    // process's working directory, which must be this one.
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    qsizetype notText = 0;
    const QStringList arguments = CommandLine::arguments(5, argv, &notText);
    const CommandLine line = CommandLine::parse(5, argv, ToolCatalog::toolIDs());
    // Put back before the checks, because the working directory belongs to the whole process and
    // later tests share it.
    QDir::setCurrent(working);
    // Only the full and the relative path count. The URL spells the bytes as "%FF%FE", which is
    // plain text already.
    EXPECT_EQ(notText, 2);
    // The relative name comes out absolute, and so equals the full path given first.
    EXPECT_EQ(arguments.at(1), arguments.at(2));
    // The bytes are kept as percent signs and digits rather than decoded, so the result cannot
    // equal the look-alike's path.
    EXPECT_TRUE(arguments.at(1).endsWith("/%FF%FE.orrec")) << arguments.at(1).toStdString();
    // Only the look-alike named itself is taken.
    EXPECT_EQ(line.existingFiles(dir.path()), QStringList {lookalike});
}

TEST(CommandLine, AnOptionsValueIsHeldToTheRuleOfFiles)
{
    // A name that is not UTF-8, and one that is but starts with a byte-order
    // mark, which decoding drops: alone, each would name a look-alike.
    using orlentis::testing::notTextName;
    const QByteArray bom("\xef\xbb\xbf");
    QTemporaryDir dir;
    const QByteArray folder = QFile::encodeName(dir.path());
    ASSERT_TRUE(QDir().mkpath(dir.filePath("Demo.orrec")));
    // The look-alikes for both kinds of name are really there. The name that is not text gets no
    // entry of its own, so its refusal rests on the name and not on a missing file.
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QString(2, QChar::ReplacementCharacter) + ".orrec")));
    ASSERT_TRUE(orlentis::testing::makeEntryNamedBy(dir.path(), bom + "Demo.orrec", {}, true));
    // The expected path in bytes, with the mark still in the middle, right after the folder.
    const QByteArray marked = folder + "/" + bom + "Demo.orrec";
    struct Case {
        QList<QByteArray> arguments;
        QString refusal; // empty: taken
        qsizetype notText;
        QByteArray edit; // the path --edit names, by its bytes
        QList<QByteArray> files; // the existing files named, by their bytes
    };
    const QString leftOut = "the recording given to '--edit' is left out: its name is not valid text";
    // Both spellings of --edit are refused in the same words, but the count differs: attached, the
    // value is part of an option and gives 0; spaced, it is an argument of its own and gives 1. In
    // the last row a single dash before bytes that are not text makes no unknown option: it is
    // counted as a name and the line is taken.
    const Case cases[] = {
        {{"--edit=" + notTextName + ".orrec"}, leftOut, 0, {}, {}},
        {{"--edit", notTextName + ".orrec"}, leftOut, 1, {}, {}},
        // Within the whole path the mark is text, and names its own file.
        {{"--edit=" + bom + "Demo.orrec"}, {}, 0, marked, {}},
        {{"--edit", bom + "Demo.orrec"}, {}, 0, marked, {}},
        {{bom + "Demo.orrec"}, {}, 0, {}, {marked}},
        // After "--" even a name that starts with dashes is a file.
        {{"--", "--edit=" + notTextName}, {}, 1, {}, {}},
        {{"-" + notTextName}, {}, 1, {}, {}},
    };
    const QString working = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        std::vector<const char*> argv {"orlentis"};
        for (const QByteArray& argument : c.arguments)
            argv.push_back(argument.constData());
        qsizetype notText = 0;
        CommandLine::arguments(int(argv.size()), argv.data(), &notText);
        EXPECT_EQ(notText, c.notText);
        // Stays empty when the line is taken, which is what such rows expect, so one comparison
        // after the try block serves both outcomes.
        QString refused;
        try {
            const CommandLine line = CommandLine::parse(int(argv.size()), argv.data(), ToolCatalog::toolIDs());
            // Compared as bytes, so that a lost byte-order mark shows as a difference. No --edit
            // gives an empty array, the same as a row's {}.
            EXPECT_EQ(QFile::encodeName(line.recorder.edit.value_or(QString())), c.edit);
            QList<QByteArray> files;
            for (const QString& file : line.existingFiles(dir.path()))
                files.append(QFile::encodeName(file));
            EXPECT_EQ(files, c.files);
        } catch (const UsageError& error) {
            refused = error.message();
        }
        EXPECT_EQ(refused, c.refusal);
    }
    // A file: URL whose path is text names its file.
    const QByteArray url = QUrl::fromLocalFile(dir.filePath("Demo.orrec")).toEncoded();
    const char* argv[] = {"orlentis", "--edit", url.constData()};
    EXPECT_EQ(CommandLine::parse(3, argv, ToolCatalog::toolIDs()).recorder.edit, dir.filePath("Demo.orrec"));
    // Has to come after the last parse, since rows with relative names need the folder, and before
    // the temporary folder is removed at the end of the test.
    QDir::setCurrent(working);
}

} // namespace
} // namespace orlentis
