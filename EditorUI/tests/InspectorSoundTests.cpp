// The audio and transcript panels over an editor model: volumes, added
// clips, muted parts and where they play; the transcription rows by job
// state, the caption controls, caption files and the caption lines.
#include "EditorUI/testing/InspectorFixture.h"

#include "EditorKit/Transcript.h"
#include "inspector/AudioPanel.h"
#include "inspector/TranscriptPanel.h"
#include "OrlentisCore/Job.h"
#include "OrlentisUI/FormSection.h"
#include "OrlentisUI/PathDisplay.h"
#include "testsupport/TestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace orlentis;
using namespace orlentis::testing;

namespace {

// Kept: 0–10 s and 20–30 s of a 60-second recording.
EditModel cutEdit()
{
    EditModel edit(60, true, Background::none());
    // With these parts, second 0–10 of the recording plays at its own time and second 20–30 plays
    // 10 s earlier, so the edit lasts 20 s. The expected times in the tests built on this edit
    // follow from that: source 21 plays at 11, and source 14 does not play.
    edit.segments = {SourceRange(0, 10, 1), SourceRange(20, 30, 1)};
    return edit;
}

} // namespace

TEST(AudioPanel, MutedPartsReadWhereTheyPlay)
{
    const EditModel edit = cutEdit();
    // The second mute spans the cut, so it plays at 5–10 s and again at 10–12.5 s, and only the
    // former is shown. The last lies in the second kept part, so both its ends move back by 10 s:
    // 21–25 reads as 11–15.
    const std::pair<SourceRange, const char*> cases[] = {
        {SourceRange(2, 4, 1), "00:02.0 – 00:04.0"},
        {SourceRange(5, 22.5, 1), "00:05.0 – 00:10.0"}, // only its first kept stretch
        {SourceRange(12, 18, 1), "In a cut part"},
        {SourceRange(21, 25, 1), "00:11.0 – 00:15.0"},
    };
    // The literals hold an en dash, hence fromUtf8. The expected text goes through shownNumbers,
    // as the other expected times in these tests do.
    for (const auto& [mute, text] : cases)
        EXPECT_EQ(AudioPanel::muteText(edit, mute), orlentis::testing::shownNumbers(QString::fromUtf8(text))) << text;
}

