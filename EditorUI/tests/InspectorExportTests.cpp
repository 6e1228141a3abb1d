// The export panel over an editor model (choices, summary texts, the job's
// rows and the finished file on the clipboard) and the inspector column
// switching its panels with the model's section.
#include "EditorUI/testing/InspectorFixture.h"

#include "EditorUI/inspector/EditorInspector.h"
#include "inspector/BackgroundPanel.h"
#include "inspector/ExportPanel.h"
#include "inspector/InspectorSegments.h"
#include "inspector/ZoomPanel.h"
#include "OrlentisUI/testing/ScreenReader.h"
#include "testsupport/TestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace orlentis;
using namespace orlentis::testing;
using Format = ExportSettings::Format;
using Size = ExportSettings::Size;

// The panel is built once and then changed from both sides, by settings put into the model and by
// clicks on its own controls. Each check depends on the state the one before it left.
TEST(ExportPanel, ChoicesAndTheirSummary)
{
    InspectorFixture f({.fps = 60, .seconds = 10});
    ExportPanel panel(*f.model);
    panel.resize(340, 700);
    panel.show();
    // Set after the panel is built and shown, so the checks that follow also prove that it listens
    // to the model.
    f.model->setSettings(ExportSettings(Format::mp4, Size::original));
    EXPECT_EQ(panel.formatSegments()->labels(), QStringList({"MP4", "MOV", "GIF"}));
    EXPECT_EQ(panel.sizeSegments()->labels(), QStringList({"Original", "4K", "1080p", "720p"}));
    EXPECT_EQ(panel.detailText(), QStringLiteral("H.264, which plays everywhere."));
    ASSERT_TRUE(panel.frameRateRowShown());
    EXPECT_EQ(panel.frameRateSegments()->labels(), QStringList({"30 fps", "60 fps"}));
    // These settings name no frame rate. The one marked is what applies without a choice, here the
    // recording's own 60.
    EXPECT_EQ(panel.frameRateSegments()->selectedIndex(), 1);
    EXPECT_EQ(panel.dimensionsText(), QString::fromUtf8("1920 × 1080"));
    EXPECT_EQ(panel.lengthText(), orlentis::testing::shownNumbers(QStringLiteral("00:10.0")));
    // Measured once the choice has settled; until then it says so, and a
    // new choice is measured anew.
    EXPECT_EQ(panel.estimateText(), QString::fromUtf8("Estimating…"));
    ASSERT_TRUE(waitUntil([&] { return panel.estimateText() == orlentis::testing::shownNumbers(QString::fromUtf8("≈ 1.3 MB")); }));
    // The fixture counts the measurements, which tells a text that merely stayed the same from one
    // measured again with the same result.
    const int measured = *f.estimates;
    processEvents(ExportPanel::estimateDelayMs + 100);
    EXPECT_EQ(*f.estimates, measured); // nothing changed, nothing measured
    f.model->setSettings(ExportSettings(Format::gif, Size::original));
    // The old size is dropped at once, before the new measurement starts, so an MP4's size doesn't
    // stand beside the choice of GIF.
    EXPECT_EQ(panel.estimateText(), QString::fromUtf8("Estimating…"));
    ASSERT_TRUE(waitUntil([&] { return panel.estimateText() == QString::fromUtf8("≈ 130 KB"); }));
    f.model->setSettings(ExportSettings(Format::mp4, Size::original));
    EXPECT_EQ(panel.exportButton()->text(), QStringLiteral("Export Video"));

    // A click puts the rate into the settings, where until now there was none.
    panel.frameRateSegments()->segment(0)->click();
    EXPECT_EQ(f.model->settings().fps, 30);
    // 30 is not among a GIF's rates, so it is cleared and not carried over. The mark then falls on
    // 15, the rate used when none is set.
    panel.formatSegments()->segment(2)->click(); // GIF: the set rate goes
    EXPECT_EQ(f.model->settings().fps, std::nullopt);
    EXPECT_EQ(panel.frameRateSegments()->labels(), QStringList({"10 fps", "15 fps", "24 fps"}));
    EXPECT_EQ(panel.frameRateSegments()->selectedIndex(), 1);
    EXPECT_EQ(panel.exportButton()->text(), QStringLiteral("Export GIF"));
    // Every size is above the GIF limit: each is shown unavailable, and why.
    for (const Size size : allExportSizes()) {
        f.model->setSettings(ExportSettings(Format::gif, size));
        // 1920 × 1080 scaled until the short side is 540 is a factor of one half, which gives 960
        // × 540. 720p, 1080p and 4K all end there, so the choice makes no difference.
        EXPECT_EQ(panel.dimensionsText(), QString::fromUtf8("960 × 540"));
        for (int segment = 0; segment < 4; ++segment)
            EXPECT_FALSE(panel.sizeSegments()->segment(segment)->isEnabled());
        EXPECT_EQ(panel.sizeLimitText(),
            QString::fromUtf8("GIFs are at most 540 pixels on the short side: every size gives 960 × 540."));
    }
    screenshot(&panel, QStringLiteral("inspector-export-gif"), {340, 700});

    // A preset sets all three at once; no undo steps for export choices.
    const QList<QAction*> presets = panel.presetsButton()->menu()->actions();
    ASSERT_EQ(presets.size(), 5);
    EXPECT_EQ(presets[1]->text(), QStringLiteral("Video sites (MP4, 1080p, 60 fps)"));
    // Coming from GIF, this has to change format, size and rate together and take back the limit
    // on sizes, which the checks below go through in turn.
    presets[1]->trigger();
    EXPECT_EQ(f.model->settings(), ExportSettings(Format::mp4, Size::fullHD, 60));
    // The index now points into the MP4 rates again, 30 and 60, and no longer into the three of a
    // GIF.
    EXPECT_EQ(panel.frameRateSegments()->selectedIndex(), 1);
    EXPECT_TRUE(panel.sizeSegments()->segment(0)->isEnabled());
    EXPECT_EQ(panel.sizeLimitText(), QString());
    // The settings changed many times above, yet the undo stack is still empty: they are kept
    // apart from the edit.
    EXPECT_TRUE(f.steps().isEmpty());
}

