// Preset libraries over the settings store: saving, replacing, the default,
// deleting, reading back after a relaunch; a stored list with an unreadable
// element (the readable ones stay, the bytes are backed up before the first
// write), presets that cannot be stored; and the default presets applied to
// a new edit, with background images carried between bundles.
#include "EditorUI/presets/AudioPreset.h"
#include "EditorUI/presets/PresetDefaults.h"
#include "EditorUI/presets/PresetLibrary.h"
#include "EditorUI/presets/TranscriptPreset.h"
#include "UnwritableSettings.h"

#include <QFile>
#include <QJsonDocument>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include "EditorKit/testing/Printing.h"

#include <gtest/gtest.h>
#include <cmath>
#include <limits>

using namespace orlentis;

namespace {

// Fixture that starts each test from an empty settings store and offers helpers for both sides of
// a library: names() reads what it holds in memory, stored() and storedList() what reached the
// store. A library reads the store when it is constructed, so a test must put prepared bytes there
// first, and plays a relaunch by building a second library of the same kind.
class PresetLibraryTest : public ::testing::Test {
protected:
    // Before the fixture's own libraries read the store.
    PresetLibraryTest() { QSettings().clear(); }

    // Keeps the library's own order, so comparing the result checks order as well as content.
    // Taking the base class makes it usable for every value type.
    static QStringList names(const PresetLibraryBase& library)
    {
        QStringList result;
        for (qsizetype i = 0; i < library.count(); ++i)
            result << library.nameAt(i);
        return result;
    }

    // Opens the settings anew and bypasses the library. A missing key gives an invalid QVariant,
    // which converts to empty bytes or an empty string.
    static QVariant stored(const QString& key) { return QSettings().value(key); }