// Each gesture on the panel has to record exactly one undo step, and one that changes nothing has
// to record none. The steps are compared in one list near the end, so an action added in between
// must be added there too, and the undos after it count back from the last entry.
TEST(AudioPanel, VolumesClipsAndMutesAreOneStepEach)
{
    EditModel edit = cutEdit();
    // The first mute starts in a kept part and runs over the cut; the second lies wholly inside it
    // and so has no place to play.
    edit.audio.mutes = {SourceRange(5, 22.5, 1), SourceRange(12, 18, 1)};
    const QUuid song = QUuid::createUuid();
    const QUuid voice = QUuid::createUuid();
    // Song starts at 15, inside the cut, so it plays from the next kept part: source 20, which is
    // 10 s in the edit. Voice starts at 70, past the whole recording, so it is shown at the edit's
    // end, 20 s.
    edit.audio.clips = {AudioClip(song, QStringLiteral("audio/Song.mp3"), QStringLiteral("Song"), 15, 30, 0.5),
        AudioClip(voice, QStringLiteral("audio/Voice.wav"), QStringLiteral("Voice"), 70, 3, 1)};
    // The panel is built on the fixture's model, so the fixture is declared first and thus
    // destroyed last.
    InspectorFixture f({}, edit);
    AudioPanel panel(*f.model);
    panel.resize(340, 800);
    panel.show();
    screenshot(&panel, QStringLiteral("inspector-audio"), {340, 800});

    EXPECT_EQ(panel.volumeSlider()->valueText(), QStringLiteral("100%"));
    EXPECT_TRUE(panel.volumeSlider()->isEnabled());
    EXPECT_EQ(panel.recordingSection()->footerLabel()->text(),
        QStringLiteral("The sound recorded with your screen: this computer's sound and your microphone."));
    // An assertion, not an expectation, because the rows are indexed below and a short list would
    // be read past its end.
    ASSERT_EQ(panel.clipRows().size(), 2);
    // A clip in a cut starts where the next kept part does; one after the end, at the end.
    EXPECT_EQ(panel.clipRows()[0]->findChild<QLabel*>(QStringLiteral("clipStart"))->text(), orlentis::testing::shownNumbers(QStringLiteral("00:10.0")));
    EXPECT_EQ(panel.clipRows()[1]->findChild<QLabel*>(QStringLiteral("clipStart"))->text(), orlentis::testing::shownNumbers(QStringLiteral("00:20.0")));
    EXPECT_EQ(panel.clipRows()[0]->findChild<CommitSlider*>()->valueText(), QStringLiteral("50%"));
    ASSERT_EQ(panel.muteRows().size(), 2);
    EXPECT_EQ(panel.muteRows()[1]->findChild<QLabel*>(QStringLiteral("muteText"))->text(), QStringLiteral("In a cut part"));

    // Tapping a mute seeks to where it first plays; one in a cut leaves the playhead.
    f.recordSeeks();
    QTest::mouseClick(panel.muteRows()[0], Qt::LeftButton, {}, QPoint(60, 5));
    EXPECT_EQ(f.seeks, QList<double>({5}));
    QTest::mouseClick(panel.muteRows()[1], Qt::LeftButton, {}, QPoint(60, 5));
    // The list still holds just the first seek: clicking the mute in the cut added none.
    EXPECT_EQ(f.seeks, QList<double>({5}));

    // The first drag is one step however far the slider moves. The drag in place ends on the value
    // it began with and adds no step, which is why the list below has one "Change Volume" for the
    // recording and one for the clip.
    drag(panel.volumeSlider(), 1.5);
    dragInPlace(panel.volumeSlider());
    // Rows stand in the order of the edit's clips, so row 1 is Voice.
    drag(panel.clipRows()[1]->findChild<CommitSlider*>(), 0.25);
    EXPECT_EQ(f.model->edit().audio.clips[1].volume, 0.25);
    panel.clipRows()[0]->findChild<QToolButton*>()->click(); // remove Song
    EXPECT_EQ(f.model->edit().audio.clips.size(), 1);
    EXPECT_EQ(f.model->edit().audio.clips[0].id, voice);
    panel.muteRows()[1]->findChild<QToolButton*>()->click(); // unmute the one in the cut
    EXPECT_EQ(f.model->edit().audio.mutes, QList<SourceRange>({SourceRange(5, 22.5, 1)}));
    // An index past the end must be ignored, without a step: the list below has a single "Unmute",
    // from the click above.
    panel.unmute(7); // a row that no longer exists
    panel.unmuteAll();
    EXPECT_TRUE(f.model->edit().audio.mutes.isEmpty());
    // With no mutes left the hint takes the place of the button. isVisibleTo asks whether the
    // widget would show whenever the panel does, so the answer does not depend on the panel's own
    // window.
    EXPECT_TRUE(panel.muteHint()->isVisibleTo(&panel));
    EXPECT_FALSE(panel.unmuteAllButton()->isVisibleTo(&panel));
    EXPECT_EQ(f.steps(), QStringList({"Change Volume", "Change Volume", "Remove Audio", "Unmute", "Unmute All"}));

    f.undo.undo(); // every mute back
    // One mute and not two: "Unmute All" removed only what was left after the mute in the cut had
    // gone in a step of its own.
    EXPECT_EQ(f.model->edit().audio.mutes.size(), 1);
    // This brings back the mute in the cut; the next undo reverses "Remove Audio".
    f.undo.undo();
    f.undo.undo(); // the clip back at its old place
    // Song is at index 0 again, ahead of Voice, rather than appended. The panel must follow the
    // undo by itself, as nothing here rebuilds it.
    EXPECT_EQ(f.model->edit().audio.clips[0].id, song);
    EXPECT_EQ(panel.clipRows().size(), 2);
}

