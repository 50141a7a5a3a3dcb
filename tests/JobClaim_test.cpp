/*
 * Exercises who may take an output folder for a job, and what a granted claim does to the files
 * already there. The fixture sets up a temporary folder with a small input and an out/ folder, and
 * its helpers go through ClaimJobFolder, which returns a lock or throws std::runtime_error with
 * the reason. The lock holds the folder until it is destroyed, so the tests steer overlap by scope
 * and reset(). The job record and the shards' marks outlive the lock, and later claims are judged
 * against them.
 */
#include "engine/JobClaim.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <stdexcept>

#include "engine/JobFolder.h"
#include "layouts/FolderStore.h"
#include "tests/TestSupport.h"

namespace ardentile {
namespace {

namespace fs = std::filesystem;

class JobClaimTest : public ::testing::Test {
 protected:
  // Has to stay the first member: members are initialised in order of declaration, and both input
  // and the Out() given to sink read its path.
  test::TempDir dir;
  std::string input = (dir.path() / "photo.tif").string();

  // The six bytes of "pixels" agree with the InputSize of 6 in Job().
  JobClaimTest() { test::WriteBytes(dir.path() / "photo.tif", "pixels"); }

  // Ends in a slash because the tests append file names to it directly.
  std::string Out() const { return dir.folder() + "out/"; }
  TFolderStore sink{Out()};

  // Time and sample are fixed values, not read from the input file, so a test stands in another
  // input by changing one field.
  TJobRecord Job(uint32_t quality = 90) const {
    TJobRecord job{"panojs", "photo", 600, 300, 256};
    job.Quality = quality;
    job.Filter = 3;
    job.HasInput = true;
    job.InputSize = 6;
    job.InputTimeNs = 1234;
    job.InputSample = "0123456789abcdef";
    return job;
  }

  // The caller has to keep the result for as long as the claim should last; dropping it gives the
  // folder up.
  std::unique_ptr<TOutputLock> Claim(const TJobPart& part, const TJobRecord& job) {
    return ClaimJobFolder(sink, job, part, ARDENTILE_BINARY_DIR, input);
  }
  std::unique_ptr<TOutputLock> Claim(const TJobPart& part) { return Claim(part, Job()); }

  // The reason a claim is refused, or "" when it is granted.
  std::string Refusal(const TJobPart& part, const TJobRecord& job) {
    // The lock of a granted claim is a discarded temporary, released in the same statement, but
    // what the claim did to the folder remains. A call that expects "" therefore also sets the
    // state for the lines after it.
    try {
      Claim(part, job);
      return "";
    } catch (const std::runtime_error& error) {
      return error.what();
    }
  }
  std::string Refusal(const TJobPart& part) { return Refusal(part, Job()); }

