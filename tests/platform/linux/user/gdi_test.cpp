// GDI on a window's pixels: pattern fills in exact colours, selected objects,
// text in the panel font with both background modes, and the font alias.
#include "tests/platform/linux/user/support.h"

namespace {

// The panel face, full-width M and S, a space and katakana, in code page 932.
const char* kPanelFace = "\x82\x6c\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4e";

// Each test gets a freshly shown 360 by 104 window and a context for it. Tests draw through dc and
// then read the result back from the window with testhooks::ReadPixel, so what is checked is the
// pixels and not only the return values.
class GdiTest : public UserTest {
 protected:
  void SetUp() override {
    UserTest::SetUp();
    window = MakeTopLevel(360, 104);
    ShowWindow(window, SW_SHOWDEFAULT);
    UpdateWindow(window);
    dc = GetDC(window);
    // A fatal failure in SetUp keeps the test body from running, so the tests use dc without
    // checking it again.
    ASSERT_NE(dc, nullptr);
  }
  void TearDown() override {
    ReleaseDC(window, dc);
    UserTest::TearDown();
  }
  // Counts exact matches in a half-open rectangle: x1 and y1 are excluded, so (128, 68, 160, 84)
  // covers 32 x 16 = 512 pixels. A blended pixel matches neither text nor background colour, and
  // so shows up as a shortfall in the sum of the two.
  int CountColour(int x0, int y0, int x1, int y1, COLORREF colour) {
    int count = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x)
        if (testhooks::ReadPixel(window, x, y) == colour) ++count;
    return count;
  }
  // A positive height asks for a 16-pixel cell, and the width makes a half-width character 8
  // pixels wide; the text rectangles below are worked out from these two numbers. The caller owns
  // the returned font and deletes it.
  HFONT PanelFont() { return CreateFontA(16, 8, 0, 0, FW_MEDIUM, 0, 0, 0, SHIFTJIS_CHARSET, OUT_CHARACTER_PRECIS,
                                         CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, kPanelFace); }
  HWND window = nullptr;
  HDC dc = nullptr;
};

TEST_F(GdiTest, PatBltFillsExactColours) {
  // A COLORREF holds blue in the high byte and red in the low one, so 0x00FF0000 is blue. The last
  // colour has three different channels (red 0x56, green 0x34, blue 0x12), so swapped channels
  // cannot pass unnoticed.
  const COLORREF colours[] = {0x00000000, 0x00FFFFFF, 0x00C0C0C0, 0x0000FF00, 0x00FF0000, 0x00123456};
  for (COLORREF colour : colours) {
    SCOPED_TRACE(colour);
    HBRUSH brush = CreateSolidBrush(colour);
    HGDIOBJ saved = SelectObject(dc, brush);
    EXPECT_NE(saved, nullptr);
    // The fill covers x 0 to 191 and y 64 to 103. The reads below take two opposite corners, then
    // the first pixel past the right edge and the first one above the top.
    EXPECT_TRUE(PatBlt(dc, 0, 64, 192, 40, PATCOPY));
    EXPECT_EQ(SelectObject(dc, saved), brush);  // the previous object of that kind
    DeleteObject(brush);
    // Read at once, without any message being handled.
    EXPECT_EQ(testhooks::ReadPixel(window, 0, 64), colour);
    EXPECT_EQ(testhooks::ReadPixel(window, 191, 103), colour);
    // In the black pass the neighbour is compared with white instead, so that pass does not
    // require the surroundings to differ from black.
    EXPECT_NE(testhooks::ReadPixel(window, 192, 64), colour == 0 ? 0x00FFFFFFu : colour) << "right of the fill";
    EXPECT_NE(testhooks::ReadPixel(window, 0, 63), colour == 0 ? 0x00FFFFFFu : colour) << "above the fill";
  }
  // WHITENESS and BLACKNESS ignore the selected brush, so no brush is set up for them.
  EXPECT_TRUE(PatBlt(dc, 10, 10, 5, 5, WHITENESS));
  EXPECT_EQ(testhooks::ReadPixel(window, 12, 12), 0x00FFFFFFu);
  EXPECT_TRUE(PatBlt(dc, 10, 10, 5, 5, BLACKNESS));
  EXPECT_EQ(testhooks::ReadPixel(window, 12, 12), 0x00000000u);
  SelectObject(dc, GetStockObject(LTGRAY_BRUSH));
  // Reaching back from (15, 15), the block covers 10 to 14 on both axes: (12, 12) turns grey while
  // the starting pixel itself stays black.
  EXPECT_TRUE(PatBlt(dc, 15, 15, -5, -5, PATCOPY));  // negative sizes reach back
  EXPECT_EQ(testhooks::ReadPixel(window, 12, 12), 0x00C0C0C0u);
  EXPECT_EQ(testhooks::ReadPixel(window, 15, 15), 0x00000000u);
  // Columns run from 0 to 359, so 360 is the first one outside; reading outside gives CLR_INVALID,
  // not a colour.
  EXPECT_EQ(testhooks::ReadPixel(window, 360, 0), CLR_INVALID);
  EXPECT_EQ(testhooks::ReadPixel(window, -1, 0), CLR_INVALID);
}

