// tarnwel-plot's pictures for a paper: the page's size as chosen, the text's size on it, no
// two texts over each other at any size, the curves from every step or from the rows (and
// said), long curves as their envelope, and the guide's example picture as the build makes it.
#include <expat.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "orbit_picture.h"
#include "support.h"

namespace {

namespace fs = std::filesystem;

// A text of an SVG as PLplot writes it: its font size, its place and direction on the page
// (the matrix of its transform), its anchor and its vertical shift.
struct Text {
  std::string content;
  double size = 0;
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
  double shift = 0;
  std::string anchor = "start";
};

struct Svg {
  bool well_formed = false;
  std::string width, height;  // the root's attributes, with their unit
  std::vector<Text> texts;
  std::string all_text;
  int paths = 0;
};

Svg parse(const std::string& document) {
  struct State {
    Svg svg;
    bool in_text = false;
  } state;
  XML_Parser parser = XML_ParserCreate(nullptr);
  XML_SetUserData(parser, &state);
  XML_SetElementHandler(
      parser,
      [](void* user, const XML_Char* name, const XML_Char** attributes) {
        auto& s = *static_cast<State*>(user);
        const std::string element = name;
        auto attribute = [&](const char* wanted) -> std::string {
          for (int k = 0; attributes[k] != nullptr; k += 2)
            if (std::string(attributes[k]) == wanted) return attributes[k + 1];
          return "";
        };
        if (element == "svg" && s.svg.width.empty()) {
          s.svg.width = attribute("width");
          s.svg.height = attribute("height");
        }
        if (element == "path" || element == "polygon") ++s.svg.paths;
        if (element == "text") {
          Text text;
          text.size = std::atof(attribute("font-size").c_str());
          std::sscanf(attribute("transform").c_str(), "matrix(%lf %lf %lf %lf %lf %lf)", &text.a,
                      &text.b, &text.c, &text.d, &text.e, &text.f);
          text.shift = std::atof(attribute("y").c_str());
          text.anchor = attribute("text-anchor");
          s.svg.texts.push_back(text);
          s.in_text = true;
        }
      },
      [](void* user, const XML_Char* name) {
        if (std::string(name) == "text") static_cast<State*>(user)->in_text = false;
      });
  XML_SetCharacterDataHandler(parser, [](void* user, const XML_Char* text, int length) {
    auto& s = *static_cast<State*>(user);
    s.svg.all_text.append(text, static_cast<std::size_t>(length));
    if (s.in_text) s.svg.texts.back().content.append(text, static_cast<std::size_t>(length));
  });
  state.svg.well_formed = XML_Parse(parser, document.data(), static_cast<int>(document.size()),
                                    XML_TRUE) == XML_STATUS_OK;
  XML_ParserFree(parser);
  return state.svg;
}

// The box a text covers on the page (in the SVG's units, y up as PLplot's group has it):
// along its direction from its anchor, 0.6 of its size a character (the sans-serif font's
// digits and lower case are 0.55 to 0.64), across it its size, centred where PLplot centres
// it. The texts come in the group that flips y, and each turns by its own matrix.
struct Box {
  double x0, y0, x1, y1;
};

Box box_of(const Text& t) {
  const double length = 0.6 * t.size * static_cast<double>(t.content.size());
  const double start = t.anchor == "middle" ? -length / 2 : t.anchor == "end" ? -length : 0;
  // Corners in the text's own frame (x along it, y down across it), through its matrix.
  Box box{1e300, 1e300, -1e300, -1e300};
  for (double u : {start, start + length}) {
    for (double v : {t.shift - 0.85 * t.size, t.shift + 0.15 * t.size}) {
      const double x = t.a * u + t.c * v + t.e, y = t.b * u + t.d * v + t.f;
      box = {std::min(box.x0, x), std::min(box.y0, y), std::max(box.x1, x), std::max(box.y1, y)};
    }
  }
  return box;
}

bool overlap(const Box& p, const Box& q) {
  return p.x0 < q.x1 && q.x0 < p.x1 && p.y0 < q.y1 && q.y0 < p.y1;
}

class PlotPicture : public ::testing::Test {
 protected:
  support::Outcome run(const std::vector<std::string>& args) {
    support::Options options;
    options.args = args;
    return support::run_in(dir_, TARNWEL_PLOT_BINARY, options);
  }
  void run_tarnwel(const std::string& input) {
    support::write_file(dir_ / "tarnwel.in", input);
    ASSERT_EQ(support::run_in(dir_, TARNWEL_BINARY).status, 0);
  }
  Svg svg_of(const std::string& name) { return parse(support::read_file(dir_ / name)); }

