// The demo tutorial: wrapping a step into the window lines, the script's commands, the end
// marker with its farewell and the options file it writes, a script that cannot be opened,
// F1's end and restart, and keys that no step handler takes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "control/input.h"
#include "control/input_hooks.h"
#include "core/log.h"
#include "core/options.h"
#include "game/control_hooks.h"
#include "gui/gui_draw.h"
#include "gui/hud.h"
#include "gui/tutorial.h"
#include "platform/keys.h"
#include "platform/window.h"
#include "ship/components.h"
#include "ship/player_record.h"
#include "support/test_support.h"

namespace {

struct Wrapped {
  int count;
  char lines[TutorialWindowLines][TutorialLineBytes];
};

// The zero initialiser leaves rows that WrapTutorialText does not fill as empty strings, so a test
// can compare any line without reading garbage.
Wrapped Wrap(const char* text) {
  Wrapped w = {};
  w.count = WrapTutorialText(text, w.lines);
  return w;
}

// The dollar itself is not copied. The blank before it has already closed "the", so the first line
// keeps its trailing blank, and the rest starts on a new line with the blank that opens each line.
// The newline ends the text and is dropped.
TEST(TutorialWrap, ADollarAfterABlankBreaksTheLineThere) {
  const Wrapped w = Wrap("Press the $space bar to stop.\n");
  ASSERT_EQ(w.count, 2);
  EXPECT_STREQ(w.lines[0], " Press the ");
  EXPECT_STREQ(w.lines[1], " space bar to stop.");
}

// With no blank before the dollar, "the" is still an unfinished word when the break comes. It goes
// to the new line and joins what follows, which gives "thespace".
TEST(TutorialWrap, ADollarAfterAWordMovesThatWordOntoTheNewLine) {
  const Wrapped w = Wrap("Press the$space bar\n");
  ASSERT_EQ(w.count, 2);
  EXPECT_STREQ(w.lines[0], " Press ");
  EXPECT_STREQ(w.lines[1], " thespace bar");
}

// A full line is the opening blank plus four words of six characters, blank included, so 25
// characters. Seven lines take 28 of the 30 words and the eighth takes the last two.
TEST(TutorialWrap, ThirtyFiveLetterWordsFillEightLinesFourToALine) {
  std::string text;
  for (int i = 0; i < 30; ++i) text += "abcde ";
  // Turns the final blank into the newline that ends the text, which is why the last expected line
  // has no trailing blank.
  text.back() = '\n';
  const Wrapped w = Wrap(text.c_str());
  ASSERT_EQ(w.count, 8);
  for (int i = 0; i < 7; ++i) EXPECT_STREQ(w.lines[i], " abcde abcde abcde abcde ") << i;
  EXPECT_STREQ(w.lines[7], " abcde abcde");
}

// 80 words of seven characters are 560 characters, far more than the window holds, and no newline
// ends them. The count must stop at 8, and the last line may fill only up to the byte kept for its
// terminating zero.
TEST(TutorialWrap, AFloodOfWordsStaysInsideTheLastLine) {
  std::string text;
  for (int i = 0; i < 80; ++i) text += "abcdef ";
  const Wrapped w = Wrap(text.c_str());
  EXPECT_EQ(w.count, 8);
  EXPECT_EQ(strlen(w.lines[7]), static_cast<size_t>(TutorialLineBytes - 1));
}

// A word without a blank offers no place to break, so only the length limit can stop it. Indexing
// with count - 1 relies on at least one line coming back.
TEST(TutorialWrap, AnOverlongWordIsCut) {
  const Wrapped w = Wrap("Supercalifragilisticexpialidocious-and-then-some-more-letters\n");
  EXPECT_LE(strlen(w.lines[w.count - 1]), static_cast<size_t>(TutorialLineBytes - 1));
}

// A word that is not in the list gives WaitNone rather than the value of some near match.
TEST(TutorialWords, EachWaitWordHasItsValue) {
  EXPECT_EQ(TutorialWaitForWord("#Space"), WaitSpace);
  EXPECT_EQ(TutorialWaitForWord("#EscorQ"), WaitEscOrBlockSelect);
  EXPECT_EQ(TutorialWaitForWord("#LMB-BlockPlace"), WaitPlaceBlock);
  EXPECT_EQ(TutorialWaitForWord("#WASD"), WaitMove);
  EXPECT_EQ(TutorialWaitForWord("#2or5"), WaitKey2Or5);
  EXPECT_EQ(TutorialWaitForWord("#E"), WaitUse);
  EXPECT_EQ(TutorialWaitForWord("#Nothing"), WaitNone);
}

class TutorialScript : public ::testing::Test {
 protected:
  // The type ids differ from the indices on purpose: type 205 sits at index 2, so a test can tell
  // a looked-up index from the number in the script. Component 1 is selected at first, which makes
  // a changed selection visible. The table comes from calloc because TearDown releases it with
  // free.
  void SetUp() override {
    ErrorLogPath = "errors.txt";
    InitErrorLog();
    Components = static_cast<Component*>(calloc(4, sizeof(Component)));
    Components[1].typeId = 2;
    Components[2].typeId = 205;
    ComponentCount = 3;
    player_ = Player{};
    player_.selection.component = 1;
  }
  // A test may stop in the middle of a script, so a file still open is closed here and does not
  // carry over into the next test. Components is set to null so that nothing keeps a pointer to
  // the freed table.
  void TearDown() override {
    if (TutorialState.file) EndTutorial();
    free(Components);
    Components = nullptr;
  }
  // Puts the title and the section markers in front, so that the first AdvanceTutorial reads the
  // first line of the test's own script. A step there is a line of text followed by its command
  // lines, each a number and a word with a hash sign.
  void Write(const std::string& script) {
    WriteFile("script", "1 Title\n0 #MatStart\n0 #ComStart\n0 #CatStart\n0 #DemoTutorialStart\n" + script);
  }
  FreshDirectory dir_;
  Player player_;
};

// Each advance reads one step. The third reads "Bye." and then the end marker, which closes the
// file and clears the option within the same call.
TEST_F(TutorialScript, StepsSetTheirWaitsAndTheEndMarkerEndsTheTutorial) {
  Write("Press the space bar.\n1 #Space\nFly with WASD.\n1 #WASD\nBye.\n0 #End\n");
  StartTutorialFrom("script");
  EXPECT_EQ(Options.Tutorial, 1);
  AdvanceTutorial(&player_);
  EXPECT_EQ(TutorialWait, WaitSpace);
  EXPECT_STREQ(TutorialState.lines[0], " Press the space bar.");
  AdvanceTutorial(&player_);
  EXPECT_EQ(TutorialWait, WaitMove);
  AdvanceTutorial(&player_);
  EXPECT_EQ(Options.Tutorial, 0);
  EXPECT_EQ(TutorialState.file, nullptr);
  EXPECT_NE(ReadFile("errors.txt").find("Ending Tutorial"), std::string::npos);
}

// The number before the word is a type id: 205 is found at index 2, and the index is what the
// selection gets. The command sets no wait, so the same advance reads on to "1 #E".
TEST_F(TutorialScript, SetComponentPicksTheCatalogueIndexAndTheNextWait) {
  Write("Use it.\n205 #SetComponent\n1 #E\n");
  StartTutorialFrom("script");
  AdvanceTutorial(&player_);
  EXPECT_EQ(player_.selection.component, 2);
  EXPECT_EQ(TutorialWait, WaitUse);
}

// No component has type 999, so the selection stays at 1. Reading still goes on to the next
// command, which sets the wait.
TEST_F(TutorialScript, AnUnknownSetComponentLeavesTheSelection) {
  Write("Use it.\n999 #SetComponent\n1 #Q\n");
  StartTutorialFrom("script");
  AdvanceTutorial(&player_);
  EXPECT_EQ(player_.selection.component, 1);
  EXPECT_EQ(TutorialWait, WaitBlockSelect);
}

// "nonsense" is used up as the command line of the second step, and the wait of the first step
// stays. The third advance then finds "Three." and its command, which shows that text and commands
// have not slipped out of step.
TEST_F(TutorialScript, ACommandThatDoesNotParseKeepsTheWait) {
  Write("One.\n1 #Esc\nTwo.\nnonsense\nThree.\n1 #Q\n");
  StartTutorialFrom("script");
  AdvanceTutorial(&player_);
  AdvanceTutorial(&player_);
  EXPECT_EQ(TutorialWait, WaitEsc);
  AdvanceTutorial(&player_);
  EXPECT_EQ(TutorialWait, WaitBlockSelect);
}

// The part of the long line that does not fit must be read past as well; otherwise the leftover
// letters would be taken for the command and the wait would not become WaitBlockSelect.
TEST_F(TutorialScript, AnOverlongTextIsCutAndDoesNotSpillIntoTheCommand) {
  Write(std::string(900, 'x') + "\n1 #Q\n");
  StartTutorialFrom("script");
  AdvanceTutorial(&player_);
  EXPECT_EQ(TutorialWait, WaitBlockSelect);
  for (int i = 0; i < TutorialLineCount(); ++i) EXPECT_LT(strlen(TutorialState.lines[i]), 40u);
}

TEST_F(TutorialScript, AScriptThatCannotBeOpenedEndsTheTutorial) {
  // Set beforehand so that the 0 expected below can only come from the failed start.
  Options.Tutorial = 1;
  StartTutorialFrom("no-such-script");
  EXPECT_EQ(Options.Tutorial, 0);
  EXPECT_EQ(TutorialState.file, nullptr);
  AdvanceTutorial(&player_);  // nothing to read: no crash, nothing changes
  EXPECT_EQ(TutorialWait, WaitNone);
  EXPECT_NE(ReadFile("errors.txt").find("no-such-script"), std::string::npos);
}

// The script is left at its second step when it is ended, so the restart must open the file anew
// and not go on from the old position.
TEST_F(TutorialScript, EndingAndStartingAgainBeginsAtTheFirstStep) {
  Write("First.\n1 #Space\nSecond.\n1 #Q\n");
  StartTutorialFrom("script");
  AdvanceTutorial(&player_);
  AdvanceTutorial(&player_);
  EXPECT_EQ(TutorialWait, WaitBlockSelect);
  EndTutorial();  // F1 during the tutorial
  EXPECT_EQ(Options.Tutorial, 0);
  StartTutorialFrom("script");  // F1 again
  AdvanceTutorial(&player_);
  EXPECT_EQ(Options.Tutorial, 1);
  EXPECT_EQ(TutorialWait, WaitSpace);
  EXPECT_STREQ(TutorialState.lines[0], " First.");
}

// The time FakeClock reports, in seconds. It is a global because PlatformClockSource is a plain
// function pointer, which cannot carry a test's own data.
double fakeNow = 0;
double FakeClock() { return fakeNow; }

TEST_F(TutorialScript, TheEndMarkerWritesTheOptionsFile) {
  // The options file is written below this directory, so the directory has to exist before the end
  // marker is read.
  std::filesystem::create_directories("config/text");
  Write("Last.\n1 #E\nGoodbye.\n0 #End\n");
  StartTutorialFrom("script");
  AdvanceTutorial(&player_);
  AdvanceTutorial(&player_);
  EXPECT_EQ(Options.Tutorial, 0);
  // The newlines on both sides make the search match a whole line, not the tail of another
  // option's name or a longer value.
  EXPECT_NE(ReadFile("config/text/options").find("\nTutorial 0\n"), std::string::npos)
      << "a finished tutorial would start again at the next start";
}

// Drawing at 100, while the tutorial still runs, must not start the farewell. The first draw after
// the end, at 200, does: the window is still shown 0.1 seconds before the time is up and is gone
// exactly when it is up.
TEST_F(TutorialScript, TheLastStepStaysOnScreenForTheFarewellFromItsFirstFrame) {
  double (*savedClock)() = PlatformClockSource;
  PlatformClockSource = FakeClock;
  GuiTexture* savedTextures = GuiTextures;
  GuiTextures = nullptr;  // no GL here: the window's timing alone, without drawing
  Write("Last.\n1 #E\nGoodbye.\n0 #End\n");
  StartTutorialFrom("script");
  AdvanceTutorial(&player_);
  fakeNow = 100;
  DrawTutorialWindow(TutorialAnchor());
  AdvanceTutorial(&player_);  // E: the step before the end marker, then the end
  EXPECT_EQ(Options.Tutorial, 0) << "the tutorial is over at once";
  EXPECT_EQ(TutorialState.file, nullptr);
  EXPECT_STREQ(TutorialState.lines[0], " Goodbye.");
  // A slow machine may take a while for its next frame: the time counts from that frame.
  fakeNow = 200;
  EXPECT_TRUE(TutorialWindowShown());
  DrawTutorialWindow(TutorialAnchor());
  fakeNow = 200 + TutorialFarewellSeconds - 0.1;
  DrawTutorialWindow(TutorialAnchor());
  EXPECT_TRUE(TutorialWindowShown()) << "the last step went before it could be read";
  fakeNow = 200 + TutorialFarewellSeconds;
  DrawTutorialWindow(TutorialAnchor());
  EXPECT_FALSE(TutorialWindowShown());
  // A new start begins without a farewell of its own.
  StartTutorialFrom("script");
  AdvanceTutorial(&player_);
  // Ended by a direct call and not by the end marker, so no last step is kept on screen.
  EndTutorial();
  EXPECT_FALSE(TutorialWindowShown());
  GuiTextures = savedTextures;
  PlatformClockSource = savedClock;
}

TEST_F(TutorialScript, AStepWaitingForAKeyWithoutHandlerStays) {
  SetDefaultOptions();
  // InstallControlHooks changes global hooks, so the table is copied by value and put back at the
  // end, together with the chat line source.
  const ControlHookTable savedHooks = ControlHooks;
  bool (*savedChat)(HudChatView*) = HudChatLineSource;
  InstallControlHooks();  // the key map advances the real tutorial, as in the game
  Write("Press 2 or 5.\n1 #2or5\nNext.\n1 #Space\n");
  StartTutorialFrom("script");
  AdvanceTutorial(&player_);
  EXPECT_EQ(TutorialWait, WaitKey2Or5);
  // The keys the step names, and the keys that advance the other steps.
  for (int key : {int{'2'}, int{'5'}, int{Options.Use}, int{Options.Stop}, int{Options.MoveForward}}) {
    HandleKey(key, PRESS);
    HandleKey(key, RELEASE);
  }
  EXPECT_EQ(TutorialWait, WaitKey2Or5);
  EXPECT_STREQ(TutorialState.lines[0], " Press 2 or 5.");
  EXPECT_EQ(Options.Tutorial, 1);
  ControlHooks = savedHooks;
  HudChatLineSource = savedChat;
}

}  // namespace