TEST_F(GdiTest, DefaultsAndPreviousValues) {
  EXPECT_EQ(GetBkMode(dc), OPAQUE);
  // Each setter returns the value it replaces, so every call checks the one before it, and the
  // first call of each kind checks the default.
  EXPECT_EQ(SetBkMode(dc, TRANSPARENT), OPAQUE);
  EXPECT_EQ(SetBkMode(dc, OPAQUE), TRANSPARENT);
  EXPECT_EQ(SetTextColor(dc, 0x0000FF00), 0x00000000u);
  EXPECT_EQ(SetTextColor(dc, 0x00FF0000), 0x0000FF00u);
  HFONT font = PanelFont();
  ASSERT_NE(font, nullptr);
  HGDIOBJ savedFont = SelectObject(dc, font);
  EXPECT_NE(savedFont, nullptr);
  // Getting the font back here proves it was the current one, and leaves it unselected before it
  // is deleted.
  EXPECT_EQ(SelectObject(dc, savedFont), font);
  EXPECT_TRUE(DeleteObject(font));
  // The first deletion ended the handle's life, so a second one has to fail.
  EXPECT_FALSE(DeleteObject(font));
  EXPECT_TRUE(DeleteObject(GetStockObject(BLACK_BRUSH)));  // stock objects stay
  EXPECT_NE(GetStockObject(BLACK_BRUSH), nullptr);
  EXPECT_EQ(SelectObject(dc, nullptr), nullptr);
  // A context value that did not come from GetDC is refused with 0.
  EXPECT_EQ(ReleaseDC(window, (HDC)0x1234), 0);
}

TEST_F(GdiTest, PanelFaceResolvesToIpaGothic) {
  EXPECT_EQ(plat_user::ResolvedFamily(kPanelFace), "IPAGothic");
  std::string ui = plat_user::ResolvedFamily("Sonrel UI");
  // Either the proportional or the fixed-pitch face is accepted for this name, while the panel
  // face must be exactly the fixed-pitch one because its text is laid out in cells.
  EXPECT_TRUE(ui == "IPAPGothic" || ui == "IPAGothic") << ui;
}

TEST_F(GdiTest, TransparentTextDrawsGlyphsOnlyInTheTextColour) {
  // With the area black beforehand, and a transparent background, each black pixel counted later
  // is one the text left untouched.
  PatBlt(dc, 0, 64, 192, 40, BLACKNESS);
  HFONT font = PanelFont();
  HGDIOBJ saved = SelectObject(dc, font);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, 0x00FF0000);
  EXPECT_TRUE(TextOutA(dc, 128, 68, "STOP", 4));
  SelectObject(dc, saved);
  DeleteObject(font);
  // Pure blue glyph pixels inside the 4 x 8 by 16 cell, black between them.
  int blue = CountColour(128, 68, 160, 84, 0x00FF0000);
  int black = CountColour(128, 68, 160, 84, 0x00000000);
  EXPECT_GT(blue, 30);
  EXPECT_GT(black, 200);
  EXPECT_EQ(blue + black, 32 * 16);  // nothing in between: no blending
  // The strips above and below also reach 8 pixels left and 10 pixels right of the text, so ink
  // leaking out at the corners is caught too.
  EXPECT_EQ(CountColour(120, 60, 170, 68, 0x00FF0000), 0);   // above the cell
  EXPECT_EQ(CountColour(120, 84, 170, 100, 0x00FF0000), 0);  // below the cell
}