TEST(AudioPanel, AddsTheChosenSoundAtThePlayheadThroughTheBundle)
{
    // Without recorded sound only the recording's volume is disabled; adding music or narration
    // must still work.
    InspectorFixture f({.sound = false, .seconds = 120});
    AudioPanel panel(*f.model);
    EXPECT_FALSE(panel.volumeSlider()->isEnabled());
    EXPECT_EQ(panel.recordingSection()->footerLabel()->text(), QStringLiteral("This recording has no sound."));
    EXPECT_TRUE(panel.addButton()->isEnabled());
    screenshot(&panel, QStringLiteral("inspector-audio-silent"), {340, 600});

    const QString chosen = f.folder.filePath(QStringLiteral("Theme.mp3"));
    QFile file(chosen);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // These bytes are no real audio, yet the clip is expected to be added.
    file.write("sound");
    file.close();
    // The prompt cuts the time to tenths and does not round it: 65.37 s reads 01:05.3, where
    // rounding would give 01:05.4.
    f.model->seek(65.37);
    QString asked; // read at once: the player's clock soon reads 0 again
    panel.setFileChooser([&](QWidget*, const QString& message) {
        asked = message;
        return QString();
    });
    // A chooser that returns no path counts as cancelled: the question was asked, but the edit
    // gains no step.
    panel.addAudioAtPlayhead();
    EXPECT_EQ(asked, orlentis::testing::shownNumbers(QStringLiteral("Choose music or narration to add at 01:05.3")));
    EXPECT_TRUE(f.steps().isEmpty());

    f.model->seek(12.5);
    panel.setFileChooser([&](QWidget*, const QString&) { return chosen; });
    panel.addAudioAtPlayhead();
    // The clip is not expected as soon as the call returns, so the test waits for the undo step
    // before it reads the edit.
    ASSERT_TRUE(waitUntil([&] { return f.undo.count() == 1; }));
    EXPECT_EQ(f.steps(), QStringList({"Add Audio"}));
    // value(0) gives a default clip when the list is empty, so a missing clip fails the checks
    // below instead of reading past the end.
    const AudioClip clip = f.model->edit().audio.clips.value(0);
    // The edit stores the path relative to the bundle, and the clip's name is the file name
    // without its extension.
    EXPECT_EQ(clip.file, QStringLiteral("audio/Theme.mp3"));
    EXPECT_EQ(clip.name, QStringLiteral("Theme"));
    EXPECT_DOUBLE_EQ(clip.start, 12.5);
    EXPECT_TRUE(QFile::exists(f.bundle + QStringLiteral("/audio/Theme.mp3")));
}

TEST(TranscriptPanel, LanguageReplacementRule)
{
    // The order matters: for en_AU, which is not offered, en-GB is chosen because it comes before
    // en-US.
    const QStringList offered {"de-DE", "en-GB", "en-US", "fr-FR"};
    struct Case {
        QStringList locales;
        QString current;
        QString user;
        // No value means the current language stays and nothing needs writing; a value is the
        // language to switch to.
        std::optional<QString> expected;
    };
    // The cases go down the order of preference: the current language, the user's exact one,
    // another of the same language, US English, then the first offered. Underscore and hyphen
    // count as equal when matching, so de_DE finds de-DE, but the result keeps the spelling of the
    // offered list, as en_US shows.
    const Case cases[] = {
        {offered, "fr-FR", "de_DE", std::nullopt}, // offered: stays
        {offered, "it-IT", "de_DE", "de-DE"}, // the user's language
        {offered, "it-IT", "en_AU", "en-GB"}, // the first of the user's language
        {{"fr-FR", "en_US"}, "it-IT", "ja_JP", "en_US"},
        {{"fr-FR", "es-ES"}, "it-IT", "ja_JP", "fr-FR"},
        {{}, "it-IT", "ja_JP", "it-IT"}, // nothing offered: kept, and written
    };
    for (const Case& c : cases)
        EXPECT_EQ(TranscriptPanel::replacementLocale(c.locales, c.current, c.user), c.expected) << c.current.toStdString();
}

