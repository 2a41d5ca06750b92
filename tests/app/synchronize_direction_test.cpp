#include <gtest/gtest.h>

#include "src/app/sync/ManualSynchronize.h"
#include "src/operations/transfer/records/TransferQueueItem.h"
#include "src/store/SynchronizeTask.h"

namespace {

// Which pairs each direction copies: unchanged (1) and unclassified (0) pairs never, in any
// direction; mirror copies every one-sided or newer pair its own way.
TEST(SynchronizeCopyDirectionTest, EachDirectionCopiesOnlyWhatItCallsFor) {
    struct Case {
        uint32_t status;
        int32_t upload, download, mirror;
    };
    const Case cases[] = {
        {0, 0, 0, 0},                                         // invalid, or a file against a folder
        {1, 0, 0, 0},                                         // identical times, or a folder pair
        {2, kQueueSourceToTarget, 0, kQueueSourceToTarget},   // source only
        {4, 0, kQueueTargetToSource, kQueueTargetToSource},   // target only
        {8, kQueueSourceToTarget, 0, kQueueSourceToTarget},   // source newer
        {16, 0, kQueueTargetToSource, kQueueTargetToSource},  // target newer
        {6, 0, 0, 0},                                         // not a classification
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        EXPECT_EQ(SynchronizeCopyDirection(SynchronizeTask::kUpload, c.status), c.upload);
        EXPECT_EQ(SynchronizeCopyDirection(SynchronizeTask::kDownload, c.status), c.download);
        EXPECT_EQ(SynchronizeCopyDirection(SynchronizeTask::kBothWays, c.status), c.mirror);
    }
    EXPECT_EQ(SynchronizeCopyDirection(-1, 2), 0);
}

}  // namespace
