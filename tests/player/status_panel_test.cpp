// The status panel's pixels and the drawing functions behind it.
#include <string.h>

#include "player/status_panel.h"
#include "player/text_drawing.h"
#include "tests/player/player_fixture.h"

static void SetTitle(const char* title) {
  strncpy(currentTitle, title, sizeof(currentTitle) - 1);
  currentTitle[sizeof(currentTitle) - 1] = 0;
}

TEST_F(PlayerTest, ModeLabelHasTheColourOfItsMode) {
  struct Case {
    int mode;
    Hue hue;
    int minimumBrightness;  // white labels reach full brightness, silver stays below it
    int maximumBrightness;
  };
  const Case cases[] = {
      {Off, kGrey, 128, 192},  {RepeatOne, kGrey, 224, 255}, {RepeatAll, kGrey, 224, 255},
      {Random, kGrey, 224, 255}, {4, kGrey, 128, 192},       {-1, kGrey, 128, 192},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    playMode = c.mode;
    PaintStatusPanel();
    RegionColours label = ScanRegion(mainWindow, 4, 68, 120, 16, c.hue);
    EXPECT_GT(label.lit, 0);
    EXPECT_EQ(label.otherHue, 0);
    EXPECT_GE(label.maxChannel, c.minimumBrightness);
    EXPECT_LE(label.maxChannel, c.maximumBrightness);
  }
}

TEST_F(PlayerTest, LabelsDifferByMode) {
  // Each mode has its own text: the lit pixels of the label differ.
  std::vector<std::vector<COLORREF>> pictures;
  for (int mode : {Off, RepeatOne, RepeatAll, Random}) {
    playMode = mode;
    PaintStatusPanel();
    std::vector<COLORREF> picture;
    for (int y = 68; y < 84; y++)
      for (int x = 4; x < 124; x++) picture.push_back(testhooks::ReadPixel(mainWindow, x, y) != 0);
    pictures.push_back(picture);
  }
  for (size_t a = 0; a < pictures.size(); a++)
    for (size_t b = a + 1; b < pictures.size(); b++) EXPECT_NE(pictures[a], pictures[b]) << a << b;
}

TEST_F(PlayerTest, PlayIsGreenAndEveryOtherValueShowsStopInBlue) {
  struct Case {
    int playing;
    Hue hue;
  };
  const Case cases[] = {{1, kGreen}, {0, kBlue}, {2, kBlue}, {-1, kBlue}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.playing);
    playing = c.playing;
    PaintStatusPanel();
    RegionColours word = ScanRegion(mainWindow, 128, 68, 64, 16, c.hue);
    EXPECT_GT(word.lit, 0);
    EXPECT_EQ(word.otherHue, 0);
    EXPECT_GE(word.maxChannel, 224);  // pure: the full channel
  }
  // COLORREF 0x00FF0000 is blue: no red anywhere in the word.
  playing = 0;
  PaintStatusPanel();
  for (int y = 68; y < 84; y++)
    for (int x = 128; x < 192; x++) ASSERT_EQ(GetRValue(testhooks::ReadPixel(mainWindow, x, y)), 0);
}

TEST_F(PlayerTest, PanelStartsBlackWithOffStopAndAnEmptyTitleLine) {
  PaintStatusPanel();
  // Black margins above, between and below the lines, and an empty second line.
  for (int x = 0; x < 192; x++) {
    for (int y : {64, 65, 66, 67, 100, 101, 102, 103}) {
      ASSERT_EQ(testhooks::ReadPixel(mainWindow, x, y), 0u) << x << "," << y;
    }
  }
  RegionColours titleLine = ScanRegion(mainWindow, 0, 84, 192, 16, kGrey);
  EXPECT_EQ(titleLine.black, titleLine.pixels);
  EXPECT_GT(ScanRegion(mainWindow, 4, 68, 120, 16, kGrey).lit, 0);
  EXPECT_GT(ScanRegion(mainWindow, 128, 68, 64, 16, kBlue).lit, 0);
  EXPECT_EQ(fontExists, 0);  // no font outlives a paint
}

TEST_F(PlayerTest, ShorterTitleLeavesNoRemnantAndPaintingTwiceIsTheSame) {
  SetTitle("WWWWWWWWWWWWWWWWWWWW");
  PaintStatusPanel();
  EXPECT_GT(ScanRegion(mainWindow, 100, 84, 92, 16, kGrey).lit, 0);
  SetTitle("i");
  PaintStatusPanel();
  std::vector<COLORREF> first;
  for (int y = 64; y < 104; y++)
    for (int x = 0; x < 192; x++) first.push_back(testhooks::ReadPixel(mainWindow, x, y));
  RegionColours rest = ScanRegion(mainWindow, 20, 84, 172, 16, kGrey);
  EXPECT_EQ(rest.black, rest.pixels);
  PaintStatusPanel();
  std::vector<COLORREF> second;
  for (int y = 64; y < 104; y++)
    for (int x = 0; x < 192; x++) second.push_back(testhooks::ReadPixel(mainWindow, x, y));
  EXPECT_EQ(first, second);
}