TEST(TranscriptPanel, BeforeAnyTranscriptOnlyTranscribeShows)
{
    InspectorFixture f;
    TranscriptPanel panel(*f.model);
    panel.resize(340, 600);
    panel.show();
    // The only language offered is en-US, so the user's German cannot be met. The outcome must
    // reach the model and not just the picker.
    panel.loadLocales({"en-US"}, QStringLiteral("de_DE"));
    EXPECT_EQ(f.model->transcriptLocale(), QStringLiteral("en-US"));
    EXPECT_EQ(panel.languagePicker()->currentText(), QStringLiteral("English (United States)"));
    EXPECT_EQ(panel.transcribeButton()->text(), QStringLiteral("Transcribe Recording"));
    EXPECT_TRUE(panel.transcribeButton()->isEnabled());
    EXPECT_FALSE(panel.captionsSection()->isVisibleTo(&panel));
    screenshot(&panel, QStringLiteral("inspector-transcript-empty"), {340, 500});

    // Whether the recording has sound is set when the fixture is made, so the silent case needs
    // its own model and panel. With no sound there is nothing to transcribe.
    InspectorFixture silent({.sound = false});
    TranscriptPanel quiet(*silent.model);
    EXPECT_FALSE(quiet.transcribeButton()->isEnabled());
}

namespace {

// Each line row as "time text".
QStringList rowTexts(const TranscriptPanel& panel)
{
    QStringList rows;
    for (QWidget* row : panel.lineRows()) {
        // The labels are found by object name, which must match the names set in the panel, since
        // findChild returns null for an unknown one. A line that is cut whole has "cut" where
        // others have a time.
        rows << row->findChild<QLabel*>(QStringLiteral("lineTime"))->text() + QLatin1Char(' ')
                + row->findChild<QLabel*>(QStringLiteral("lineText"))->text();
    }
    return rows;
}

// The texts of an SRT file's cues.
QStringList cueTexts(const QString& path)
{
    QFile file(path);
    // An ASSERT returns without a value and so cannot stand in a function that returns a list. If
    // the file does not open, the list comes back empty and the caller's comparison fails as well.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    QStringList texts;
    // Blank lines separate the cues. Each begins with its number and its timing, so the text is
    // taken from the third line on: "1", the times, "hello there" gives "hello there".
    for (const QString& block : QString::fromUtf8(file.readAll()).split(QStringLiteral("\n\n"), Qt::SkipEmptyParts))
        texts << block.section(QLatin1Char('\n'), 2).trimmed();
    return texts;
}

} // namespace

