/*
 * Gives a sink rooted in one folder full paths and checks that the wrapped output receives them
 * relative to that root, and that a path ending up elsewhere throws std::logic_error.
 */
#include "layouts/RootedSink.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "tests/MemorySink.h"

namespace ardentile {
namespace {

TEST(RootedSink, FullPathsBecomeTheOutputsOwnAndNoneLeavesIt) {
  test::TMemoryOutput output;
  TRootedSink sink(output.Sink(), "/work/out/");
  sink.WriteText("/work/out/img/a.jpg", "a");
  // The descriptors name their places from the tile folder up.
  sink.WriteText("/work/out/ClientBin/x/img_files/../../dzc_output.js", "js");
  sink.WriteText("/work/out/./b//c.txt", "c");
  EXPECT_EQ(output.files,
            (std::map<std::string, std::string>{
                {"img/a.jpg", "a"}, {"ClientBin/dzc_output.js", "js"}, {"b/c.txt", "c"}}));
  // "/work/outer/a.jpg" begins with the same letters as the root, so a comparison of plain text
  // without the separator would accept it.
  for (const char* outside :
       {"/work/other/a.jpg", "/work/out/../a.jpg", "/work/out/", "/work/outer/a.jpg", "img/a.jpg"})
    EXPECT_THROW(sink.WriteText(outside, "x"), std::logic_error) << outside;
  EXPECT_EQ(output.files.size(), 3u);
  sink.Commit();
  EXPECT_TRUE(output.committed);
}

}  // namespace
}  // namespace ardentile