TEST_F(PlayerTest, WideTitleRunsOnPastThePanelsEdge) {
  SetTitle("WWWWWWWWWWWWWWWWWWWWWWWWWWWWWW");  // 30 cells of 8 pixels: to x 244
  PaintStatusPanel();
  EXPECT_GT(ScanRegion(mainWindow, 192, 84, 40, 16, kGrey).lit, 0);
}

TEST_F(PlayerTest, UnderscoreBetweenTwoLettersIsDrawnInItsCell) {
  // Each title against the same one with a space for the underscore: the
  // underscore's 8 x 16 cell on the title line has lit pixels of its own.
  struct Case {
    const char* title;
    int at;  // the underscore's byte, so its cell starts at x 4 + 8 * at
  };
  const Case cases[] = {{"a_b", 1}, {"ode_to_joy.mid", 3}, {"tone_A_c5.mid", 4}, {"tone_A_c5.mid", 6},
                        {"\x83\x8A\x83\x58\x83\x67_x.mid", 6}};  // "リスト_x.mid"
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.title << " at " << c.at);
    std::string spaced = c.title;
    spaced[(size_t)c.at] = ' ';
    SetTitle(spaced.c_str());
    PaintStatusPanel();
    RegionColours space = ScanRegion(mainWindow, 4 + 8 * c.at, 84, 8, 16, kGrey);
    SetTitle(c.title);
    PaintStatusPanel();
    RegionColours underscore = ScanRegion(mainWindow, 4 + 8 * c.at, 84, 8, 16, kGrey);
    EXPECT_GE(underscore.lit, space.lit + 4);
    EXPECT_EQ(underscore.otherHue, 0);
    // Nothing of it falls below the title line's cell.
    RegionColours below = ScanRegion(mainWindow, 0, 100, 192, 4, kGrey);
    EXPECT_EQ(below.black, below.pixels);
  }
}

TEST_F(PlayerTest, CommandsRepaintThePanelAtOnceWithoutAPaintMessage) {
  LoadList(MakeSongs({"a.mid", "b.mid"}, 30));
  Press(ID_LOOP);
  Press(ID_LOOP);  // RepeatAll, white
  EXPECT_GE(ScanRegion(mainWindow, 4, 68, 120, 16, kGrey).maxChannel, 224);
  Press(ID_PLAY);
  EXPECT_GT(ScanRegion(mainWindow, 128, 68, 64, 16, kGreen).lit, 0);
  EXPECT_GT(ScanRegion(mainWindow, 4, 84, 60, 16, kGrey).lit, 0);  // "a.mid"
  // Nothing is invalidated for the panel: after LOOP no paint is waiting,
  // yet the label already shows the new mode.
  testhooks::PumpMessages(0);
  Press(ID_LOOP);  // Random
  RegionColours random = ScanRegion(mainWindow, 4, 68, 120, 16, kGrey);
  EXPECT_GE(random.maxChannel, 224);
  MSG message;
  EXPECT_FALSE(PeekMessageA(&message, mainWindow, WM_PAINT, WM_PAINT, PM_NOREMOVE));
}

TEST_F(PlayerTest, StartedTitleIsCutToTheTitleLineAtACharacterBoundary) {
  std::string wide = "D:\\xy";
  for (int i = 0; i < 40; i++) wide += "\x89\xB9";
  struct Case {
    const char* name;
    std::string path;
    std::string title;
  };
  std::string wideCut = "xy";
  for (int i = 0; i < 30; i++) wideCut += "\x89\xB9";  // 62 bytes: one more would halve a character
  const Case cases[] = {
      {"ascii", "D:\\" + std::string(100, 'a') + ".mid", std::string(63, 'a')},
      {"double-byte", wide, wideCut},
      {"fits", "D:\\" + std::string(59, 'b') + ".mid", std::string(59, 'b') + ".mid"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoadList({c.path});
    Press(ID_PLAY);
    EXPECT_EQ(std::string(currentTitle), c.title);
    Press(ID_STOP);
  }
}

// The font as the layer was asked for it, read from a text drawn in it.
TEST_F(PlayerTest, CreateTextFontAppliesItsDefaults) {
  struct Case {
    int width, height, escapement;
    int wantWidth, wantHeight, wantEscapement;
  };
  const Case cases[] = {
      {0, 0, 0, 8, 16, 0},         {0, 0, 3600, 8, 16, 0},   {0, 0, 3599, 8, 16, 3599},
      {10, 20, 900, 10, 20, 900},  {0, 0, 7200, 8, 16, 0},   {-3, -12, -900, -3, -12, -900},
      {1, 0, 0, 1, 16, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.escapement);
    CreateTextFont(c.width, c.height, c.escapement);
    EXPECT_EQ(fontExists, 1);
    HDC dc = GetDC(mainWindow);
    DrawTextAt(dc, 4, 84, "A", 0x00FFFFFF);
    ReleaseDC(mainWindow, dc);
    std::vector<testhooks::TextRecord> texts = testhooks::TextsDrawn();
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.back().text, "A");
    EXPECT_EQ(texts.back().font.width, c.wantWidth);
    EXPECT_EQ(texts.back().font.height, c.wantHeight);
    EXPECT_EQ(texts.back().font.escapement, c.wantEscapement);
    EXPECT_EQ(texts.back().font.orientation, c.wantEscapement);  // follows the escapement
    DeleteTextFont();
    EXPECT_EQ(fontExists, 0);
  }
  DeleteTextFont();  // with no font: nothing happens
  EXPECT_EQ(fontExists, 0);
}