// The list and the saved file differ in one way: the line cut whole stays in the list, where it
// can still be clicked, but gets no cue. Five rows therefore stand against four cues.
TEST(TranscriptPanel, CaptionsLinesAndCaptionFiles)
{
    InspectorFixture f({}, cutEdit());
    // Pauses of up to 0.2 s keep words in one line, and the shortest pause between lines is 1.5 s,
    // from "here" to "again". The word "cut" starts at exactly 10, where the first kept part ends,
    // and counts as cut; "still" ends at 19.9, just before the second part begins.
    Transcript transcript;
    transcript.locale = QStringLiteral("en-US");
    // Five lines, apart by their pauses; the edit cuts 10–20 s.
    transcript.words = {{QStringLiteral("hello"), 1, 1.5}, {QStringLiteral("there"), 1.6, 2},
        {QStringLiteral("before"), 9, 9.4}, {QStringLiteral("the"), 9.5, 9.8}, {QStringLiteral("cut"), 10, 10.5},
        {QStringLiteral("hidden"), 14, 14.5}, {QStringLiteral("still"), 19.5, 19.9}, {QStringLiteral("here"), 20.1, 20.5},
        {QStringLiteral("again"), 22, 22.5}};
    // Set before the panel is made, so the panel has to open in its transcribed state without a
    // job having run.
    f.model->setTranscript(transcript);
    TranscriptPanel panel(*f.model);
    panel.resize(340, 800);
    panel.show();
    EXPECT_EQ(panel.transcribeButton()->text(), QStringLiteral("Transcribe Again"));
    EXPECT_TRUE(panel.captionsSection()->isVisibleTo(&panel));
    EXPECT_EQ(panel.sizeSlider()->valueText(), orlentis::testing::shownNumbers(QString::fromUtf8("1.0×")));

    processEvents(); // laid out
    // A line reads as the captions have it: without its cut words, from
    // where its first kept word plays; a line cut whole reads "cut".
    QStringList lines {"00:01.0 hello there", "00:09.0 before the", "cut hidden", "00:10.1 here", "00:12.0 again"};
    // "here" is spoken at 20.1 and plays at 10.1, as its line's first word "still" is cut; "again"
    // at 22 plays at 12.
    for (QString& line : lines)
        line = orlentis::testing::shownNumbers(line);
    EXPECT_EQ(rowTexts(panel), lines);
    // The line in the cut takes the playhead to the next kept part; a line
    // whose first word is cut, to where its kept words play.
    f.recordSeeks();
    QTest::mouseClick(panel.lineRows()[2], Qt::LeftButton, {}, QPoint(80, 5));
    QTest::mouseClick(panel.lineRows()[3], Qt::LeftButton, {}, QPoint(80, 5));
    // "hidden" at 14 is cut, so its line goes to source 20, which plays at 10. The other line goes
    // to "here", at 20.1 − 10. That difference is not exact in floating point, hence the tolerance
    // on the second seek.
    ASSERT_EQ(f.seeks.size(), 2);
    EXPECT_DOUBLE_EQ(f.seeks[0], 10);
    EXPECT_NEAR(f.seeks[1], 10.1, 1e-9);
    // The line under the playhead; at a line's end it is no longer current.
    f.model->seek(1.2);
    EXPECT_TRUE(panel.lineRows()[0]->property("current").toBool());
    // The first line ends with "there" at 2 s and the next starts at 9 s, so a line is not kept
    // current through the pause after it.
    f.model->seek(2.4);
    EXPECT_FALSE(panel.lineRows()[0]->property("current").toBool());
    screenshot(&panel, QStringLiteral("inspector-transcript"), {340, 800});

    panel.showCaptionsToggle()->click();
    EXPECT_FALSE(panel.sizeSlider()->isEnabled());
    // The size can only be changed while captions show, so they are switched back on before the
    // drag.
    panel.showCaptionsToggle()->click();
    drag(panel.sizeSlider(), 1.5);
    // Again no step for a drag that ends where it began.
    dragInPlace(panel.sizeSlider());
    EXPECT_EQ(f.steps(), QStringList({"Hide Captions", "Show Captions", "Change Caption Size"}));

    // Two caption files; the row follows the latest.
    EXPECT_EQ(panel.noCaptionsText(), QString());
    panel.saveButtons()[0]->click();
    // There may be no job to ask yet, so the pointer is tested before its state.
    ASSERT_TRUE(waitUntil([&] { return f.model->jobs().subtitleJob() && f.model->jobs().subtitleJob()->state().isFinished(); }));
    // The second save starts only after the first has finished, which makes WebVTT certain to be
    // the latest.
    panel.saveButtons()[1]->click();
    ASSERT_TRUE(waitUntil([&] { return f.model->jobs().subtitleJob() && f.model->jobs().subtitleJob()->state().isFinished(); }));
    processEvents();
    EXPECT_EQ(panel.captionFileStatus(), QStringLiteral("Show Demo.vtt in Folder"));
    EXPECT_TRUE(QFile::exists(f.folder.filePath(QStringLiteral("Demo.srt"))));
    EXPECT_TRUE(QFile::exists(f.folder.filePath(QStringLiteral("Demo.vtt"))));
    EXPECT_EQ(panel.saveButtons()[0]->text(), QStringLiteral("Save SRT"));
    EXPECT_EQ(panel.saveButtons()[1]->text(), QStringLiteral("Save WebVTT"));
    // The file says what the list says.
    EXPECT_EQ(cueTexts(f.folder.filePath(QStringLiteral("Demo.srt"))),
        QStringList({"hello there", "before the", "here", "again"}));
}