TEST_F(GdiTest, OpaqueTextFillsTheCellWithTheBackground) {
  PatBlt(dc, 0, 64, 192, 40, BLACKNESS);
  HFONT font = PanelFont();
  SelectObject(dc, font);
  // The background mode is left alone: a new context starts as OPAQUE, which is what this test
  // relies on.
  SetTextColor(dc, 0x000000FF);
  EXPECT_TRUE(TextOutA(dc, 4, 84, "WWWW", 4));
  // The cell is 4 characters of 8 pixels wide and 16 high, filled white.
  int red = CountColour(4, 84, 36, 100, 0x000000FF);
  int white = CountColour(4, 84, 36, 100, 0x00FFFFFF);
  EXPECT_GT(red, 30);
  EXPECT_EQ(red + white, 32 * 16);
  // The cell spans x 4 to 35 and y 84 to 99, so these three points lie just above, just below and
  // just right of it, and must still show the black fill.
  EXPECT_EQ(testhooks::ReadPixel(window, 4, 83), 0x00000000u);
  EXPECT_EQ(testhooks::ReadPixel(window, 4, 100), 0x00000000u);
  EXPECT_EQ(testhooks::ReadPixel(window, 37, 90), 0x00000000u);
  SelectObject(dc, GetStockObject(WHITE_BRUSH));
  DeleteObject(font);
}

TEST_F(GdiTest, JapaneseTextAndTextPastTheEdge) {
  PatBlt(dc, 0, 0, 360, 104, BLACKNESS);
  HFONT font = PanelFont();
  SelectObject(dc, font);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, 0x00FFFFFF);
  // "Repeat" followed by a full-width one.
  const char* label = "\x83\x8A\x83\x73\x81\x5B\x83\x67\x82\x50";
  // The length counts bytes, not characters: 10 bytes are five double-byte characters of 16
  // pixels, 80 in all, hence the range x 4 to 83 below.
  EXPECT_TRUE(TextOutA(dc, 4, 68, label, 10));
  EXPECT_GT(CountColour(4, 68, 84, 84, 0x00FFFFFF), 60);
  // A long title runs on past x 192 and is cut only by the window's edge.
  const char* title = "a_very_long_title_that_does_not_fit_the_panel.mid";
  // 49 characters of 8 pixels need 392, more than the window's 360, so the text surely meets the
  // right edge.
  EXPECT_TRUE(TextOutA(dc, 4, 84, title, (int)strlen(title)));
  EXPECT_GT(CountColour(192, 84, 360, 100, 0x00FFFFFF), 50);
  EXPECT_TRUE(TextOutA(dc, 350, 84, title, (int)strlen(title)));
  // A zero length succeeds without drawing, while a negative one is an error.
  EXPECT_TRUE(TextOutA(dc, 0, 0, title, 0));
  EXPECT_FALSE(TextOutA(dc, 0, 0, title, -1));
  SelectObject(dc, GetStockObject(WHITE_BRUSH));
  DeleteObject(font);
}

// Glyphs that reach the top or bottom of their cell, in code page 932.
struct EdgeGlyph {
  // Readable label for the failure trace; only bytes is drawn.
  const char* shown;
  const char* bytes;
};
const EdgeGlyph kEdgeGlyphs[] = {
    {"_", "_"},   {"g", "g"}, {"j", "j"}, {"p", "p"}, {"q", "q"}, {"y", "y"}, {"|", "|"},
    {"(", "("},   {")", ")"}, {"[", "["}, {"]", "]"}, {"full-width comma", "\x81\x43"},
    {"ideographic full stop", "\x81\x42"}, {"kanji kuri", "\x8C\x4A"},  // "繰"
    {"kanji kan", "\x8A\xBF"},  // "漢"
    {"kanji ji", "\x8E\x9A"},   // "字"
    {"kanji utsu", "\x9F\x54"},  // "鬱", dense from top to bottom
};