// The size row names what will be written: a size above the recording's
// writes the recording's own, so it is not offered and "Original" is marked.
TEST(ExportPanel, TheSizeChoiceNamesWhatIsWritten)
{
    // The flags and the marked index follow the order of the size segments, so index 3 is 720p.
    struct Case {
        QSizeF recording;
        ExportSettings settings;
        QList<bool> offered; // Original, 4K, 1080p, 720p
        int marked;
        const char* dimensions;
    };
    // At 1366 × 768, 1080p would enlarge, so the original is written and marked. 720p scales by
    // 720 / 768, which makes 1280.6 wide and is written as 1280. A size equal to the recording's
    // is not offered either, as 1080p at 1920 × 1080. The GIF row stays below 540, so its limit
    // plays no part.
    const Case cases[] = {
        {{1366, 768}, {Format::mp4, Size::fullHD}, {true, false, false, true}, 0, "1366 × 768"},
        {{1366, 768}, {Format::mp4, Size::hd}, {true, false, false, true}, 3, "1280 × 720"},
        {{1920, 1080}, {Format::mov, Size::uhd}, {true, false, false, true}, 0, "1920 × 1080"},
        {{3840, 2160}, {Format::mp4, Size::fullHD}, {true, false, true, true}, 2, "1920 × 1080"},
        {{484, 300}, {Format::mp4, Size::hd}, {true, false, false, false}, 0, "484 × 300"},
        {{800, 450}, {Format::gif, Size::hd}, {true, false, false, false}, 0, "800 × 450"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.recording.width() << "x" << c.recording.height() << " "
                                          << rawValue(c.settings.size).toStdString());
        InspectorFixture f({.pixels = c.recording});
        f.model->setSettings(c.settings);
        // Built after the settings are in place, so here the panel has to read them on
        // construction, without a change to listen to.
        ExportPanel panel(*f.model);
        for (int segment = 0; segment < 4; ++segment) {
            EXPECT_EQ(panel.sizeSegments()->segment(segment)->isEnabled(), c.offered[segment]) << segment;
            // The tooltip names the recording's own size, and the row's dimensions are that size
            // only when Original is marked. In the second row they are 1280 × 720 and would not
            // match.
            if (!c.offered[segment] && c.settings.format != Format::gif && c.marked == 0) {
                EXPECT_EQ(panel.sizeSegments()->segment(segment)->toolTip(),
                    QStringLiteral("Larger than the recording, which is written at its own size: %1.")
                        .arg(QString::fromUtf8(c.dimensions)));
            }
        }
        // Follows what will be written and not what was asked for: the settings may say 4K while
        // Original is marked.
        EXPECT_EQ(panel.sizeSegments()->selectedIndex(), c.marked);
        EXPECT_EQ(panel.dimensionsText(), QString::fromUtf8(c.dimensions));
        EXPECT_EQ(panel.sizeLimitText(), QString());
    }
}