    // A missing key, broken JSON and a stored "[]" all come back as an empty array. Tests that
    // must tell these apart compare the raw bytes or ask contains().
    static QJsonArray storedList(const QString& kind)
    {
        return QJsonDocument::fromJson(stored("presets." + kind).toByteArray()).array();
    }
};

TEST_F(PresetLibraryTest, StartsEmptyWithoutStoredKeys)
{
    // The kind is the middle part of the store keys: "audio" gives "presets.audio" for the list,
    // "presets.audio.default" for the default and "presets.audio.backup" for the backup.
    PresetLibrary<AudioPreset> library("audio");
    EXPECT_EQ(library.count(), 0);
    EXPECT_FALSE(library.defaultID());
    EXPECT_FALSE(library.defaultValue());
    // An absent list counts as read whole; only stored content that could not be read makes this
    // false.
    EXPECT_TRUE(library.readWhole());
    EXPECT_EQ(library.defaultKey(), "presets.audio.default");
}

TEST_F(PresetLibraryTest, SavingTrimsReplacesByExactNameAndKeepsOrderAcrossRelaunch)
{
    {
        // The inner block destroys this library before `again` is built, so `again` can know only
        // what was written to the store.
        PresetLibrary<AudioPreset> library("audio");
        QSignalSpy changed(&library, &PresetLibraryBase::presetsChanged);
        library.save("  Loud ", {1.5});
        // Taken before the replacement below, to show that a replaced preset keeps its id. The
        // default refers to a preset by id, so a new id would cut that link.
        const QUuid loud = library.idAt(0);
        library.save("Quiet", {0.3});
        library.save("Loud", {1.8}); // replaces in place
        library.save("loud", {0.9}); // another letter case: another preset
        library.save("Loud", {1.8}); // equal value: still a change notice
        // Five saves leave three presets: the two later "Loud" saves match the trimmed "  Loud ",
        // while "loud" is appended as its own entry.
        EXPECT_EQ(names(library), QStringList({"Loud", "Quiet", "loud"}));
        EXPECT_EQ(library.idAt(0), loud);
        EXPECT_EQ(library.presets().at(0).value, AudioPreset {1.8});
        EXPECT_EQ(changed.count(), 5);
    }
    // The stored form: compact bytes, upper-case ids, read back in order.
    const QVariant bytes = stored("presets.audio");
    // The type is checked on the QVariant itself, because toByteArray() would also convert a
    // stored string and hide the difference.
    EXPECT_EQ(bytes.typeId(), QMetaType::QByteArray);
    // Indented JSON would contain line breaks and a space after each colon; the absence of both
    // shows the compact form.
    EXPECT_FALSE(bytes.toByteArray().contains('\n'));
    EXPECT_FALSE(bytes.toByteArray().contains(": "));
    const QJsonObject first = storedList("audio").at(0).toObject();
    // A string equals its own upper-case form only if it has no lower-case letters. The 36
    // characters are 32 hex digits and 4 hyphens, so the id is stored without braces.
    EXPECT_EQ(first.value("id").toString(), first.value("id").toString().toUpper());
    EXPECT_EQ(first.value("id").toString().size(), 36);

    PresetLibrary<AudioPreset> again("audio");
    EXPECT_EQ(names(again), QStringList({"Loud", "Quiet", "loud"}));
    EXPECT_EQ(again.presets().at(1).value, AudioPreset {0.3});
}

TEST_F(PresetLibraryTest, CanonicallyEquivalentNamesAreOneName)
{
    PresetLibrary<AudioPreset> library("audio");
    // The first name has é as the single code point U+00E9, the second has e followed by the
    // combining accent U+0301. As plain strings they differ, so the second save replaces the first
    // only if names are compared in a normalized form.
    library.save(QString::fromUtf8("Caf\u00E9"), {1});
    library.save(QString::fromUtf8("Cafe\u0301"), {2});
    ASSERT_EQ(library.count(), 1);
    EXPECT_EQ(library.presets().at(0).value, AudioPreset {2});
}

TEST_F(PresetLibraryTest, BlankNameChangesAndWritesNothing)
{
    PresetLibrary<AudioPreset> library("audio");
    QSignalSpy changed(&library, &PresetLibraryBase::presetsChanged);
    // U+2003 is a space outside ASCII, so trimming has to cover Unicode white space too. What
    // remains is empty, and save() then returns quietly instead of throwing.
    library.save(" \t\n\u2003", {1});
    EXPECT_EQ(library.count(), 0);
    EXPECT_EQ(changed.count(), 0);
    // Asks for the key itself, since writing an unchanged empty list would also leave no presets
    // but would create the key.
    EXPECT_FALSE(QSettings().contains("presets.audio"));
}

TEST_F(PresetLibraryTest, DefaultFollowsItsPresetAndIsWrittenOnEveryCall)
{
    PresetLibrary<AudioPreset> library("audio");
    library.save("Half", {0.5});
    library.save("Full", {1});
    const QUuid half = library.idAt(0);
    // The spy is attached after both saves and counts only changes of the default: one when it is
    // set, one when its preset is deleted.
    QSignalSpy defaultChanged(&library, &PresetLibraryBase::defaultIDChanged);
    library.setDefault(half);
    // The default is stored in the same form as the ids in the list, upper case without braces.
    EXPECT_EQ(stored("presets.audio.default").toString(), half.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(library.defaultValue(), AudioPreset {0.5});

    // The replacement keeps the id that the default points to, so defaultValue() moves from 0.5 to
    // 0.6 without another setDefault().
    library.save("Half", {0.6}); // saving under the default's name keeps it the default
    EXPECT_EQ(library.defaultValue(), AudioPreset {0.6});

    // Removing the key behind the library's back makes the rewrite visible: in memory the default
    // is still `half`, so the key can return only if setDefault() writes even when nothing
    // changed.
    QSettings().remove("presets.audio.default");
    library.setDefault(half); // equal: written again, nobody notified
    EXPECT_TRUE(QSettings().contains("presets.audio.default"));
    EXPECT_EQ(defaultChanged.count(), 1);

    library.deletePreset(library.idAt(1)); // another preset: default stays
    EXPECT_EQ(library.defaultID(), half);
    // Deleting the default's preset removes the default key altogether, so a later library does
    // not find an id that names nothing.
    library.deletePreset(half);
    EXPECT_FALSE(library.defaultID());
    EXPECT_FALSE(QSettings().contains("presets.audio.default"));
    EXPECT_EQ(defaultChanged.count(), 2);
    EXPECT_TRUE(storedList("audio").isEmpty());
}

TEST_F(PresetLibraryTest, DeletingAnUnknownIdRewritesTheList)
{
    PresetLibrary<AudioPreset> library("audio");
    library.save("One", {1});
    // The library still holds "One" in memory. Deleting an id it does not know removes nothing but
    // writes that list back over the "[]", so "One" returns to the store; a change made there by
    // other code is overwritten in the same way.
    QSettings().setValue("presets.audio", QByteArray("[]")); // written behind the library's back
    QSignalSpy changed(&library, &PresetLibraryBase::presetsChanged);
    library.deletePreset(QUuid::createUuid());
    EXPECT_EQ(changed.count(), 1);
    ASSERT_EQ(storedList("audio").size(), 1);
    EXPECT_EQ(storedList("audio").at(0).toObject().value("name").toString(), "One");
}

TEST_F(PresetLibraryTest, StoredDefaultIsTakenAsItStands)
{
    // A null `stored` selects the random unlisted UUID, which is made at run time and so cannot be
    // one of the literals.
    struct Case {
        const char* stored;
        bool hasDefault;
    };
    const QUuid unlisted = QUuid::createUuid();
    const QList<Case> cases = {
        {"not a uuid", false},
        {"", false},
        {nullptr, true}, // a UUID naming no listed preset
    };
    for (const Case& c : cases) {
        QSettings().setValue("presets.camera.default",
            c.stored ? QString::fromLatin1(c.stored) : unlisted.toString(QUuid::WithoutBraces).toUpper());
        // Built anew for each case because the stored default is read at construction.
        PresetLibrary<CameraLayout> library("camera");
        EXPECT_EQ(bool(library.defaultID()), c.hasDefault) << (c.stored ? c.stored : "unlisted");
        // Empty in all three cases: the first two have no id, the third has an id that no listed
        // preset carries. Code that finds a defaultID() must therefore still check defaultValue().
        EXPECT_FALSE(library.defaultValue());
        EXPECT_TRUE(QSettings().contains("presets.camera.default")); // left as it was
    }
}

// One element without "value" between two good ones: the good ones are kept,
// and the bytes as they were stored survive the next save under the backup key.
TEST_F(PresetLibraryTest, UnreadableElementIsLeftOutAndBackedUpBeforeTheNextWrite)
{
    // The ids differ only in their last digit, and only "Broken" has no "value". The bytes are
    // kept in a variable because the backup must later equal them exactly.
    const QByteArray original = R"([{"id":"6F1D1E0A-44A4-4C6E-9D54-58C4A1D2B001","name":"Soft","value":{"volume":0.4}},)"
                                R"({"id":"6F1D1E0A-44A4-4C6E-9D54-58C4A1D2B002","name":"Broken"},)"
                                R"({"id":"6F1D1E0A-44A4-4C6E-9D54-58C4A1D2B003","name":"Boost","value":{"volume":1.6}}])";
    QSettings().setValue("presets.audio", original);
    QSettings().setValue("presets.camera", QByteArray(R"([{"id":"6F1D1E0A-44A4-4C6E-9D54-58C4A1D2B004","name":"Big","value":{"size":0.4}}])"));

    PresetLibrary<AudioPreset> audio("audio");
    EXPECT_EQ(names(audio), QStringList({"Soft", "Boost"}));
    // False tells that memory holds less than the store did, two presets out of three elements
    // here. The next write replaces the whole list, so without a backup "Broken" would be lost for
    // good.
    EXPECT_FALSE(audio.readWhole());
    PresetLibrary<CameraLayout> camera("camera"); // other kinds are not affected
    EXPECT_EQ(names(camera), QStringList({"Big"}));
    EXPECT_TRUE(camera.readWhole());

    EXPECT_FALSE(QSettings().contains("presets.audio.backup")); // reading writes nothing
    audio.save("Mute", {0});
    EXPECT_EQ(stored("presets.audio.backup").toByteArray(), original);
    // The two readable presets and "Mute"; the unreadable element is not carried into the new
    // list.
    EXPECT_EQ(storedList("audio").size(), 3);

    // Once written whole, later writes leave the backup alone.
    QSettings().setValue("presets.audio.backup", QByteArray("kept"));
    // The marker "kept" would be replaced if this save made a backup again. A second backup would
    // put the already reduced list over the original bytes.
    audio.save("Loud", {2});
    EXPECT_EQ(stored("presets.audio.backup").toByteArray(), QByteArray("kept"));
}

TEST_F(PresetLibraryTest, ListThatIsNotJsonIsBackedUpWhole)
{
    QSettings().setValue("presets.background", QByteArray("{nonsense"));
    PresetLibrary<Background> library("background");
    EXPECT_EQ(library.count(), 0);
    // The id matches nothing, so this also shows that the backup depends on a write taking place
    // and not on a preset being removed.
    library.deletePreset(QUuid::createUuid()); // deleting writes the list too
    EXPECT_EQ(stored("presets.background.backup").toByteArray(), QByteArray("{nonsense"));
    // Compared as bytes, because storedList() would give an empty array for "{nonsense" as well.
    EXPECT_EQ(stored("presets.background").toByteArray(), QByteArray("[]"));
}

TEST_F(PresetLibraryTest, PresetThatCannotBeStoredSaysSoAndChangesNothing)
{
    PresetLibrary<AudioPreset> library("audio");
    library.save("Good", {1});
    const QByteArray before = stored("presets.audio").toByteArray();
    QSignalSpy changed(&library, &PresetLibraryBase::presetsChanged);
    // Caught by hand instead of with EXPECT_THROW, so that the error's texts can be checked. FAIL
    // leaves the test at once if save() returns normally.
    try {
        // JSON has no way to write NaN, so this value cannot be turned into a stored preset.
        library.save("Odd", {std::numeric_limits<double>::quiet_NaN()});
        FAIL() << "no error";
    } catch (const PresetError& error) {
        EXPECT_EQ(error.message(), QString::fromUtf8("Couldn't save the preset \u201COdd\u201D."));
        EXPECT_FALSE(error.details().isEmpty());
    }
    // The failure must come before any state changes: the list in memory, the change notice and
    // the stored bytes are each checked.
    EXPECT_EQ(names(library), QStringList({"Good"}));
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(stored("presets.audio").toByteArray(), before);
}

TEST_F(PresetLibraryTest, StoreThatCannotBeWrittenSaysSo)
{
    // Declared before the library, so it is destroyed after the library that uses its factory.
    const orlentis::testing::UnwritableSettings unwritable;
    const auto settings = unwritable.factory();

    // The second argument is a function that supplies the settings object, used here in place of
    // the default store.
    PresetLibrary<AudioPreset> library("audio", settings);
    EXPECT_THROW(library.save("Loud", {2}), PresetError);
    // A failed write must not leave the preset in memory, or the library would show something that
    // is gone after a relaunch.
    EXPECT_EQ(library.count(), 0);
    EXPECT_FALSE(settings()->contains("presets.audio"));
    EXPECT_THROW(library.setDefault(QUuid::createUuid()), PresetError);
    EXPECT_FALSE(library.defaultID());
}

// --- Default presets for a new edit ----------------------------------------

class PresetDefaultsTest : public PresetLibraryTest {
protected:
    // The base class constructor clears the store before these members are initialized, so all
    // four libraries start empty.
    PresetLibrary<Background> background {"background"};
    PresetLibrary<CameraLayout> camera {"camera"};
    PresetLibrary<AudioPreset> audio {"audio"};
    PresetLibrary<TranscriptPreset> transcript {"transcript"};
    // Paths handed to the import callback, in call order; empty means that nothing was imported.
    QStringList imported;

    PresetDefaults::Libraries libraries() const { return {background, camera, audio, transcript}; }

    template <typename Value>
    static void makeDefault(PresetLibrary<Value>& library, const Value& value)
    {
        // A new preset is appended, so the last index is the one just saved. This holds only while
        // the library has no "Default" yet: a replacement would stay in its old place and the last
        // index could name another preset.
        library.save("Default", value);
        library.setDefault(library.idAt(library.count() - 1));
    }

    std::optional<QString> apply(EditModel& edit, const QString& bundle = "/r/B.orrec")
    {
        // Returns the text of a problem, or nothing when all went well. The import callback
        // touches no file: it notes the path and answers with a fixed path inside the bundle.
        return PresetDefaults::apply(
            edit, bundle, [this](const QString& path) {
                imported << path;
                return QStringLiteral("backgrounds/Imported.png");
            },
            libraries());
    }

    static EditModel newEdit()
    {
        // Gives an equal edit on each call, so it serves both as the starting point and as the
        // expected result. The mute range is there to reveal an audio preset that replaces the
        // whole audio part instead of just the volume.
        EditModel edit(30, true, Background::none());
        edit.audio.mutes = {SourceRange(2, 3, 1)};
        return edit;
    }
};

TEST_F(PresetDefaultsTest, OnlyKindsWithADefaultChangeTheNewEdit)
{
    EditModel untouched = newEdit();
    EXPECT_FALSE(apply(untouched));
    EXPECT_EQ(untouched, newEdit());

    makeDefault(audio, AudioPreset {0.5});
    EditModel withAudio = newEdit();
    apply(withAudio);
    EditModel expected = newEdit();
    expected.audio.volume = 0.5;
    EXPECT_EQ(withAudio, expected);

    const Background sunset = Background::gradientPresets().at(0).second;
    CameraLayout small;
    small.size = 0.15;
    small.position = CameraLayout::Position::topLeft;
    makeDefault(background, sunset);
    makeDefault(camera, small);
    // The locale has no counterpart in the expected edit below: of a transcript preset, only the
    // captions reach it.
    makeDefault(transcript, TranscriptPreset {"de-DE", CaptionStyle(false, 1.4)});
    EditModel all = newEdit();
    apply(all);
    // `expected` still has volume 0.5 from above, because the audio default remains set while the
    // three others are added.
    expected.background = sunset;
    expected.camera = small;
    expected.captions = CaptionStyle(false, 1.4);
    EXPECT_EQ(all, expected); // mutes and everything else as the new edit had them
}

TEST_F(PresetDefaultsTest, BackgroundImageTravelsByAbsolutePathAndIsImportedIntoAnotherBundle)
{
    Background withImage = Background::colorPresets().at(0).second;
    withImage.fill = Background::Fill::image("backgrounds/Sky.png");
    // The bundle path ends in a slash here and the result must still have a single one:
    // "/r/A.orrec/" and "backgrounds/Sky.png" give "/r/A.orrec/backgrounds/Sky.png".
    const Background stored = BackgroundPresetImage::storedForm(withImage, "/r/A.orrec/");
    EXPECT_EQ(stored.fill.path, "/r/A.orrec/backgrounds/Sky.png");
    makeDefault(background, stored);

    struct Case {
        const char* bundle;
        const char* path;
        bool imports;
    };
    const QList<Case> cases = {
        {"/r/B.orrec", "backgrounds/Imported.png", 1}, // another recording: copied into it
        {"/r/A.orrec", "backgrounds/Sky.png", 0}, // its own recording: by its own path again
    };
    for (const Case& c : cases) {
        // The fixture's list collects across calls, so each case has to start with an empty one.
        imported.clear();
        EditModel edit = newEdit();
        EXPECT_FALSE(apply(edit, c.bundle));
        // For B the stored path lies outside the bundle, so the callback's answer is used. For A
        // the bundle's own prefix is taken off again, which leaves "backgrounds/Sky.png" and no
        // import.
        EXPECT_EQ(edit.background.fill.path, c.path) << c.bundle;
        EXPECT_EQ(edit.background.padding, withImage.padding);
        EXPECT_EQ(imported, c.imports ? QStringList({"/r/A.orrec/backgrounds/Sky.png"}) : QStringList()) << c.bundle;
    }
}

TEST_F(PresetDefaultsTest, WallpapersAndOddPathsStayAsTheyAre)
{
    Background wallpaper = Background::none();
    // An absolute path outside any recording means the same everywhere, so neither direction
    // changes it.
    wallpaper.fill = Background::Fill::image("/usr/share/backgrounds/Hills.jpg");
    EXPECT_EQ(BackgroundPresetImage::storedForm(wallpaper, "/r/A.orrec"), wallpaper);
    // The callback throws, so an attempt to import the wallpaper would make the test fail instead
    // of passing unnoticed.
    EXPECT_EQ(BackgroundPresetImage::forBundle(wallpaper, "/r/B.orrec", [](const QString&) -> QString {
        throw Error("no import expected");
    }),
        wallpaper);

    Background climbing = Background::none();
    // The path is relative but climbs out of the bundle, so it is not made absolute although it
    // contains "backgrounds/".
    climbing.fill = Background::Fill::image("../Other.orrec/backgrounds/x.png");
    EXPECT_EQ(BackgroundPresetImage::storedForm(climbing, "/r/A.orrec"), climbing);
}

TEST_F(PresetDefaultsTest, ImageThatCannotBeImportedLeavesTheBackgroundAndSaysWhy)
{
    Background gone = Background::none();
    gone.fill = Background::Fill::image("/r/Deleted.orrec/backgrounds/Sky.png");
    makeDefault(background, gone);
    makeDefault(audio, AudioPreset {0.7});
    EditModel edit = newEdit();
    // Called directly, since the fixture's apply() has an import that always succeeds.
    const std::optional<QString> problem = PresetDefaults::apply(
        edit, "/r/B.orrec", [](const QString&) -> QString {
            // The exception does not reach the caller: apply() turns it into the returned text,
            // with the error's message after "Couldn't add the image: ".
            throw FileError("The file is gone.", ENOENT);
        },
        libraries());
    ASSERT_TRUE(problem);
    EXPECT_EQ(*problem, "Couldn't add the image: The file is gone.");
    EXPECT_EQ(edit.background, newEdit().background);
    EXPECT_EQ(edit.audio.volume, 0.7); // the other defaults still apply
}

TEST(PresetValuesTest, ValuesNeedEveryKey)
{
    // Three ways to be incomplete: no key at all, a number given as the string "1", which is not
    // converted, and a nested captions object with only one of its parts.
    EXPECT_THROW(AudioPreset::fromJson(QJsonObject {}), DecodingError);
    EXPECT_THROW(AudioPreset::fromJson(QJsonObject {{"volume", "1"}}), DecodingError);
    EXPECT_THROW(TranscriptPreset::fromJson(QJsonObject {{"localeID", "en-US"}, {"captions", QJsonObject {{"enabled", true}}}}),
        DecodingError);
    const TranscriptPreset preset {"en-US", CaptionStyle(true, 1.25)};
    EXPECT_EQ(TranscriptPreset::fromJson(preset.toJson()), preset);
    // Unknown keys are ignored, so a preset with additional fields can still be read.
    EXPECT_EQ(AudioPreset::fromJson(QJsonObject {{"volume", 0.5}, {"extra", 1}}), AudioPreset {0.5});
}

} // namespace