// Every edge glyph has ink, and all of it inside its cell: a 16-pixel cell,
// and for a 12-pixel character height the 16-pixel list box row it is drawn
// in 2 pixels below the row's top.
TEST_F(GdiTest, EdgeGlyphsAreWholeInsideTheirCell) {
  struct Font {
    const char* name;
    const char* face;  // null: the context's default, the controls' font
    // A positive height is that of the whole cell, a negative one that of the character without
    // its internal leading; a width of 0 leaves the width to the font.
    int height, width;
    // cellAbove is inclusive and cellBelow exclusive: with y = 40, the pair -2 and 14 allows ink
    // in rows 38 to 53.
    int cellAbove, cellBelow;  // the cell's rows around the text's y
  };
  const Font fonts[] = {
      {"panel face, 16 x 8", kPanelFace, 16, 8, 0, 16},
      {"panel face at the list box's size", kPanelFace, -12, 0, -2, 14},
      {"controls' face", nullptr, 0, 0, -2, 14},
  };
  for (const Font& f : fonts) {
    for (const EdgeGlyph& g : kEdgeGlyphs) {
      SCOPED_TRACE(testing::Message() << f.name << ": " << g.shown);
      PatBlt(dc, 0, 0, 360, 104, BLACKNESS);
      HFONT font = f.face ? CreateFontA(f.height, f.width, 0, 0, FW_MEDIUM, 0, 0, 0, SHIFTJIS_CHARSET,
                                        OUT_CHARACTER_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                                        DEFAULT_PITCH | FF_DONTCARE, f.face)
                          : nullptr;
      HGDIOBJ saved = font ? SelectObject(dc, font) : nullptr;
      SetBkMode(dc, TRANSPARENT);
      SetTextColor(dc, 0x00FFFFFF);
      // Far enough from the top and bottom of the window that ink outside the cell is still
      // visible to the scan and not cut off.
      const int y = 40;
      EXPECT_TRUE(TextOutA(dc, 100, y, g.bytes, (int)strlen(g.bytes)));
      // The last entry draws with whatever font the context holds, so without this restore it
      // would test the panel font again and not the default.
      if (saved) SelectObject(dc, saved);
      if (font) DeleteObject(font);
      // With no ink at all these start values would satisfy both range checks below, which is why
      // lit has to be checked as well.
      int top = 1000, bottom = -1, lit = 0;
      for (int yy = 0; yy < 104; ++yy)
        for (int x = 0; x < 360; ++x)
          if (testhooks::ReadPixel(window, x, yy) == 0x00FFFFFF) {
            ++lit;
            top = std::min(top, yy);
            bottom = std::max(bottom, yy);
          }
      EXPECT_GT(lit, 0);
      EXPECT_GE(top, y + f.cellAbove);
      EXPECT_LT(bottom, y + f.cellBelow);
    }
  }
}

TEST_F(GdiTest, FontSizesAndEscapement) {
  struct Case {
    int height, width, escapement;
    // The upper bound is four full advances, such as 4 x 8 = 32; the lower one leaves room for the
    // blank margins beside the strokes.
    int minWidth, maxWidth;  // of the ink of "HHHH"
  };
  // The third case doubles only the width of the first, so a font that ignored the requested width
  // would fail it.
  const Case cases[] = {
      {16, 8, 0, 20, 32},
      {20, 10, 0, 26, 40},
      {16, 16, 0, 44, 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.height << " x " << c.width);
    PatBlt(dc, 0, 0, 360, 104, BLACKNESS);
    HFONT font = CreateFontA(c.height, c.width, c.escapement, c.escapement, FW_MEDIUM, 0, 0, 0, SHIFTJIS_CHARSET, 2, 0,
                             0, 0, kPanelFace);
    SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, 0x00FFFFFF);
    TextOutA(dc, 10, 10, "HHHH", 4);
    int left = 1000, right = -1, top = 1000, bottom = -1;
    for (int y = 0; y < 104; ++y)
      for (int x = 0; x < 360; ++x)
        if (testhooks::ReadPixel(window, x, y) == 0x00FFFFFF) {
          left = std::min(left, x);
          right = std::max(right, x);
          top = std::min(top, y);
          bottom = std::max(bottom, y);
        }
    EXPECT_GE(left, 10);
    EXPECT_GE(right - left + 1, c.minWidth);
    EXPECT_LE(right - left + 1, c.maxWidth);
    EXPECT_GE(top, 10);
    EXPECT_LT(bottom, 10 + c.height);
    SelectObject(dc, GetStockObject(WHITE_BRUSH));
    DeleteObject(font);
  }
  // Turned by 90 degrees the text runs upwards from its origin.
  PatBlt(dc, 0, 0, 360, 104, BLACKNESS);
  // Angles are in tenths of a degree, so 900 is a quarter turn anticlockwise. From (50, 90) the 32
  // pixels of text climb to y 58, and the 16-pixel cell height now lies along x, from 50 to 65.
  HFONT turned = CreateFontA(16, 8, 900, 900, FW_MEDIUM, 0, 0, 0, SHIFTJIS_CHARSET, 2, 0, 0, 0, kPanelFace);
  SelectObject(dc, turned);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, 0x00FFFFFF);
  TextOutA(dc, 50, 90, "HHHH", 4);
  EXPECT_GT(CountColour(50, 58, 66, 90, 0x00FFFFFF), 20);
  EXPECT_EQ(CountColour(70, 0, 360, 104, 0x00FFFFFF), 0);
  SelectObject(dc, GetStockObject(WHITE_BRUSH));
  DeleteObject(turned);
}