// Captions that would make an empty file can't be saved, and the panel says
// why; the buttons follow the edit.
TEST(TranscriptPanel, NoCaptionFileWithoutCaptions)
{
    InspectorFixture f({}, cutEdit());
    Transcript transcript;
    transcript.locale = QStringLiteral("en-US");
    // Both words lie in the 10–20 s cut. The pause of 0.5 s between them is short enough to keep
    // them in one line, so the list has a single row.
    transcript.words = {{QStringLiteral("hidden"), 14, 14.5}, {QStringLiteral("away"), 15, 15.5}};
    f.model->setTranscript(transcript);
    TranscriptPanel panel(*f.model);
    panel.resize(340, 800);
    panel.show();
    processEvents();
    // The buttons are fetched and checked anew on each call, so the same check serves before and
    // after the edit changes. all_of is true for an empty list, so the first, negative check also
    // shows that there are buttons.
    const auto saveable = [&] {
        const QList<QPushButton*> buttons = panel.saveButtons();
        return std::all_of(buttons.begin(), buttons.end(), [](QPushButton* button) { return button->isEnabled(); });
    };
    const QString everyWordCut = QStringLiteral("The edit cuts every spoken word, so there are no captions to save.");
    EXPECT_FALSE(saveable());
    EXPECT_EQ(panel.noCaptionsText(), everyWordCut);
    EXPECT_EQ(panel.saveButtons()[0]->toolTip(), everyWordCut);
    EXPECT_EQ(rowTexts(panel), QStringList({"cut hidden away"}));
    // Called directly, past the disabled buttons: the model must refuse by itself. No captions
    // have been saved on this fixture, so the job stays null.
    f.model->jobs().exportCaptions(Subtitles::Format::srt);
    EXPECT_EQ(f.model->jobs().subtitleJob(), nullptr);
    screenshot(&panel, QStringLiteral("inspector-transcript-every-word-cut"), {340, 500});

    // The cut undone: the words play, and can be saved.
    f.model->commands().commitChange([](EditModel& edit) { edit.segments = {SourceRange(0, 60, 1)}; },
        QStringLiteral("Join"));
    processEvents();
    // With one part from 0 to 60 s, the words at 14 and 15 s are kept. The transcript is not set
    // again; the change of the edit alone must enable the buttons and clear the reason from text
    // and tooltip.
    EXPECT_TRUE(saveable());
    EXPECT_EQ(panel.noCaptionsText(), QString());
    EXPECT_EQ(panel.saveButtons()[0]->toolTip(), QString());
}

