// The recorder model of a life-cycle test: fake capture, countdown and
// status item, one display, no countdown and no microphone, with one window
// of the application's own shown; the tool module's tests drive it too.
#pragma once

#include "RecorderUI/testing/FakeCapture.h"
#include "testsupport/TestSupport.h"

#include <QWidget>
#include <gtest/gtest.h>

namespace orlentis::testing {

inline void settle()
{
    orlentis::testing::processEvents(10);
}

struct LifeCycle : ::testing::Test {
    void SetUp() override
    {
        rig.capture->sources.displays = {display(1)};
        rig.store({{"record.countdown", 0}, {"record.microphoneID", ""}});
        own.show();
        rig.windows = {&own};
        model = rig.makeModel();
        model->sources().refreshSources();
        settle();
    }

    // Starts and finishes the start of a recording (no countdown).
    FakeRun* record()
    {
        model->startRecording();
        settle();
        FakeRun* run = rig.capture->runs.back();
        run->finishStart();
        settle();
        return run;
    }

    Rig rig;
    QWidget own;
    std::unique_ptr<RecorderModel> model;
};

} // namespace orlentis::testing
