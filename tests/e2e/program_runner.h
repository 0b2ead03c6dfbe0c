// Starts the real program in a directory, finds its window through the X server, sends it the
// window manager's close request and collects its exit status and output.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace testing {
class ScopedTrace;
}

// The game's own count of its progress, kept for the harness in a file of the run's directory
// (the harness names it in the game's environment): the frames it has shown, the movement
// steps the frame shown last was drawn with, and the movement steps run so far. All -1 until
// the game reports its first frame. Play tests wait on these, not on the clock: on a busy
// machine a second may pass without a frame or a step.
struct GameProgress {
  long long frames = -1;
  long long stepsShown = -1;
  long long steps = -1;
  // Where the eye of the frame shown last was, in its ship's grid, and the frames so far drawn
  // with the eye in solid material or with the near plane reaching solid material (as the game
  // tests them); -1 until the game reports them.
  double eyeX = 0, eyeY = 0, eyeZ = 0;
  long long framesFromInsideSolid = -1;
  long long framesCuttingIntoSolid = -1;
  // The looks the scene builder last built a scene with: its ship's scruffiness in thousandths;
  // -1 until the game reports a scene.
  long long looks = -1;
  // The yaw and the pitch the frame shown last was drawn with, in hundredths of a degree.
  long long yaw = 0, pitch = 0;
};

struct ProgramRun {
  int exitStatus = -1;      // the program's exit status; -1 when it was killed or never ran
  int endSignal = 0;        // the signal that ended it; 0 when it exited (or never ran)
  bool sawWindow = false;   // its window appeared on the display
  bool timedOut = false;    // it had to be killed
  // Seconds from the launch to the first drawn frame; -1 when none was seen.
  double firstFrameSeconds = -1;
  std::string output;       // standard output
  std::string errorOutput;  // standard error (where sanitizers report)
  // The window's contents when ProgramOptions asked for them: RGB bytes, rows top first.
  std::vector<unsigned char> screenshot;
  int screenshotWidth = 0;
  int screenshotHeight = 0;
  // For a screenshot: the game's progress read just before and just after the capture. The
  // picture shows a frame about as new as `progressBefore`'s last one, drawn with at least
  // its stepsShown and at most `progressAfter`'s stepsShown movement steps.
  GameProgress progressBefore;
  GameProgress progressAfter;
};

struct PlaySession;

struct ProgramOptions {
  std::vector<std::string> arguments;
  bool withDisplay = true;      // false: started with no DISPLAY, so no window can open
  // The X display the game and the harness use (an OwnXServer's name); empty: the test's own.
  std::string display;
  // >= 0: standard output is a pipe whose reader takes this many bytes and then closes it, as
  // `| head -c N` does; ProgramRun::output holds what it took. With 0 it has gone before the
  // game starts.
  long outputReaderBytes = -1;
  // The times below are play from the game's first drawn frame, counted in the game's own
  // frames and movement steps (PlayedFor in the harness): a game on a fast machine plays them
  // no shorter, and a starved game as long as it needs. The start has a limit of its own.
  double runSeconds = 2.0;        // how long the game plays before the close request
  double screenshotSeconds = -1;  // >= 0: capture the window after this much play
  // The guards against a hang: the game is killed when it has reported no progress (no frame
  // shown, no line logged) for this long, or when it has played this long with nothing more
  // to wait for, from its first frame and again from the end of `play`.
  double timeoutSeconds = 60.0;
  double startupSeconds = 120.0;  // the same before the first drawn frame
  // When set, the capture is repeated every half second until this accepts it (the frames
  // after the first may still lack some of the scene); the close request waits for it.
  std::function<bool(const ProgramRun&)> screenshotAccepted;
  // When set, run once the game has drawn its first frame, with synthetic input to the display;
  // the close request follows as soon as it returns.
  std::function<void(PlaySession&)> play;
};

// The running program as a play test drives it: XTest key, button and pointer events to the
// display, waits for log lines and drawn frames, and screenshots.
struct PlaySession {
  void* display = nullptr;  // the X display (Display*)
  unsigned long window = 0;
  std::string directory;
  long pid = -1;  // the game's process

  // Sends the game a signal, as a logout, a closed terminal or Ctrl-C would.
  void Signal(int signal) const;
  // Whether the game's process has ended (the harness collects its status afterwards).
  bool HasEnded() const;
  // Waits until the game's main thread waits without end in poll, as it does for a display
  // that stopped answering (its connection's reply or room to write never comes); false
  // after the timeout.
  bool WaitUntilMainThreadWaitsForGood(double timeoutSeconds) const;
  // The display goes away under the game, as another X client can make it: its window is
  // destroyed, or its connection to the X server is closed by the server.
  void DestroyWindow() const;
  void CloseGameConnection() const;