TEST_F(GdiTest, DrawingOnAChildStaysInsideIt) {
  HWND child = CreateWindowExA(0, "UserTestWindow", "", WS_CHILD | WS_VISIBLE, 100, 20, 30, 30, window, (HMENU)1,
                               nullptr, nullptr);
  testhooks::PumpMessages(0);
  PatBlt(dc, 0, 0, 360, 104, BLACKNESS);
  HDC childDc = GetDC(child);
  // In the child's coordinates this reaches from -10 to 89, past all four of its sides, so a
  // missing clip on any side would raise the count above 900.
  EXPECT_TRUE(PatBlt(childDc, -10, -10, 100, 100, WHITENESS));
  ReleaseDC(child, childDc);
  EXPECT_EQ(CountColour(0, 0, 360, 104, 0x00FFFFFF), 30 * 30);
  EXPECT_EQ(testhooks::ReadPixel(child, 0, 0), 0x00FFFFFFu);
  // The child's corner (0, 0) is the parent's (100, 20): reading through the parent includes what
  // its child shows.
  EXPECT_EQ(testhooks::ReadPixel(window, 100, 20), 0x00FFFFFFu);
}

TEST_F(GdiTest, ADestroyedWindowsContextDrawsNothing) {
  HWND other = MakeTopLevel(50, 50);
  HDC otherDc = GetDC(other);
  DestroyWindow(other);
  EXPECT_FALSE(PatBlt(otherDc, 0, 0, 10, 10, WHITENESS));
  EXPECT_FALSE(TextOutA(otherDc, 0, 0, "x", 1));
  // The context outlives its window: drawing on it fails, yet it can still be given back.
  EXPECT_EQ(ReleaseDC(other, otherDc), 1);
}

TEST_F(GdiTest, SavePngWritesTheClientArea) {
  PatBlt(dc, 0, 0, 360, 104, WHITENESS);
  std::string path = std::string(getenv("SONREL_TEST_DATA") ? getenv("SONREL_TEST_DATA") : "/tmp");
  std::string mkdir = "mkdir -p '" + path + "'";
  ASSERT_EQ(system(mkdir.c_str()), 0);
  path += "/gdi_save.png";
  ASSERT_TRUE(testhooks::SavePng(window, path));
  cairo_surface_t* image = cairo_image_surface_create_from_png(path.c_str());
  // Cairo returns a surface object even when loading fails, so the status is what tells whether
  // the file was read.
  ASSERT_EQ(cairo_surface_status(image), CAIRO_STATUS_SUCCESS);
  // The image has exactly the client size, with no frame or title bar around it.
  EXPECT_EQ(cairo_image_surface_get_width(image), 360);
  EXPECT_EQ(cairo_image_surface_get_height(image), 104);
  cairo_surface_destroy(image);
  remove(path.c_str());
}

}  // namespace