// A recording's usual long name: after two saves of its captions the link
// names "… (1).srt", elided, and the panel keeps the inspector's column:
// every control stays inside it.
TEST(TranscriptPanel, CaptionFileLinkKeepsTheColumn)
{
    InspectorFixture f({.name = QStringLiteral("Recording 2024-03-03 at 03.03.17")});
    Transcript transcript;
    transcript.locale = QStringLiteral("en-US");
    transcript.words = {{QStringLiteral("hello"), 1, 1.5}, {QStringLiteral("there"), 1.6, 2}};
    f.model->setTranscript(transcript);
    TranscriptPanel panel(*f.model);
    panel.resize(300, 800);
    panel.show();
    processEvents();
    // Both widths are taken before any save, while there is no file link yet, to compare with once
    // its long text is there.
    const int column = panel.width();
    const int minimum = panel.minimumSizeHint().width();
    // The second save finds the first one's file in place and must take a new name, which is where
    // the "(1)" comes from.
    for (int save = 0; save < 2; ++save) {
        panel.saveButtons()[0]->click();
        ASSERT_TRUE(waitUntil([&] { return f.model->jobs().subtitleJob() && f.model->jobs().subtitleJob()->state().isFinished(); }));
    }
    processEvents();
    EXPECT_EQ(panel.captionFileStatus(), QStringLiteral("Show Recording 2024-03-03 at 03.03.17 (1).srt in Folder"));
    // The tooltip carries the full text, because the link itself may show it shortened.
    EXPECT_EQ(panel.captionFileLink()->toolTip(), panel.captionFileStatus());
    // A link that asked for room for its whole text would raise the panel's minimum width and push
    // the other controls out of the column.
    EXPECT_LE(panel.minimumSizeHint().width(), minimum);
    EXPECT_EQ(panel.width(), column);
    QList<QWidget*> controls {panel.captionFileLink(), panel.sizeSlider(), panel.showCaptionsToggle()};
    for (QPushButton* button : panel.saveButtons())
        controls << button;
    for (QWidget* control : controls) {
        // A control's own position is relative to its parent, and these may sit inside sections,
        // so it is mapped to the panel before its right edge is compared.
        const QRect inPanel(control->mapTo(&panel, QPoint(0, 0)), control->size());
        EXPECT_LE(inPanel.right(), column) << control->metaObject()->className();
    }
    screenshot(&panel, QStringLiteral("inspector-captions-two-saves"), {300, 640});
}