TEST(TextDrawing, ASecondFontReplacesTheFirstAndDeleteFreesIt) {
  CreateTextFont(0, 0, 0);
  HFONT first = textFont;
  ASSERT_NE(first, nullptr);
  CreateTextFont(10, 20, 900);  // no DeleteTextFont in between
  HFONT second = textFont;
  EXPECT_NE(second, first);
  EXPECT_FALSE(DeleteObject(first));  // already deleted by the second call
  DeleteTextFont();
  EXPECT_FALSE(DeleteObject(second));
  EXPECT_EQ(fontExists, 0);
}

TEST_F(PlayerTest, DrawingFunctionsLeaveTheDeviceContextAsTheyFoundIt) {
  HDC dc = GetDC(mainWindow);
  HBRUSH mine = CreateSolidBrush(0x00123456);
  HGDIOBJ original = SelectObject(dc, mine);
  FillSolid(dc, 0, 64, 192, 40, 0x00000000);
  FillSolid(dc, 10, 70, 20, 10, 0x0000FF00);
  EXPECT_EQ(testhooks::ReadPixel(mainWindow, 15, 75), 0x0000FF00u);
  EXPECT_EQ(testhooks::ReadPixel(mainWindow, 9, 75), 0u);
  EXPECT_EQ(SelectObject(dc, original), (HGDIOBJ)mine);  // the brush was put back

  SetBkMode(dc, OPAQUE);
  CreateTextFont(0, 0, 0);
  DrawTextAt(dc, 4, 84, "ABC", 0x00FFFFFF);
  EXPECT_EQ(GetBkMode(dc), OPAQUE);
  EXPECT_GT(ScanRegion(mainWindow, 4, 84, 30, 16, kGrey).lit, 0);
  // Transparent: the green fill shows between the glyphs.
  FillSolid(dc, 40, 84, 40, 16, 0x0000FF00);
  DrawTextAt(dc, 40, 84, "i", 0x00FFFFFF);
  EXPECT_EQ(testhooks::ReadPixel(mainWindow, 70, 90), 0x0000FF00u);
  DeleteTextFont();
  DeleteObject(mine);
  ReleaseDC(mainWindow, dc);
}

TEST_F(PlayerTest, DrawTextAtDrawsNothingWithoutAFontOrText) {
  PaintStatusPanel();
  HDC dc = GetDC(mainWindow);
  ASSERT_EQ(fontExists, 0);
  DrawTextAt(dc, 4, 84, "NOFONT", 0x00FFFFFF);
  CreateTextFont(0, 0, 0);
  DrawTextAt(dc, 4, 84, "", 0x00FFFFFF);
  DeleteTextFont();
  ReleaseDC(mainWindow, dc);
  RegionColours line = ScanRegion(mainWindow, 0, 84, 192, 16, kGrey);
  EXPECT_EQ(line.black, line.pixels);
}

// The panel's pixels, x 0 to 191 and y 64 to 103.
static std::vector<COLORREF> PanelPixels() {
  std::vector<COLORREF> pixels;
  for (int y = 64; y < 104; y++)
    for (int x = 0; x < 192; x++) pixels.push_back(testhooks::ReadPixel(mainWindow, x, y));
  return pixels;
}