  // The waits below end false when their timeout runs out as a guard against a hang, never by
  // the clock alone: when the game has reported no progress (no frame shown, no line logged)
  // for the timeout, or has played the timeout's worth of frames or steps since the call.
  // Waits until `done` returns true, asking it every `pollSeconds`.
  bool WaitUntil(const std::function<bool()>& done, double timeoutSeconds, double pollSeconds = 0.05) const;
  // Waits until errors.txt holds the text.
  bool WaitForLog(const std::string& text, double timeoutSeconds) const;
  // Waits until the file (relative to the game's directory) holds the text: a file the game
  // writes after the log line that tells of it, or with no line at all.
  bool WaitForFileHolding(const std::string& relative, const std::string& text, double timeoutSeconds) const;
  // Waits until the pointer lies inside the window (the game recentres it every frame).
  bool WaitForPointerInWindow(double timeoutSeconds) const;
  // Captures the window until accepted returns true.
  bool WaitForPicture(const std::function<bool(const ProgramRun&)>& accepted, double timeoutSeconds,
                      ProgramRun* shot) const;
  // Captures the window until accepted returns true; false once the game has shown `frames`
  // more frames and run `steps` more movement steps than at the call without an accepted
  // picture (the game had its chance, however long it took), or when the timeout runs out.
  bool WaitForPictureWithin(const std::function<bool(const ProgramRun&)>& accepted, long long frames,
                            long long steps, double timeoutSeconds, ProgramRun* shot) const;
  ProgramRun Screenshot() const;
  // The game's progress as it last reported it.
  GameProgress Progress() const;
  // Waits until the game has shown `frames` more frames and run `steps` more movement steps
  // than at the call.
  bool WaitForProgress(long long frames, long long steps, double timeoutSeconds) const;
  // A key by its X keysym, a button by its X number (1 left, 2 middle, 3 right).
  void Key(unsigned long keysym, bool press) const;
  void Button(unsigned int button, bool press) const;
  void Click(unsigned int button) const;
  // Moves the pointer by (dx, dy) pixels, as a mouse would (the game turns the view by it).
  void MovePointer(int dx, int dy) const;
  // Holds a key or button until the game has run `steps` movement steps with it held: from
  // the second frame shown after the press, by when the game has read the press. False when
  // the game did not get that far before the timeout ran out (the key or button is let go anyway).
  bool HoldKeyForSteps(unsigned long keysym, long long steps, double timeoutSeconds) const;
  bool HoldButtonForSteps(unsigned int button, long long steps, double timeoutSeconds) const;
};

// A frame the game drew: the star field and the HUD, where the window is black before its
// first frame.
bool ShowsADrawnFrame(const ProgramRun& shot);

// Runs the program with `directory` as its working directory. A run that had to be killed
// fails the running test with the reason.
ProgramRun RunProgramIn(const std::string& directory, const ProgramOptions& options);
// Starts another run of the program in the directory of one that is running (called from its
// play) and waits for it to end; killed when it has used the timeout's worth of processor time,
// or used none for that long (it reports no other progress). Its output goes outside the
// directory, and it writes no progress, so the running game's files stay its own.
ProgramRun RunSecondProgramIn(const std::string& directory, double timeoutSeconds);

// An X server of the test's own, for a test that stops it (SIGSTOP) as a hung display or driver
// stops answering, which the test's shared display must never do. Xvfb on a free display number
// with the screen the tests use; it is let go on and ended when the object goes away. The
// harness's connection to it is closed by then (RunProgramIn closes it at the run's end).
class OwnXServer {
 public:
  OwnXServer();
  ~OwnXServer();
  OwnXServer(const OwnXServer&) = delete;
  OwnXServer& operator=(const OwnXServer&) = delete;
  // The display name (":3"), empty when the server did not start.
  const std::string& name() const { return name_; }
  void Stop() const;    // stops answering, as a hung display does
  void Resume() const;  // answers again

 private:
  long pid_ = -1;
  std::string name_;
};

// Writes a picture taken of the window as a PNG file; false when it could not be written.
bool WritePng(const ProgramRun& shot, const std::string& path);

// A fresh directory holding the game's data tree (config/ as built, without a run-time
// options file); removed when the object goes away. When the test failed while it existed,
// the last run's screenshot, errors.txt, standard output and error output and the harness's
// notes are first kept under the build folder's e2e-failures/, and every failure message of
// the test names that folder.
class GameDirectory {
 public:
  GameDirectory();
  ~GameDirectory();
  GameDirectory(const GameDirectory&) = delete;
  GameDirectory& operator=(const GameDirectory&) = delete;
  const std::string& path() const { return path_; }
  std::string File(const std::string& relative) const { return path_ + "/" + relative; }
  // Where a failed test keeps this directory's artefacts.
  const std::string& failureFolder() const { return failureFolder_; }

 private:
  std::string path_;
  std::string failureFolder_;
  int failuresBefore_ = 0;
  std::unique_ptr<testing::ScopedTrace> trace_;
};
