// Recording options and the capture engine's error messages.
#include "RecorderKit/RecorderError.h"
#include "RecorderKit/CaptureBackend.h"
#include "RecorderKit/RecordingOptions.h"

#include <gtest/gtest.h>
#include <unordered_set>

using namespace orlentis;
using Source = RecordingOptions::Source;

// An id counts as present as soon as the optional holds a string, whatever that string is. The
// null QString() passed for the microphone makes microphone() true, while the camera's
// std::nullopt stays absent.
TEST(RecordingOptions, EmptyDeviceIdIsPresent)
{
    RecordingOptions options(Source::display(1), false, QString(), std::nullopt, 30, true, false);
    EXPECT_TRUE(options.microphone());
    EXPECT_FALSE(options.camera());
    // Assigned after construction, so camera() has to read the field anew. An empty string turns
    // it from absent to present.
    options.cameraID = QStringLiteral("");
    EXPECT_TRUE(options.camera());
}

// Equality takes in the kind of source as well as the id: display 3 and window 3 share a number
// and still differ. For areas the rectangle counts too, down to one unit of height, 10 against 11.
TEST(RecordingOptions, SourcesCompareByCaseIdAndAreaRect)
{
    EXPECT_EQ(Source::display(3), Source::display(3));
    EXPECT_NE(Source::display(3), Source::window(3));
    EXPECT_NE(Source::area(3, QRectF(0, 0, 10, 10)), Source::area(3, QRectF(0, 0, 10, 11)));
    EXPECT_EQ(Source::area(3, QRectF(1, 2, 3, 4)), Source::area(3, QRectF(1, 2, 3, 4)));
    // A rectangle given with a negative size hashes like its standardized form.
    EXPECT_EQ(qHash(Source::area(1, QRectF(10, 10, -10, -10))), qHash(Source::area(1, QRectF(0, 0, 10, 10))));
    // The set needs the hash and equality of whole options to agree. The first two entries are
    // identical and collapse into one. The third has a null microphone id where they have none, so
    // it stays apart and the size is 2.
    std::unordered_set<RecordingOptions> set;
    set.insert(RecordingOptions(Source::window(7), true, std::nullopt, std::nullopt, 60, true, true));
    set.insert(RecordingOptions(Source::window(7), true, std::nullopt, std::nullopt, 60, true, true));
    set.insert(RecordingOptions(Source::window(7), true, QString(), std::nullopt, 60, true, true));
    EXPECT_EQ(set.size(), 2u);
}

TEST(RecorderError, Messages)
{
    const struct {
        RecorderError error;
        const char* message;
        const char* debug;
    } cases[] = {
        {RecorderError::writerSetup(QStringLiteral("system")), "Could not set up the system track writer.", "writerSetup(\"system\")"},
        {RecorderError::writerSetup(QStringLiteral("camera")), "Could not set up the camera track writer.", "writerSetup(\"camera\")"},
        {RecorderError::microphoneDenied(), "Microphone permission is off for Orlentis.", "microphoneDenied"},
        {RecorderError::cameraDenied(), "Camera permission is off for Orlentis.", "cameraDenied"},
        {RecorderError::sourceNotFound(), "The selected display or window is no longer available.", "sourceNotFound"},
        {RecorderError::noCamera(), "No camera found.", "noCamera"},
        {RecorderError::alreadyStarted(), "This recording session was already started.", "alreadyStarted"},
        {RecorderError::noPicture(), "No picture of the screen was recorded: the recording ended before its first picture.", "noPicture"},
        {RecorderError::noSoundServer(QStringLiteral("Connection refused")), "Sound cannot be recorded because no sound server is running.",
            "noSoundServer"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.message(), QString::fromUtf8(c.message));
        EXPECT_EQ(localizedDescription(c.error), QString::fromUtf8(c.message));
        EXPECT_EQ(c.error.debugDescription(), QString::fromUtf8(c.debug));
    }
    // The wording after this first sentence may differ from one desktop's backend to another, so
    // the beginning alone is compared.
    EXPECT_TRUE(CaptureBackend::forThisDesktop()->screenRecordingDenied().message().startsWith(QStringLiteral("Screen Recording permission is off.")));
    EXPECT_EQ(debugDescription(RecorderError::noCamera()), QStringLiteral("RecorderError.noCamera"));
    // The debug text puts the error number first and the message in quotes after it.
    EXPECT_EQ(debugDescription(FileError(QStringLiteral("gone"), 2)), QStringLiteral("FileError(code: 2, \"gone\")"));
}