  support::ScopedTempDir temp_;
  const fs::path& dir_ = temp_.path();
};

// --size: the page as printed, in the unit given; a PNG at 300 pixels to an inch, a PDF's page
// in points.
TEST_F(PlotPicture, PageOfTheChosenSize) {
  run_tarnwel("8 0.5 10 -20 0.001 2000 20\n");
  struct Case {
    std::vector<std::string> size;
    const char *width, *height;
  };
  const Case cases[] = {
      {{}, "1400pt", "1000pt"},  // the default page
      {{"--size", "single"}, "252pt", "202pt"},
      {{"--size=double"}, "504pt", "324pt"},
      {{"--size", "18x12cm"}, "510pt", "340pt"},
      {{"--size", "4inx80mm"}, "288pt", "227pt"},
      {{"--size", "600x400pt"}, "600pt", "400pt"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.size;
    args.insert(args.end(), {"-o", "page.svg"});
    const support::Outcome result = run(args);
    ASSERT_EQ(result.status, 0) << result.err;
    const Svg svg = svg_of("page.svg");
    ASSERT_TRUE(svg.well_formed);
    EXPECT_EQ(svg.width, c.width);
    EXPECT_EQ(svg.height, c.height);
  }
  ASSERT_EQ(run({"--size", "7x4.5in", "-o", "page.png"}).status, 0);
  const std::string png = support::read_file(dir_ / "page.png");
  ASSERT_GT(png.size(), 24u);
  auto be32 = [&](std::size_t at) {
    return (static_cast<unsigned>(static_cast<unsigned char>(png[at])) << 24) |
           (static_cast<unsigned>(static_cast<unsigned char>(png[at + 1])) << 16) |
           (static_cast<unsigned>(static_cast<unsigned char>(png[at + 2])) << 8) |
           static_cast<unsigned>(static_cast<unsigned char>(png[at + 3]));
  };
  EXPECT_EQ(be32(16), 2100u);  // 7 in at 300 to an inch
  EXPECT_EQ(be32(20), 1350u);
  ASSERT_EQ(run({"--size", "double", "-o", "page.pdf"}).status, 0);
  const std::string pdf = support::read_file(dir_ / "page.pdf");
  EXPECT_NE(pdf.find("/MediaBox [ 0 0 504 324 ]"), std::string::npos);

  for (const char* wrong :
       {"7x5", "7inx5", "x5in", "7x5furlong", "0x5in", "1x1in", "300x300in", "single-ish"}) {
    const support::Outcome bad = run({"--size", wrong});
    EXPECT_EQ(bad.status, 1) << wrong;
    EXPECT_EQ(bad.err.rfind(std::string("tarnwel-plot: option --size ") + wrong + ": ", 0), 0u)
        << bad.err;
  }
}

// At every size no two texts lie over each other (a tick label under an axis label, a title
// over a panel's ticks), and the text is readable: at least 6 pt on a page of 3.5 in (PLplot's
// SVG rounds sizes to whole points: 6.5 pt is written 6).
TEST_F(PlotPicture, NoTextOverAnotherAtAnySize) {
  run_tarnwel("8 0.5 10 -20 0.001 20000 20\n");
  fs::create_directory(dir_ / "alone");  // no input beside it: the rows' digits
  support::write_file(dir_ / "alone" / "digits.out", support::read_file(dir_ / "tarnwel.out"));
  // And a study of the step: two tables over each other.
  fs::create_directory(dir_ / "coarse");
  support::write_file(dir_ / "coarse" / "tarnwel.in", "8 0.5 10 -20 0.01 2000 2\n");
  ASSERT_EQ(support::run_in(dir_ / "coarse", TARNWEL_BINARY).status, 0);
  for (const std::string table : {"tarnwel.out", "alone/digits.out", "coarse/tarnwel.out"}) {
    for (const std::vector<std::string>& size :
         std::vector<std::vector<std::string>>{{},
                                               {"--size", "single"},
                                               {"--size", "double"},
                                               {"--size", "10x7in"},
                                               {"--size", "3.5x3.5in"}}) {
      std::vector<std::string> args = size;
      args.push_back(table);
      if (table == "coarse/tarnwel.out") args.push_back("tarnwel.out");
      args.insert(args.end(), {"-o", "page.svg"});
      const support::Outcome result = run(args);
      ASSERT_EQ(result.status, 0) << result.err;
      const Svg svg = svg_of("page.svg");
      ASSERT_TRUE(svg.well_formed);
      SCOPED_TRACE(table + " " + (size.empty() ? "default" : size[1]));
      // The texts, but the start's marker (a glyph of a symbol font, where the tables of a
      // study of the step all start).
      std::vector<Text> labels;
      for (const Text& text : svg.texts)
        if (text.content != "\u25cb") labels.push_back(text);
      std::vector<Box> boxes;
      const double width = std::atof(svg.width.c_str()), height = std::atof(svg.height.c_str());
      for (const Text& text : labels) {
        EXPECT_GE(text.size, 6) << text.content;
        boxes.push_back(box_of(text));
        // On the page, whole.
        EXPECT_GE(boxes.back().x0, 0) << text.content;
        EXPECT_LE(boxes.back().x1, width) << text.content;
        EXPECT_GE(boxes.back().y0, 0) << text.content;
        EXPECT_LE(boxes.back().y1, height) << text.content;
      }
      for (std::size_t i = 0; i < boxes.size(); ++i)
        for (std::size_t j = i + 1; j < boxes.size(); ++j)
          EXPECT_FALSE(overlap(boxes[i], boxes[j]))
              << "'" << labels[i].content << "' and '" << labels[j].content << "'";
    }
  }
}

// The orbit and the curves from every step when the input is beside the table, from the
// rows otherwise, and the page says which; a run of many periods draws r(t) and z(t) as
// their first periods beside the whole run's envelope, a short one as a line.
TEST_F(PlotPicture, CurvesFromEveryStepOrFromTheRowsAndLongOnesAsEnvelopes) {
  run_tarnwel("8 0.5 10 -20 0.001 20000 20\n");
  fs::create_directory(dir_ / "alone");  // no input beside it
  support::write_file(dir_ / "alone" / "digits.out", support::read_file(dir_ / "tarnwel.out"));
  ASSERT_EQ(run({"-o", "steps.svg"}).status, 0);
  ASSERT_EQ(run({"alone/digits.out", "-o", "rows.svg"}).status, 0);
  const Svg steps = svg_of("steps.svg"), rows = svg_of("rows.svg");
  EXPECT_NE(steps.all_text.find("every step"), std::string::npos);
  EXPECT_NE(rows.all_text.find("from the rows"), std::string::npos);
  for (const Svg* svg : {&steps, &rows}) {
    for (const char* curve : {"radius r(t)", "height z(t)"}) {
      EXPECT_NE(
          svg->all_text.find(std::string(curve) + ": first 3 periods; whole run as its envelope"),
          std::string::npos)
          << curve;
    }
  }
  // A compact page says the periods and the advice under its panels.
  ASSERT_EQ(run({"--size", "single", "-o", "single.svg"}).status, 0);
  const Svg single = svg_of("single.svg");
  for (const char* text : {"Tr = 0.3308 (323 Myr)", "advice: fine", "every step"})
    EXPECT_NE(single.all_text.find(text), std::string::npos) << text;
  // Five periods of r and nine of z: lines, not envelopes.
  run_tarnwel("8 0.5 10 -20 0.001 1500 5\n");
  ASSERT_EQ(run({"-o", "short.svg"}).status, 0);
  const Svg short_run = svg_of("short.svg");
  EXPECT_NE(short_run.all_text.find("radius r(t)"), std::string::npos);
  EXPECT_EQ(short_run.all_text.find("first 3 periods"), std::string::npos);
  // Units on the figures, and the advice in words.
  for (const char* text : {"rperi = 7.9865 kpc", "Tr = 0.3308 (323 Myr)", "km/s/kpc", "kpc km/s",
                           "(km/s)^2", "advice: fine"})
    EXPECT_NE(steps.all_text.find(text), std::string::npos) << text;
}

// The guide's example picture is the one the build draws from its input, as it is today.
TEST(PlotExamplePicture, TheGuidesPictureIsTheBuilds) {
  for (const char* name : {"example-orbit.svg", "example-orbit.png"}) {
    SCOPED_TRACE(name);
    const std::string built = support::read_file(fs::path(TARNWEL_EXAMPLE_PICTURES) / name);
    const std::string kept = support::read_file(fs::path(TARNWEL_SOURCE_DIR) / "docs" / name);
    ASSERT_FALSE(built.empty());
    EXPECT_TRUE(built == kept) << "docs/" << name
                               << " is not what tarnwel-plot draws today: cmake --build build "
                                  "--target example-pictures copies the build's";
  }
}

}  // namespace