TEST(ExportPanel, AnEmptyEditCannotBeExported)
{
    // Taking out the segments leaves an edit of length 0, although the recording under it still
    // has its 60 seconds.
    EditModel empty(60, true, Background::none());
    empty.segments.clear();
    InspectorFixture f({}, empty);
    ExportPanel panel(*f.model);
    panel.resize(340, 700);
    panel.show();
    EXPECT_FALSE(panel.exportButton()->isEnabled());
    EXPECT_EQ(panel.statusText(), QString::fromUtf8("There’s nothing to export: the edited recording is 0 seconds long."));
    // No size to estimate, now or once the choice has settled.
    EXPECT_EQ(panel.estimateText(), QString());
    // Waits past the delay after which an estimate is normally taken, to catch one that would turn
    // up late.
    processEvents(ExportPanel::estimateDelayMs + 100);
    EXPECT_EQ(panel.estimateText(), QString());
    f.model->jobs().exportMovie(); // from elsewhere than the button, too
    // The job list itself refuses an empty edit and creates no job, so the rule doesn't rest on
    // the button being disabled.
    EXPECT_EQ(f.model->jobs().exportJob(), nullptr);
    screenshot(&panel, QStringLiteral("inspector-export-empty"), {340, 700});
}

TEST(ExportPanel, ThirtyFramesGiveNoRateChoice)
{
    InspectorFixture f({.fps = 30});
    f.model->setSettings(ExportSettings(Format::mov, Size::original));
    ExportPanel panel(*f.model);
    // A 30 fps recording leaves no second rate to pick, so the row is left out instead of showing
    // a single segment.
    EXPECT_FALSE(panel.frameRateRowShown());
    EXPECT_EQ(panel.detailText(), QStringLiteral("HEVC: smaller files; not every player plays them."));
}

TEST(ExportPanel, JobRowsAndTheFinishedFileOnTheClipboard)
{
    InspectorFixture f({.seconds = 10});
    ExportPanel panel(*f.model);
    panel.resize(340, 700);
    panel.show();
    f.model->setSettings(ExportSettings(Format::mp4, Size::hd, 30));

    // Makes the fixture's export fail with this text, which has to reach the status line.
    f.exportFailure = QStringLiteral("The disk is full.");
    panel.exportButton()->click();
    // Asks for the job before its state, because before the first export there is none and
    // exportJob gives null.
    ASSERT_TRUE(waitUntil([&] { return f.model->jobs().exportJob() && f.model->jobs().exportJob()->state().isFinished(); }));
    // The job can be finished before the panel has heard of it. A few rounds of the event loop let
    // the rows catch up.
    processEvents(20);
    EXPECT_TRUE(panel.statusText().contains(QStringLiteral("The disk is full."))) << panel.statusText().toStdString();
    // The form has to be usable again after a failure, so that the settings can be changed for
    // another try.
    EXPECT_TRUE(panel.settingsForm()->isEnabled());

    // The second run starts from the same panel, so the rows of the failed job have to give way to
    // those of the finished one.
    f.exportFailure.clear();
    panel.exportButton()->click();
    ASSERT_TRUE(waitUntil([&] { return f.model->jobs().exportJob()->state().isFinished(); }));
    processEvents(20);
    const QString written = f.folder.filePath(QStringLiteral("Demo.mp4"));
    EXPECT_EQ(panel.resultPath(), written);
    // isVisibleTo asks whether the button would show if the panel does, so the answer doesn't
    // depend on the state of the window.
    EXPECT_TRUE(panel.copyButton()->isVisibleTo(&panel));
    EXPECT_EQ(panel.openWithButton()->text(), QString::fromUtf8("Open With…"));
    EXPECT_EQ(panel.showInFolderButton()->text(), QStringLiteral("Show in Folder"));
    screenshot(&panel, QStringLiteral("inspector-export-done"), {340, 700});

    panel.copyButton()->click();
    // The clipboard owns this data, so it is only read here, before anything else is copied.
    const QMimeData* copied = QApplication::clipboard()->mimeData();
    ASSERT_TRUE(copied);
    ASSERT_EQ(copied->urls().size(), 1);
    EXPECT_EQ(copied->urls()[0], QUrl::fromLocalFile(written));
    // File managers of the GNOME family read this format: the action on the first line, then the
    // encoded address of the file. A plain list of addresses doesn't say whether to copy or to
    // move.
    EXPECT_EQ(copied->data(QStringLiteral("x-special/gnome-copied-files")),
        "copy\n" + QUrl::fromLocalFile(written).toEncoded());
}