  void SetUp() override { fs::create_directories(Out() + "img"); }
};

// The values are, in order: resume, shard number, number of shards, merge. Shards count from 1, so
// 0 of 0 is a job that is not split, and a merge has shard 0 with the number of shards it joins.
constexpr TJobPart kWhole{};
constexpr TJobPart kResume{true, 0, 0, false};
TJobPart Shard(uint32_t k, uint32_t n) {
  return {false, k, n, false};
}
TJobPart Merge(uint32_t n) {
  return {false, 0, n, true};
}

const std::string kBusy = "Another job is writing into the output folder";

TEST_F(JobClaimTest, TheShardsOfOneJobShareTheFolderAndNothingElseGetsIn) {
  auto first = Claim(Shard(1, 3));
  auto second = Claim(Shard(2, 3));
  EXPECT_NE(Refusal(kWhole).find(kBusy), std::string::npos);
  EXPECT_NE(Refusal(Merge(3)).find(kBusy), std::string::npos);
  // With shards holding the folder, a shard is refused for its own reason: first another quality,
  // then another split of the same job.
  EXPECT_NE(Refusal(Shard(3, 3), Job(80)).find("Shards of another job are writing"),
            std::string::npos);
  EXPECT_NE(Refusal(Shard(1, 4)).find("split into 3 shards, not 4"), std::string::npos);
  // The lock file belongs to the shards together, so it goes with the last holder and not with the
  // first.
  first.reset();
  EXPECT_TRUE(fs::exists(Out() + ".ardentile-lock")) << "a shard still holds it";
  second.reset();
  EXPECT_FALSE(fs::exists(Out() + ".ardentile-lock"));
  EXPECT_FALSE(fs::exists(Out() + ".ardentile-lock-setup"));
}

TEST_F(JobClaimTest, AShardOfAnotherJobLeavesTheShardsDoneAlone) {
  for (const uint32_t k : {1u, 2u}) {
    { auto lock = Claim(Shard(k, 3)); }
    // The mark comes after the claim because claiming a shard removes that shard's mark.
    MarkShardDone(sink, "", Job(), Shard(k, 3));
  }
  test::WriteBytes(Out() + "img/photo_00000_00000_00000.jpg", "shard 1's tile");
  TJobRecord touched = Job();
  // Size and time stay the same here, so the sample alone has to tell the inputs apart.
  touched.InputSample = "fedcba9876543210";
  const struct {
    TJobPart part;
    TJobRecord job;
    const char* why;
  } cases[] = {
      {Shard(3, 3), Job(80), "(it was made with another quality (90; this run: 80))"},
      {Shard(3, 3), touched, "(it was made from another input ("},
      {Shard(3, 4), Job(), "(its job is split into 3 shards, not 4)"},
  };
  for (const auto& c : cases) {
    const std::string refusal = Refusal(c.part, c.job);
    // rfind with position 0 can match at the start only, so this checks how the message begins.
    EXPECT_EQ(refusal.rfind("Cannot run shard " + std::to_string(c.part.Shard) + " of " +
                                std::to_string(c.part.Shards) + " in the output folder",
                            0),
              0u)
        << refusal;
    EXPECT_NE(refusal.find(c.why), std::string::npos) << refusal;
  }
  EXPECT_TRUE(fs::exists(Out() + ShardMarkName(1, 3)));
  EXPECT_TRUE(fs::exists(Out() + ShardMarkName(2, 3)));
  EXPECT_TRUE(fs::exists(Out() + "img/photo_00000_00000_00000.jpg"));
  EXPECT_EQ(ReadJobRecord(Out())->Quality, 90u);
  // The refusals have left the record usable: the missing shard of the right job still gets in.
  EXPECT_EQ(Refusal(Shard(3, 3)), "");
}

TEST_F(JobClaimTest, NoShardGetsInWhileAnotherJobRuns) {
  auto whole = Claim(kWhole);
  EXPECT_NE(Refusal(Shard(1, 2)).find(kBusy), std::string::npos);
}

TEST_F(JobClaimTest, TheFirstShardClearsTheEarlierJobOnceAndTheOthersKeepItsWork) {
  {
    // At 256 pixels a tile, 1000 pixels take four columns, 0 to 3, while the new job's 600 take
    // three. Column 3 can therefore be cleared only by going by the earlier job's own record.
    TJobRecord earlier = Job(50);
    earlier.Width = 1000;
    auto lock = Claim(kWhole, earlier);
  }
  test::WriteBytes(Out() + "img/photo_00000_00003_00000.jpg", "earlier job's, beyond this grid");
  test::WriteBytes(Out() + "img/photo_00000_00000_00000.jpg", "earlier job's, other quality");
  auto first = Claim(Shard(2, 2));
  EXPECT_FALSE(fs::exists(Out() + "img/photo_00000_00003_00000.jpg"));
  EXPECT_FALSE(fs::exists(Out() + "img/photo_00000_00000_00000.jpg"));
  ASSERT_EQ(ReadJobRecord(Out())->Shards, 2u);
  test::WriteBytes(Out() + "img/photo_00000_00000_00001.jpg", "shard 2's tile");
  first.reset();
  // No lock is held at this point. The record, which already names this job in 2 shards, is what
  // keeps shard 2's tile from being cleared as earlier work.
  auto second = Claim(Shard(1, 2));
  EXPECT_TRUE(fs::exists(Out() + "img/photo_00000_00000_00001.jpg"));
}

// Without the user's word, a folder that holds another image's pyramid is left as it is;
// the same image (by name, or by content under another name) replaces its own.
TEST_F(JobClaimTest, AnotherImagesPyramidIsReplacedOnlyWithoutAdvice) {
  const std::string advice = "Choose another folder.";
  const auto claim = [&](const TJobPart& part, const TJobRecord& job, const std::string& words) {
    try {
      ClaimJobFolder(sink, job, part, ARDENTILE_BINARY_DIR, input, words);
      return std::string();
    } catch (const std::runtime_error& error) {
      return std::string(error.what());
    }
  };
  TJobRecord other = Job();
  other.Image = "other";
  other.InputSample = "fedcba9876543210";
  TJobRecord renamed = Job(75);
  renamed.Image = "copy";
  // It shares the sample with the recorded job but has 7 bytes instead of 6, so an equal sample
  // alone does not make it the same image.
  TJobRecord stranger = renamed;  // another image of the same size
  stranger.InputSize = 7;
  ASSERT_EQ(claim(kWhole, Job(), advice), "");
  test::WriteBytes(Out() + "img/photo_00000_00000_00000.jpg", "photo's tile");
  for (const TJobPart& part : {kWhole, Shard(1, 2)})
    for (const TJobRecord& job : {other, stranger}) {
      const std::string refusal = claim(part, job, advice);
      EXPECT_EQ(refusal.rfind("The output folder holds the pyramid of another image \"" + Out() +
                                  "\" (panojs layout of \"photo\", 600 x 300 pixels). " + advice,
                              0),
                0u)
          << refusal;
      EXPECT_EQ(ReadJobRecord(Out())->Image, "photo");
      EXPECT_TRUE(fs::exists(Out() + "img/photo_00000_00000_00000.jpg"));
    }
  // Advice does not stop the same image from being made anew with another quality, nor, on the
  // next line, under another name. Empty words then let a different image replace it.
  EXPECT_EQ(claim(kWhole, Job(80), advice), "");
  EXPECT_EQ(claim(kWhole, renamed, advice), "");
  EXPECT_EQ(claim(kWhole, other, ""), "");
  EXPECT_EQ(ReadJobRecord(Out())->Image, "other");
  EXPECT_FALSE(fs::exists(Out() + "img/photo_00000_00000_00000.jpg"));
}

TEST_F(JobClaimTest, TheMergeWantsEveryShardDone) {
  { auto lock = Claim(Shard(1, 3)); }
  MarkShardDone(sink, "", Job(), Shard(1, 3));
  // A mark cut short, and one of another sharded job, are no marks of this one.
  test::WriteBytes(Out() + ShardMarkName(2, 3), FormatJobRecord(Job()).substr(0, 40));
  // The 40 bytes of shard 2's mark end at "image=phot", before any size, and shard 3 has no mark,
  // so both are listed.
  EXPECT_EQ(Refusal(Merge(3)),
            "Cannot merge the shards in the output folder \"" + Out() +
                "\". Shards 2 and 3 of 3 have not completed there. Run them (again), then the "
                "merge.");
  MarkShardDone(sink, "", Job(), Shard(2, 3));
  // A whole mark counts for nothing if its job differs: quality 80 leaves shard 3 undone until the
  // mark for quality 90 replaces it.
  MarkShardDone(sink, "", Job(80), Shard(3, 3));
  EXPECT_NE(Refusal(Merge(3)).find("Shard 3 of 3 has not completed"), std::string::npos);
  MarkShardDone(sink, "", Job(), Shard(3, 3));
  EXPECT_NE(Refusal(Merge(2)).find("split into 3 shards, not 2"), std::string::npos);
  EXPECT_NE(Refusal(Merge(3), Job(80)).find("another quality (90; this run: 80)"),
            std::string::npos);
  EXPECT_EQ(Refusal(Merge(3)), "");
}

TEST_F(JobClaimTest, AShardRunAgainIsNotDoneUntilItEnds) {
  { auto lock = Claim(Shard(1, 2)); }
  MarkShardDone(sink, "", Job(), Shard(1, 2));
  // The old mark goes when the claim is made, not when the shard ends; otherwise a merge could
  // accept a shard that broke off in its second run.
  auto again = Claim(Shard(1, 2));
  EXPECT_FALSE(fs::exists(Out() + ShardMarkName(1, 2)));
}

TEST_F(JobClaimTest, ResumingWantsTheSameJob) {
  EXPECT_EQ(Refusal(kResume), "Cannot continue the job in the output folder \"" + Out() +
                                  "\" (it holds no record of a job).");
  { auto lock = Claim(kWhole); }
  TJobRecord touched = Job();
  // One nanosecond is enough to make it another input.
  touched.InputTimeNs += 1;
  EXPECT_NE(Refusal(kResume, touched).find("it was made from another input"), std::string::npos);
  EXPECT_NE(Refusal(kResume, Job(80)).find("another quality"), std::string::npos);
  test::WriteBytes(Out() + "img/photo_00000_00000_00000.jpg", "a complete tile");
  test::WriteBytes(Out() + "img/photo_00000_00001_00000.raw", "a strip cut short");
  test::WriteBytes(Out() + "img/photo_00000_00001_00000.jpg.part", "half a tile");
  // Resuming keeps the finished tile and removes the strip and the partial tile, which a continued
  // job could otherwise take for output.
  EXPECT_EQ(Refusal(kResume), "");
  EXPECT_TRUE(fs::exists(Out() + "img/photo_00000_00000_00000.jpg"));
  EXPECT_FALSE(fs::exists(Out() + "img/photo_00000_00001_00000.raw"));
  EXPECT_FALSE(fs::exists(Out() + "img/photo_00000_00001_00000.jpg.part"));
}

}  // namespace
}  // namespace ardentile