// The panel drawn by hand with the plain GDI calls: black fill, then the
// three texts at their places in a 16 x 8 medium Shift-JIS font.
static void DrawPanelByHand(const char* label, COLORREF labelColour, const char* state,
                            COLORREF stateColour, const char* title) {
  HDC dc = GetDC(mainWindow);
  HBRUSH black = CreateSolidBrush(0x00000000);
  HGDIOBJ oldBrush = SelectObject(dc, black);
  PatBlt(dc, 0, 64, 192, 40, PATCOPY);
  SelectObject(dc, oldBrush);
  DeleteObject(black);
  HFONT font = CreateFontA(16, 8, 0, 0, 500, 0, 0, 0, 128, 2, 0, 0, 0,
                           "\x82\x6C\x82\x72 \x83\x53\x83\x56\x83\x62\x83\x4E");  // "ＭＳ ゴシック"
  HGDIOBJ oldFont = SelectObject(dc, font);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, labelColour);
  TextOutA(dc, 4, 68, label, lstrlenA(label));
  SetTextColor(dc, stateColour);
  TextOutA(dc, 128, 68, state, lstrlenA(state));
  SetTextColor(dc, 0x00FFFFFF);
  if (title[0] != 0) TextOutA(dc, 4, 84, title, lstrlenA(title));
  SelectObject(dc, oldFont);
  DeleteObject(font);
  ReleaseDC(mainWindow, dc);
}

TEST_F(PlayerTest, PanelIsTheFillAndThreeTextsAtTheirPlacesInTheirColours) {
  struct Case {
    int mode;
    int playing;
    const char* title;
    const char* label;
    COLORREF labelColour;
  };
  const char* off = "\x8C\x4A\x82\xE8\x95\xD4\x82\xB5 OFF";  // "繰り返し OFF"
  const Case cases[] = {
      {Off, 0, "", off, 0x00C0C0C0},
      {RepeatOne, 1, "a.mid", "\x83\x8A\x83\x73\x81\x5B\x83\x67\x82\x50", 0x00FFFFFF},  // "リピート１"
      {RepeatAll, 0, "\x83\x8A\x83\x58\x83\x67.mid", "\x83\x8A\x83\x73\x81\x5B\x83\x67" "ALL",
       0x00FFFFFF},                                                        // "リスト.mid", "リピートALL"
      {Random, 1, "Wg_y.mid", "\x83\x89\x83\x93\x83\x5F\x83\x80", 0x00FFFFFF},  // "ランダム"
      {9, 3, "x", off, 0x00C0C0C0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    playMode = c.mode;
    playing = c.playing;
    SetTitle(c.title);
    PaintStatusPanel();
    std::vector<COLORREF> painted = PanelPixels();
    DrawPanelByHand(c.label, c.labelColour, c.playing == 1 ? "PLAY" : "STOP",
                    c.playing == 1 ? 0x0000FF00 : 0x00FF0000, c.title);
    std::vector<COLORREF> byHand = PanelPixels();
    size_t lit = 0;
    for (COLORREF pixel : byHand) lit += pixel != 0;
    EXPECT_GT(lit, 0u);
    EXPECT_TRUE(painted == byHand);
  }
}

// Every text of the panel is drawn in the font the panel asks the layer for:
// 16 x 8 "ＭＳ ゴシック", medium weight, the Shift-JIS character set, character
// output precision, default pitch, upright.
TEST_F(PlayerTest, ThePanelDrawsInTheFontItAskedFor) {
  Press(ID_LOOP);  // a repaint with another label
  std::vector<testhooks::TextRecord> texts = testhooks::TextsDrawn();
  int panelTexts = 0;
  for (const testhooks::TextRecord& text : texts) {
    if (text.window != mainWindow) continue;
    SCOPED_TRACE(text.text);
    panelTexts++;
    EXPECT_EQ(text.font.weight, 500);  // FW_MEDIUM
    EXPECT_EQ(text.font.charSet, 128u);  // SHIFTJIS_CHARSET
    EXPECT_EQ(text.font.outPrecision, 2u);  // OUT_CHARACTER_PRECIS
    EXPECT_EQ(text.font.clipPrecision, 0u);  // CLIP_DEFAULT_PRECIS
    EXPECT_EQ(text.font.quality, 0u);  // DEFAULT_QUALITY
    EXPECT_EQ(text.font.pitchAndFamily, 0u);  // DEFAULT_PITCH | FF_DONTCARE
    EXPECT_EQ(text.font.height, 16);
    EXPECT_EQ(text.font.width, 8);
    EXPECT_EQ(text.font.escapement, 0);
    EXPECT_EQ(text.font.orientation, 0);
    EXPECT_FALSE(text.font.italic || text.font.underline || text.font.strikeOut);
    EXPECT_EQ(text.font.faceName, "\x82\x6C\x82\x72 \x83\x53\x83\x56\x83\x62\x83\x4E");
  }
  // The mode label, PLAY or STOP and the title line, at each paint.
  EXPECT_GE(panelTexts, 4);
}
