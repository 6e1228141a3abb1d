// The editor's transcription asks the permission centre, and asks it again
// each time, so a model installed meanwhile counts at once.
#include "SpeechPermission.h"
#include "RecorderKit/testing/RecordingTestSupport.h"

#include <gtest/gtest.h>

using namespace orlentis;
using namespace orlentis::testing;

TEST(SpeechPermission, FollowsThePermissionCentreOnEveryCall)
{
    const Transcriber::PermissionCheck permitted = systemSpeechPermission();
    {
        auto probe = std::make_shared<FixedPermissions>(QSet<Permission> {Permission::speechRecognition});
        PermissionGuard guard(probe);
        EXPECT_FALSE(permitted());
        EXPECT_EQ(probe->asked(), QSet<Permission> {Permission::speechRecognition});
    }
    {
        // Every other permission refused: only speech recognition matters.
        PermissionGuard guard(std::make_shared<FixedPermissions>(QSet<Permission> {Permission::screenRecording,
            Permission::microphone, Permission::camera, Permission::accessibility}));
        EXPECT_TRUE(permitted());
    }
}