// The caption file section says where the files go, and they go there: the
// export folder while one is set, else next to the recording.
TEST(TranscriptPanel, CaptionFilesGoWhereTheSectionSays)
{
    InspectorFixture f;
    // Only a path: the test itself does not create this folder, yet the caption file is expected
    // in it.
    const QString exports = f.folder.filePath(QStringLiteral("Exports"));
    Transcript transcript;
    transcript.locale = QStringLiteral("en-US");
    transcript.words = {{QStringLiteral("hello"), 1, 1.5}, {QStringLiteral("there"), 1.6, 2}};
    f.model->setTranscript(transcript);
    const QString timed = QStringLiteral("Timed to the edited video, for video sites or other players. ");
    struct Case {
        std::optional<QString> exportFolder;
        QString footer;
        QString file;
    };
    // The second file belongs in the folder that holds the bundle, not inside the bundle. The two
    // cases write to different folders, so both get the plain name Demo.srt with no number added.
    const Case cases[] = {
        {exports, timed + QStringLiteral("Saved in the export folder, ") + displayPath(exports) + QStringLiteral("."),
            QDir(exports).filePath(QStringLiteral("Demo.srt"))},
        {std::nullopt, timed + QStringLiteral("Saved next to the recording."),
            QFileInfo(f.bundle).dir().filePath(QStringLiteral("Demo.srt"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.footer.toStdString());
        *f.exportFolder = c.exportFolder;
        // A new panel for each case, made after the export folder is set, so its footer is read
        // with that setting in place.
        TranscriptPanel panel(*f.model);
        panel.resize(340, 800);
        panel.show();
        processEvents();
        EXPECT_EQ(panel.captionFileSection()->footerLabel()->text(), c.footer);
        panel.saveButtons()[0]->click();
        ASSERT_TRUE(waitUntil([&] { return f.model->jobs().subtitleJob() && f.model->jobs().subtitleJob()->state().isFinished(); }));
        const Job* job = f.model->jobs().subtitleJob();
        // The single output is asserted before first() is called, which needs a list that is not
        // empty.
        ASSERT_EQ(job->outputs().size(), 1);
        EXPECT_EQ(job->outputs().first().url, c.file);
        EXPECT_TRUE(QFile::exists(c.file));
    }
}

// The order of the runs matters. A cancelled or failed run leaves no transcript, so the button
// keeps offering "Transcribe Recording"; the successful run comes last, and the checks after the
// loop use its transcript.
TEST(TranscriptPanel, RowsFollowTheTranscriptionJob)
{
    InspectorFixture f;
    TranscriptPanel panel(*f.model);
    panel.resize(340, 600);
    panel.show();
    struct Run {
        bool cancel;
        QString failure;
        const char* button;
        // Whether the panel should report a failure afterwards. Cancelling is not one.
        bool failed;
    };
    const Run runs[] = {
        {true, {}, "Transcribe Recording", false},
        {false, QStringLiteral("Transcription failed: no speech model"), "Transcribe Recording", true},
        {false, {}, "Transcribe Again", false},
    };
    for (const Run& run : runs) {
        // While this is false the fixture's transcription stays at 42%, so the running state can
        // be checked without a race. It is reset for each run because a released run leaves it
        // true.
        f.releaseTranscription->store(false);
        f.transcriptionFailure = run.failure;
        panel.transcribeButton()->click();
        ASSERT_TRUE(waitUntil([&] { return panel.transcriptionStatus() == QString::fromUtf8("Transcribing… 42%"); }));
        EXPECT_FALSE(panel.transcribeButton()->isVisibleTo(&panel));
        EXPECT_TRUE(panel.cancelButton()->isVisibleTo(&panel));
        // Just the last run takes the picture, so it is written once.
        if (run.failure.isEmpty() && !run.cancel)
            screenshot(&panel, QStringLiteral("inspector-transcript-running"), {340, 400});
        // A cancelled run is not released: cancelling alone has to end a transcription that is
        // still held.
        if (run.cancel)
            panel.cancelButton()->click();
        else
            f.releaseTranscription->store(true);
        ASSERT_TRUE(waitUntil([&] { return f.model->jobs().transcribeJob()->state().isFinished(); }));
        processEvents(20);
        EXPECT_TRUE(panel.transcribeButton()->isVisibleTo(&panel)) << run.button;
        EXPECT_EQ(panel.transcribeButton()->text(), QString::fromUtf8(run.button));
        EXPECT_EQ(panel.transcriptionFailed(), run.failed) << run.button;
    }
    ASSERT_TRUE(waitUntil([&] { return panel.captionsSection()->isVisibleTo(&panel); }));
    EXPECT_EQ(panel.lineRows().size(), 1);
    EXPECT_EQ(panel.noSpeechText(), QString());

    // A recording in which nothing is said: the panel says so.
    f.noSpeech = true;
    // Released before the click, so this run does not stop at 42%.
    f.releaseTranscription->store(true);
    panel.transcribeButton()->click();
    // The previous run's job has finished too, so the state alone could not tell the two apart.
    // The previous transcript had a line, so empty words show that the new result has arrived.
    ASSERT_TRUE(waitUntil([&] { return f.model->jobs().transcribeJob()->state().isFinished() && f.model->transcript()->words.isEmpty(); }));
    processEvents(20);
    // An empty transcript is not the same as none: the panel reports the silence and, below, gives
    // a different reason for the disabled buttons than when the edit cuts every word.
    EXPECT_EQ(panel.noSpeechText(), "No speech was found in this recording.");
    EXPECT_TRUE(panel.lineRows().isEmpty());
    // Nothing to save as captions: the buttons say so rather than write an empty file.
    for (QPushButton* button : panel.saveButtons())
        EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(panel.noCaptionsText(), "No speech was found, so there are no captions to save.");
    screenshot(&panel, QStringLiteral("inspector-transcript-no-speech"), {340, 600});
}