// A screen reader's action on a section button (its toggle) shows that
// section as a click does; on the section shown it leaves it shown.
TEST(InspectorColumn, AScreenReadersActionOnASectionButtonSwitchesThePanel)
{
    InspectorFixture f;
    InspectorColumn column(*f.model);
    column.resize(400, 760);
    column.show();
    using Section = EditorInspector::Section;
    // Zoom comes twice on purpose. The second toggle lands on a button that is already checked,
    // and a plain toggle would uncheck it and leave no section marked.
    for (Section section : {Section::zoom, Section::zoom, Section::audio, Section::background}) {
        const QString action = doFirstAccessibleAction(column.sectionButton(section));
        // Empty would mean that the button offers no action at all, and the checks below would
        // then say nothing about it.
        ASSERT_FALSE(action.isEmpty());
        EXPECT_EQ(f.model->inspectorSection(), section) << action.toStdString();
        // Goes through all the buttons, so a former section left checked beside the new one fails
        // too.
        for (Section other : EditorInspector::allSections())
            EXPECT_EQ(column.sectionButton(other)->isChecked(), other == section);
    }
    // Background was the last in the list, so its panel has to be the one in place. The cast gives
    // null for any other type.
    EXPECT_TRUE(qobject_cast<BackgroundPanel*>(column.panel()));
}

TEST(InspectorColumn, SectionsSwitchThePanelThroughTheModel)
{
    InspectorFixture f;
    InspectorColumn column(*f.model);
    column.resize(400, 760);
    column.show();
    QStringList tips;
    for (EditorInspector::Section section : EditorInspector::allSections())
        tips << column.sectionButton(section)->toolTip();
    // The tips follow the order of allSections, so this fixes the order of the sections as well as
    // their names.
    EXPECT_EQ(tips, QStringList({"Background", "Zoom", "Camera", "Audio", "Transcript", "Pointer", "Export"}));
    EXPECT_TRUE(column.sectionButton(EditorInspector::Section::background)->isChecked());
    // Kept to compare by address: a click on the section already shown must leave this very panel,
    // not build a new one that looks the same.
    QWidget* first = column.panel();
    ASSERT_TRUE(first);

    // The button of the section shown does nothing.
    column.sectionButton(EditorInspector::Section::background)->click();
    EXPECT_EQ(column.panel(), first);
    EXPECT_TRUE(column.sectionButton(EditorInspector::Section::background)->isChecked());

    // Starts with Background, which is shown already, and ends on Export, so each click after the
    // first really switches.
    for (EditorInspector::Section section : EditorInspector::allSections()) {
        column.sectionButton(section)->click();
        EXPECT_EQ(f.model->inspectorSection(), section);
        EXPECT_TRUE(column.sectionButton(section)->isChecked());
        screenshot(&column, QStringLiteral("inspector-column-") + EditorInspector::title(section).toLower(), {400, 760});
    }

    // Adding a zoom elsewhere in the editor brings up the zoom panel.
    column.sectionButton(EditorInspector::Section::camera)->click();
    // Starts from the camera section, so that the switch can only come from adding the zoom. The
    // command changes the section in the model, and the column follows without a click.
    f.model->commands().addZoom(5);
    EXPECT_EQ(f.model->inspectorSection(), EditorInspector::Section::zoom);
    EXPECT_TRUE(column.sectionButton(EditorInspector::Section::zoom)->isChecked());
    EXPECT_FALSE(column.sectionButton(EditorInspector::Section::camera)->isChecked());
    EXPECT_TRUE(qobject_cast<ZoomPanel*>(column.panel()));
}
