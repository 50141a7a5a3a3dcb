// Where the OME-XML of an OME-TIFF puts each channel's first plane.
#include "source/OmeXml.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ardentile {
namespace {

using TPlanes = std::vector<std::optional<uint32_t>>;

// Wraps the given attributes and children in one complete document with a single Image. What is
// passed as after lands behind that Image but still inside the root, which is where a second Image
// belongs.
std::string Ome(const std::string& pixels, const std::string& inside,
                const std::string& after = "") {
  return R"(<?xml version="1.0" encoding="UTF-8"?><OME xmlns="http://www.openmicroscopy.org/Schemas/OME/2016-06"><Image ID="Image:0"><Pixels ID="Pixels:0" Type="uint16" SizeX="4" SizeY="4" )" +
         pixels + ">" + inside + "</Pixels></Image>" + after + "</OME>";
}

TEST(OmeXml, EachChannelsFirstPlaneIsFoundWhereverItsTiffDataPutsIt) {
  // Three channels with one depth and one time, so plane number and channel number agree and any
  // shift in the result comes from the TiffData alone.
  const std::string three = R"(DimensionOrder="XYCZT" SizeC="3" SizeZ="1" SizeT="1")";
  // Without TiffData the dimension order decides. In XYZCT with three depths, channel 1 starts
  // after 3 planes; in XYTZC with three times and two depths, it starts after 3 * 2 = 6. With
  // TiffData, IFD 4 and a count of 3 give directories 4, 5 and 6.
  const struct {
    const char* name;
    std::string xml;
    // One entry for each channel; an empty one means that no directory of this file holds the
    // channel's first plane.
    TPlanes planes;
  } cases[] = {
      {"no TiffData: plane i in directory i", Ome(three, ""), {0, 1, 2}},
      {"depth before channels",
       Ome(R"(DimensionOrder="XYZCT" SizeC="2" SizeZ="3" SizeT="2")", ""),
       {0, 3}},
      {"time before channels",
       Ome(R"(DimensionOrder="XYTZC" SizeC="2" SizeZ="2" SizeT="3")", ""),
       {0, 6}},
      {"one TiffData for all planes", Ome(three, "<TiffData/>"), {0, 1, 2}},
      {"planes from directory 4 on",
       Ome(three, R"(<TiffData IFD="4" PlaneCount="3"/>)"),
       {4, 5, 6}},
      {"an IFD alone covers one plane",
       Ome(three, R"(<TiffData IFD="2"/>)"),
       {2, std::nullopt, std::nullopt}},
      {"one TiffData a plane, out of order",
       Ome(three, R"(<TiffData FirstC="2" IFD="0" PlaneCount="1"/>)"
                  R"(<TiffData FirstC="0" IFD="1" PlaneCount="1"/>)"
                  R"(<TiffData FirstC="1" IFD="2" PlaneCount="1"/>)"),
       {1, 2, 0}},
      {"a plane of another file of the data set",
       Ome(three,
           R"(<TiffData FirstC="0" IFD="0"><UUID FileName="this.ome.tif">urn:uuid:1</UUID></TiffData>)"
           R"(<TiffData FirstC="1" IFD="0"><UUID FileName="other.ome.tif">urn:uuid:2</UUID></TiffData>)"
           R"(<TiffData FirstC="2" IFD="1"><UUID FileName="this.ome.tif">urn:uuid:1</UUID></TiffData>)"),
       {0, std::nullopt, 1}},
      {"an RGB channel of three samples is one plane",
       Ome(three, R"(<Channel ID="Channel:0:0" SamplesPerPixel="3"/>)"),
       {0}},
      {"a second image is not read",
       Ome(three, "",
           R"(<Image ID="Image:1"><Pixels DimensionOrder="XYCZT" SizeC="9" SizeZ="1" SizeT="1"/></Image>)"),
       {0, 1, 2}},
      {"prefixed names",
       R"(<ome:OME xmlns:ome="http://www.openmicroscopy.org/Schemas/OME/2016-06"><ome:Image><ome:Pixels DimensionOrder="XYCZT" SizeC="2" SizeZ="1" SizeT="1"><ome:TiffData IFD="3" PlaneCount="2"/></ome:Pixels></ome:Image></ome:OME>)",
       {3, 4}},
  };
  for (const auto& c : cases) {
    // The file name matters to the UUID case: planes whose FileName is this one count, while the
    // channel placed in other.ome.tif comes out empty.
    const auto image = ReadOmeXml(c.xml, "this.ome.tif");
    ASSERT_TRUE(image) << c.name;
    EXPECT_EQ(image->ChannelDirectories, c.planes) << c.name;
  }
}

// Besides text that is not XML and XML cut short, these are well-formed documents with a channel
// count that is no number or zero, an unknown letter in the dimension order, or an Image without
// Pixels. Each has to give an empty result, not a partial one.
TEST(OmeXml, TextThatIsNoImagesOmeXmlGivesNothing) {
  const std::string cases[] = {
      "ImageJ=1.54f\nimages=3\nchannels=3\n",
      "<OME><Image>",  // cut short
      R"(<OME><Image><Pixels DimensionOrder="XYCZT" SizeC="many" SizeZ="1" SizeT="1"/></Image></OME>)",
      R"(<OME><Image><Pixels DimensionOrder="XYQZT" SizeC="2" SizeZ="1" SizeT="1"/></Image></OME>)",
      R"(<OME><Image><Pixels DimensionOrder="XYCZT" SizeC="0" SizeZ="1" SizeT="1"/></Image></OME>)",
      R"(<OME><Image ID="Image:0"/></OME>)",
  };
  for (const std::string& text : cases) EXPECT_FALSE(ReadOmeXml(text, "x.ome.tif")) << text;
}

}  // namespace
}  // namespace ardentile
