#include "e2e/program_runner.h"

// gtest before Xlib: Xlib's None macro clashes with gtest's names.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <png.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "game/tasks.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

double Seconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

long WindowPid(Display* display, Window window) {
  Atom pidAtom = XInternAtom(display, "_NET_WM_PID", True);
  if (pidAtom == None) return -1;
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  long pid = -1;
  if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format,
                         &count, &after, &data) == Success &&
      data && count == 1) {
    pid = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
  }
  if (data) XFree(data);
  return pid;
}

// The window titled "Tesselcraft" that belongs to pid, searched below window.
Window FindGameWindow(Display* display, Window window, pid_t pid) {
  char* name = nullptr;
  if (XFetchName(display, window, &name) && name) {
    bool match = strcmp(name, "Tesselcraft") == 0 && WindowPid(display, window) == pid;
    XFree(name);
    if (match) return window;
  }
  Window root, parent, *children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, window, &root, &parent, &children, &count)) return 0;
  Window found = 0;
  for (unsigned int i = 0; i < count && !found; ++i) found = FindGameWindow(display, children[i], pid);
  if (children) XFree(children);
  return found;
}

void SendCloseRequest(Display* display, Window window) {
  XEvent event;
  memset(&event, 0, sizeof event);
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  XFlush(display);
}

int IgnoreXErrors(Display*, XErrorEvent*) { return 0; }

// The harness's one connection to the display, kept for the whole test program: Xvfb resets
// itself when its last client leaves, and a game started after another one would find the
// display refusing connections while it does.
// A connection to a display (null: the test's own), tried for five seconds.
Display* OpenDisplayNamed(const char* name) {
  Display* display = nullptr;
  for (int attempt = 0; !display && attempt < 50; ++attempt) {
    display = XOpenDisplay(name);
    if (!display) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return display;
}

Display* SharedDisplay() {
  static Display* display = OpenDisplayNamed(nullptr);
  return display;
}

// The bit position of the lowest set bit of a colour mask.
int MaskShift(unsigned long mask) {
  int shift = 0;
  while (mask && !(mask & 1)) {
    mask >>= 1;
    ++shift;
  }
  return shift;
}

// The last picture taken of a game directory's window, for the report of a failed test.
struct LastPicture {
  std::string directory;
  ProgramRun shot;
};

LastPicture& LastPictureTaken() {
  static LastPicture last;
  return last;
}

// Copies the window's contents as RGB bytes into the run record. False, with the record
// unchanged, when the server gives no picture (a window not yet mapped, or gone).
bool CaptureWindow(Display* display, Window window, const std::string& directory, ProgramRun* run) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, window, &attributes)) return false;
  XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                            static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  if (!image) return false;
  const int shifts[3] = {MaskShift(image->red_mask), MaskShift(image->green_mask),
                         MaskShift(image->blue_mask)};
  const unsigned long masks[3] = {image->red_mask, image->green_mask, image->blue_mask};
  run->screenshotWidth = attributes.width;
  run->screenshotHeight = attributes.height;
  run->screenshot.resize(static_cast<size_t>(attributes.width) * attributes.height * 3);
  for (int y = 0; y < attributes.height; ++y) {
    for (int x = 0; x < attributes.width; ++x) {
      unsigned long pixel = XGetPixel(image, x, y);
      for (int c = 0; c < 3; ++c) {
        run->screenshot[(static_cast<size_t>(y) * attributes.width + x) * 3 + c] =
            static_cast<unsigned char>((pixel & masks[c]) >> shifts[c]);
      }
    }
  }
  XDestroyImage(image);
  LastPicture& last = LastPictureTaken();
  last.directory = directory;
  last.shot.screenshot = run->screenshot;
  last.shot.screenshotWidth = run->screenshotWidth;
  last.shot.screenshotHeight = run->screenshotHeight;
  return true;
}

// Where the game keeps its progress for the harness, in the run's directory.
const char* const ProgressFile = ".progress";

// The progress line as the game last wrote it; a line caught half rewritten, whose sum does
// not agree, is read again.
GameProgress ReadProgress(const std::string& directory) {
  GameProgress progress;
  for (int attempt = 0; attempt < 10; ++attempt) {
    const std::string line = ReadFile(directory + "/" + ProgressFile);
    if (line.empty()) break;
    unsigned long long frames, stepsShown, steps, sum, inside, cutting, viewSum;
    double x, y, z;
    long long looks, looksSum, yaw, pitch, turnSum;
    const int fields = sscanf(line.c_str(), "%llu %llu %llu %llu %lf %lf %lf %llu %llu %llu %lld %lld %lld %lld %lld",
                              &frames, &stepsShown, &steps, &sum, &x, &y, &z, &inside, &cutting, &viewSum, &looks,
                              &looksSum, &yaw, &pitch, &turnSum);
    if (fields >= 4 && frames + stepsShown + steps == sum && (fields < 10 || inside + cutting == viewSum) &&
        (fields < 12 || looks + static_cast<long long>(frames) == looksSum) &&
        (fields < 15 || yaw + pitch + static_cast<long long>(frames) == turnSum)) {
      progress.frames = static_cast<long long>(frames);
      progress.stepsShown = static_cast<long long>(stepsShown);
      progress.steps = static_cast<long long>(steps);
      if (fields >= 10) {
        progress.eyeX = x;
        progress.eyeY = y;
        progress.eyeZ = z;
        progress.framesFromInsideSolid = static_cast<long long>(inside);
        progress.framesCuttingIntoSolid = static_cast<long long>(cutting);
      }
      if (fields >= 12) progress.looks = looks;
      if (fields == 15) {
        progress.yaw = yaw;
        progress.pitch = pitch;
      }
      break;
    }
  }
  return progress;
}

std::string ProgressText(const GameProgress& progress) {
  return "frames " + std::to_string(progress.frames) + ", steps " + std::to_string(progress.steps);
}

std::string SecondsText(double seconds) {
  char text[32];
  snprintf(text, sizeof text, "%.1f s", seconds);
  return text;
}

// The length of the game's log, -1 before it has one: a line logged is progress too, also
// before the first frame and while the game shuts down.
long long LogBytes(const std::string& directory) {
  std::error_code error;
  const auto size = fs::file_size(fs::path(directory) / "errors.txt", error);
  return error ? -1 : static_cast<long long>(size);
}

// The movement steps and the frames that `seconds` of play take at most: the game runs a step
// at most every PeriodFast and shows a frame at most every PeriodRender, so a game that has run
// either many has played at least that long, on however fast a machine.
long long StepsIn(double seconds) { return static_cast<long long>(std::ceil(seconds / PeriodFast)); }
long long FramesIn(double seconds) { return static_cast<long long>(std::ceil(seconds / PeriodRender)); }

// Whether the game has played `seconds` since `from`, by its own count of frames or steps.
bool PlayedFor(const GameProgress& from, const GameProgress& now, double seconds) {
  if (now.frames < 0) return false;
  const long long frames = now.frames - std::max(0LL, from.frames);
  const long long steps = now.steps - std::max(0LL, from.steps);
  return steps >= StepsIn(seconds) || frames >= FramesIn(seconds);
}

// A wait's guard against a hang. It runs out when the game has reported nothing new (no frame
// shown, no line logged) for its seconds, counted from the last thing it reported: a game that
// a loaded machine slows but does not stop is waited for. It also runs out once the game has
// played its seconds since the guard began (PlayedFor): what was waited for had its chance, and
// a game that draws on without it does not hold the test forever. On a quiet machine either
// takes at least the seconds given; neither is a count of the clock alone.
class HangGuard {
 public:
  HangGuard(const std::string& directory, double seconds)
      : directory_(directory),
        seconds_(seconds),
        start_(ReadProgress(directory)),
        last_(start_),
        lastLog_(LogBytes(directory)),
        lastChange_(Seconds()) {}

  // False once the guard has run out.
  bool Holds() {
    const GameProgress now = ReadProgress(directory_);
    const long long log = LogBytes(directory_);
    const double at = Seconds();
    if (now.frames != last_.frames || now.steps != last_.steps || log != lastLog_) {
      last_ = now;
      lastLog_ = log;
      lastChange_ = at;
    }
    stalled_ = at - lastChange_ > seconds_;
    return !stalled_ && !PlayedFor(start_, last_, seconds_);
  }

  // Why the guard ran out.
  std::string Why() const {
    if (stalled_) return "reported no progress for " + SecondsText(seconds_);
    return "played " + SecondsText(seconds_) + " (" +
           std::to_string(last_.frames - std::max(0LL, start_.frames)) + " frames, " +
           std::to_string(last_.steps - std::max(0LL, start_.steps)) + " steps)";
  }

 private:
  std::string directory_;
  double seconds_;
  GameProgress start_;
  GameProgress last_;
  long long lastLog_;
  double lastChange_;
  bool stalled_ = false;
};

// A capture with the game's progress read on either side of it.
bool CaptureWithProgress(Display* display, Window window, const std::string& directory, ProgramRun* run) {
  run->progressBefore = ReadProgress(directory);
  const bool taken = CaptureWindow(display, window, directory, run);
  run->progressAfter = ReadProgress(directory);
  return taken;
}

// What the harness saw of a run, kept beside the game's own output for a failed test.
class RunNotes {
 public:
  RunNotes(const std::string& directory, double launch) : path_(directory + "/.harness"), launch_(launch) {
    Note("launched " + std::string(TESSELCRAFT_PROGRAM), launch);
  }
  // Each note carries the clock reading the harness acted on, not the time it is written: a
  // screenshot taken between the two would make the notes disagree with what was decided.
  void Note(const std::string& what, double at) const {
    if (FILE* file = fopen(path_.c_str(), "a")) {
      fprintf(file, "%7.2f s  %s\n", at - launch_, what.c_str());
      fclose(file);
    }
  }
  void Note(const std::string& what) const { Note(what, Seconds()); }

 private:
  std::string path_;
  double launch_;
};

// In the child before it becomes the game: the termination signals as a terminal leaves them,
// whatever the test program inherited (a background job starts with SIGINT ignored, and the
// game keeps a signal ignored that it was started ignoring).
void RestoreTerminationSignals() {
  for (int signal : {SIGTERM, SIGHUP, SIGINT}) ::signal(signal, SIG_DFL);
}

// Points the child's standard output and error at files.
void RedirectOutput(const std::string& outputPath, const std::string& errorPath) {
  int out = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (out >= 0) {
    dup2(out, 1);
    close(out);
  }
  int err = open(errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (err >= 0) {
    dup2(err, 2);
    close(err);
  }
}

// The processor time a process has used, user and system; 0 when it cannot be read.
double ProcessorSeconds(pid_t pid) {
  const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  const size_t name = stat.rfind(')');
  if (name == std::string::npos) return 0;
  // After the name: state (field 3) ... utime (14) and stime (15).
  unsigned long long user = 0, system = 0;
  if (sscanf(stat.c_str() + name + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &user, &system) != 2)
    return 0;
  return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Records how a collected child ended.
void NoteEnd(int status, ProgramRun* run) {
  if (WIFEXITED(status)) run->exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run->endSignal = WTERMSIG(status);
}

}  // namespace

bool ShowsADrawnFrame(const ProgramRun& shot) {
  int marked = 0;
  for (size_t i = 0; i + 2 < shot.screenshot.size(); i += 3) {
    marked += shot.screenshot[i] + shot.screenshot[i + 1] + shot.screenshot[i + 2] > 30;
    if (marked > 100) return true;
  }
  return false;
}

ProgramRun RunProgramIn(const std::string& directory, const ProgramOptions& options) {
  ProgramRun run;
  std::string outputPath = directory + "/.stdout";
  std::string errorPath = directory + "/.stderr";
  // An earlier run's progress in the same directory must not pass for this one's.
  std::error_code noProgress;
  fs::remove(fs::path(directory) / ProgressFile, noProgress);
  int shortReader[2] = {-1, -1};
  if (options.outputReaderBytes >= 0 && pipe(shortReader) != 0) ADD_FAILURE() << "no pipe for standard output";
  if (options.outputReaderBytes == 0 && shortReader[0] >= 0) {
    close(shortReader[0]);
    shortReader[0] = -1;
  }
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(directory.c_str()) != 0) _exit(127);
    RedirectOutput(outputPath, errorPath);
    if (shortReader[1] >= 0) {
      dup2(shortReader[1], 1);
      if (shortReader[0] >= 0) close(shortReader[0]);
      close(shortReader[1]);
    }
    RestoreTerminationSignals();
    if (!options.withDisplay) unsetenv("DISPLAY");
    if (options.withDisplay && !options.display.empty()) setenv("DISPLAY", options.display.c_str(), 1);
    setenv("TESSELCRAFT_PROGRESS_FILE", (directory + "/" + ProgressFile).c_str(), 1);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(TESSELCRAFT_PROGRAM));
    for (const std::string& a : options.arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(TESSELCRAFT_PROGRAM, argv.data());
    _exit(127);
  }
  // The reader takes its bytes and goes, closing the pipe under the game.
  std::string readerTook;
  std::thread reader;
  if (shortReader[1] >= 0) close(shortReader[1]);
  if (shortReader[0] >= 0) {
    reader = std::thread([&readerTook, fd = shortReader[0], want = static_cast<size_t>(options.outputReaderBytes)] {
      char buffer[256];
      while (readerTook.size() < want) {
        const ssize_t got = read(fd, buffer, std::min(sizeof buffer, want - readerTook.size()));
        if (got <= 0) break;
        readerTook.append(buffer, static_cast<size_t>(got));
      }
      close(fd);
    });
  }
  if (pid < 0) {
    if (reader.joinable()) reader.join();
    return run;
  }

  XSetErrorHandler(IgnoreXErrors);
  Display* const ownDisplay =
      options.withDisplay && !options.display.empty() ? OpenDisplayNamed(options.display.c_str()) : nullptr;
  Display* display = !options.withDisplay ? nullptr : options.display.empty() ? SharedDisplay() : ownDisplay;
  const double launch = Seconds();
  const RunNotes notes(directory, launch);
  if (options.withDisplay && !display) {
    notes.Note("could not open the display");
    ADD_FAILURE() << "The harness could not open the display " << XDisplayName(nullptr);
  }
  double firstFrame = -1;  // when the first drawn frame was seen
  double lookAt = 0;       // next look for the first frame
  // The start's guard until the first drawn frame; then the run's, from the first frame and
  // again from the end of the play.
  HangGuard guard(directory, options.startupSeconds);
  const char* guardFrom = "";
  GameProgress playFrom;     // the progress at the first drawn frame
  bool closeDue = false;     // the close request is due (once the game has played runSeconds)
  double askAgainAt = -1;    // when an unheard close request goes again
  bool shotDue = options.screenshotSeconds >= 0;  // a screenshot is still to be accepted
  double shotAt = -1;        // the next capture, once the game has played screenshotSeconds
  int refusedShots = 0;
  bool played = false;
  int status = 0;
  bool exited = false;
  while (!exited) {
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      exited = true;
      break;
    }
    double now = Seconds();
    if (!guard.Holds()) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      run.timedOut = true;
      const std::string why =
          firstFrame < 0 ? "drew no frame, and " + guard.Why() + " after its launch"
                         : guard.Why() + " after its " + guardFrom +
                               (shotDue ? ", with no accepted screenshot (" + std::to_string(refusedShots) +
                                              " refused)"
                                        : "");
      notes.Note("killed: the game " + why + " (" + ProgressText(ReadProgress(directory)) + ")", now);
      ADD_FAILURE() << "The game in " << directory << " was killed: it " << why;
      break;
    }
    if (display) {
      Window window = FindGameWindow(display, DefaultRootWindow(display), pid);
      if (window) {
        if (!run.sawWindow) notes.Note("window appeared", now);
        run.sawWindow = true;
        // Xvfb runs no window manager: give the new window the keyboard focus as one would,
        // so that the game does not take itself for a window in the background.
        Window focused = 0;
        int revert = 0;
        XGetInputFocus(display, &focused, &revert);
        if (focused != window) {
          XSetInputFocus(display, window, RevertToParent, CurrentTime);
          XFlush(display);
        }
        if (firstFrame < 0 && now >= lookAt) {
          ProgramRun look;
          if (CaptureWindow(display, window, directory, &look) && ShowsADrawnFrame(look)) {
            firstFrame = now;
            run.firstFrameSeconds = now - launch;
            playFrom = ReadProgress(directory);
            guard = HangGuard(directory, options.timeoutSeconds);
            guardFrom = "first frame";
            notes.Note("first drawn frame", now);
          }
          lookAt = now + 0.2;
        }
        if (firstFrame >= 0 && options.play && !played) {
          played = true;
          PlaySession session;
          session.display = display;
          session.window = window;
          session.directory = directory;
          session.pid = pid;
          notes.Note("play starts");
          options.play(session);
          notes.Note("play ends");
          guard = HangGuard(directory, options.timeoutSeconds);
          guardFrom = "play";
          closeDue = true;
          now = Seconds();
        }
        // The times before the screenshot and the close request are play, counted in the
        // game's own frames and steps: a starved game plays them however long they take.
        const GameProgress progress = firstFrame >= 0 ? ReadProgress(directory) : GameProgress{};
        if (firstFrame >= 0 && !closeDue && !options.play) closeDue = PlayedFor(playFrom, progress, options.runSeconds);
        if (firstFrame >= 0 && shotDue && shotAt < 0 && PlayedFor(playFrom, progress, options.screenshotSeconds)) {
          shotAt = now;
        }
        if (shotDue && shotAt >= 0 && now >= shotAt) {
          ProgramRun shot;
          const bool taken = CaptureWithProgress(display, window, directory, &shot);
          const bool accepted = taken && (!options.screenshotAccepted || options.screenshotAccepted(shot));
          if (taken) {
            run.screenshot = std::move(shot.screenshot);
            run.screenshotWidth = shot.screenshotWidth;
            run.screenshotHeight = shot.screenshotHeight;
            run.progressBefore = shot.progressBefore;
            run.progressAfter = shot.progressAfter;
          }
          if (accepted) {
            notes.Note("screenshot accepted after " + std::to_string(refusedShots) + " refused", now);
          } else {
            refusedShots += taken;
          }
          shotDue = !accepted;
          shotAt = now + 0.5;
        }
        if (closeDue && !shotDue && now >= askAgainAt) {
          SendCloseRequest(display, window);
          notes.Note("close request (" + ProgressText(ReadProgress(directory)) + ")", now);
          askAgainAt = now + 5.0;  // ask again if the first request went unheard
        }
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (ownDisplay) XCloseDisplay(ownDisplay);
  if (exited) NoteEnd(status, &run);
  if (exited) {
    notes.Note(WIFEXITED(status) ? "exited with status " + std::to_string(WEXITSTATUS(status))
                                 : "ended by signal " + std::to_string(WTERMSIG(status)));
  }
  run.output = ReadFile(outputPath);
  if (reader.joinable()) reader.join();
  if (options.outputReaderBytes >= 0) run.output = readerTook;
  run.errorOutput = ReadFile(errorPath);
  return run;
}

ProgramRun RunSecondProgramIn(const std::string& directory, double timeoutSeconds) {
  ProgramRun run;
  char pattern[] = "/tmp/tesselcraft-second-XXXXXX";
  const char* made = mkdtemp(pattern);
  if (!made) return run;
  const std::string outputPath = std::string(made) + "/stdout", errorPath = std::string(made) + "/stderr";
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(directory.c_str()) != 0) _exit(127);
    RedirectOutput(outputPath, errorPath);
    RestoreTerminationSignals();
    unsetenv("TESSELCRAFT_PROGRESS_FILE");
    execl(TESSELCRAFT_PROGRAM, TESSELCRAFT_PROGRAM, static_cast<char*>(nullptr));
    _exit(127);
  }
  if (pid > 0) {
    // The second run logs nothing while it runs: its progress is the processor time it gets.
    int status = 0;
    pid_t done = 0;
    double used = 0, usedLast = 0, lastUse = Seconds();
    while ((done = waitpid(pid, &status, WNOHANG)) == 0) {
      used = ProcessorSeconds(pid);
      if (used != usedLast) {
        usedLast = used;
        lastUse = Seconds();
      }
      if (used >= timeoutSeconds || Seconds() - lastUse > timeoutSeconds) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (done == 0) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      run.timedOut = true;
    } else {
      NoteEnd(status, &run);
    }
  }
  run.output = ReadFile(outputPath);
  run.errorOutput = ReadFile(errorPath);
  std::error_code error;
  fs::remove_all(made, error);
  return run;
}

OwnXServer::OwnXServer() {
  int ready[2];
  if (pipe(ready) != 0) return;
  const pid_t pid = fork();
  if (pid == 0) {
    close(ready[0]);
    const int quiet = open("/dev/null", O_WRONLY);
    if (quiet >= 0) {
      dup2(quiet, 1);
      dup2(quiet, 2);
    }
    const std::string fd = std::to_string(ready[1]);
    // Without shared memory every frame's picture goes through the connection, as to a remote
    // display: a stopped server holds the game at its next frame.
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
           "-extension", "MIT-SHM", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(ready[1]);
  if (pid < 0) {
    close(ready[0]);
    return;
  }
  pid_ = pid;
  // The server writes its display number once it takes connections; an end of the pipe
  // without one means it did not start.
  std::string number;
  char c;
  while (read(ready[0], &c, 1) == 1 && c != '\n') number += c;
  close(ready[0]);
  if (!number.empty()) name_ = ":" + number;
}

OwnXServer::~OwnXServer() {
  if (pid_ <= 0) return;
  kill(static_cast<pid_t>(pid_), SIGCONT);
  kill(static_cast<pid_t>(pid_), SIGTERM);
  int status = 0;
  waitpid(static_cast<pid_t>(pid_), &status, 0);
}

void OwnXServer::Stop() const {
  if (pid_ > 0) kill(static_cast<pid_t>(pid_), SIGSTOP);
}

void OwnXServer::Resume() const {
  if (pid_ > 0) kill(static_cast<pid_t>(pid_), SIGCONT);
}

bool WritePng(const ProgramRun& shot, const std::string& path) {
  if (shot.screenshot.empty()) return false;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(shot.screenshotWidth);
  image.height = static_cast<png_uint_32>(shot.screenshotHeight);
  image.format = PNG_FORMAT_RGB;
  return png_image_write_to_file(&image, path.c_str(), 0, shot.screenshot.data(), 0, nullptr) != 0;
}

namespace {

// The failed parts of the running test so far.
int FailuresSoFar() {
  const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
  if (!test) return 0;
  const testing::TestResult* result = test->result();
  int failed = 0;
  for (int i = 0; i < result->total_part_count(); ++i) failed += result->GetTestPartResult(i).failed();
  return failed;
}

// build/e2e-failures/<suite>.<test>, with .2, .3 … for the test's further game directories.
std::string FailureFolderForNextDirectory() {
  static std::string lastTest;
  static int directoriesInTest = 0;
  const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
  std::string name = test ? std::string(test->test_suite_name()) + "." + test->name() : "outside-a-test";
  for (char& c : name) {
    if (c == '/') c = '_';  // parameterised tests
  }
  if (name != lastTest) {
    lastTest = name;
    directoriesInTest = 0;
  }
  ++directoriesInTest;
  if (directoriesInTest > 1) name += "." + std::to_string(directoriesInTest);
  return (fs::path(TESSELCRAFT_PROGRAM).parent_path() / "e2e-failures" / name).string();
}

// The artefacts a failed test keeps: the game's own files and the harness's under their names.
struct KeptFile {
  const char* inGame;
  const char* kept;
};
const KeptFile KeptFiles[] = {
    {"errors.txt", "errors.txt"},
    {".stdout", "stdout.txt"},
    {".stderr", "stderr.txt"},
    {".harness", "harness.txt"},
    {".progress", "progress.txt"},
};
const char* const KeptScreenshot = "screenshot.png";

}  // namespace

GameDirectory::GameDirectory() {
  char pattern[] = "/tmp/tesselcraft-e2e-XXXXXX";
  char* made = mkdtemp(pattern);
  path_ = made ? made : "/tmp/tesselcraft-e2e";
  fs::path source = fs::path(SourceDir()) / "config";
  fs::copy(source, fs::path(path_) / "config", fs::copy_options::recursive);
  std::error_code error;
  fs::remove(fs::path(path_) / "config/text/options", error);
  // A folder left by an earlier failure of the same test would tell of a run that is gone.
  failureFolder_ = FailureFolderForNextDirectory();
  fs::remove_all(failureFolder_, error);
  failuresBefore_ = FailuresSoFar();
  if (LastPictureTaken().directory == path_) LastPictureTaken() = LastPicture{};
  const std::string kept = "a failed run keeps its " + std::string(KeptScreenshot) +
                           ", errors.txt, stdout.txt, stderr.txt and harness.txt in " + failureFolder_ + "/";
  trace_ = std::make_unique<testing::ScopedTrace>(__FILE__, __LINE__, kept);
}

GameDirectory::~GameDirectory() {
  trace_.reset();
  std::error_code error;
  if (FailuresSoFar() > failuresBefore_) {
    fs::create_directories(failureFolder_, error);
    std::string kept;
    for (const KeptFile& file : KeptFiles) {
      const fs::path to = fs::path(failureFolder_) / file.kept;
      if (fs::copy_file(fs::path(path_) / file.inGame, to, fs::copy_options::overwrite_existing, error)) {
        kept += "\n  " + to.string();
      }
    }
    const LastPicture& last = LastPictureTaken();
    const std::string picture = (fs::path(failureFolder_) / KeptScreenshot).string();
    if (last.directory == path_ && WritePng(last.shot, picture)) kept += "\n  " + picture;
    printf("The failed run's artefacts:%s\n", kept.empty() ? " none were made" : kept.c_str());
    fflush(stdout);
  }
  fs::remove_all(path_, error);
}

namespace {

Display* DisplayOf(const PlaySession& session) { return static_cast<Display*>(session.display); }

void Pause(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

}  // namespace

bool PlaySession::WaitUntil(const std::function<bool()>& done, double timeoutSeconds, double pollSeconds) const {
  HangGuard guard(directory, timeoutSeconds);
  while (guard.Holds()) {
    if (done()) return true;
    Pause(pollSeconds);
  }
  return done();
}

bool PlaySession::WaitForLog(const std::string& text, double timeoutSeconds) const {
  return WaitUntil([&] { return ReadFile(directory + "/errors.txt").find(text) != std::string::npos; },
                   timeoutSeconds);
}

bool PlaySession::WaitForFileHolding(const std::string& relative, const std::string& text,
                                     double timeoutSeconds) const {
  return WaitUntil([&] { return ReadFile(directory + "/" + relative).find(text) != std::string::npos; },
                   timeoutSeconds);
}

bool PlaySession::WaitForPointerInWindow(double timeoutSeconds) const {
  Display* d = DisplayOf(*this);
  return WaitUntil(
      [&] {
        Window root, child;
        int rootX, rootY, x, y;
        unsigned int mask;
        XWindowAttributes attributes;
        return XQueryPointer(d, window, &root, &child, &rootX, &rootY, &x, &y, &mask) &&
               XGetWindowAttributes(d, window, &attributes) && x > 0 && y > 0 && x < attributes.width &&
               y < attributes.height;
      },
      timeoutSeconds);
}

ProgramRun PlaySession::Screenshot() const {
  ProgramRun shot;
  CaptureWithProgress(DisplayOf(*this), window, directory, &shot);
  return shot;
}

GameProgress PlaySession::Progress() const { return ReadProgress(directory); }

namespace {

// Whether the game has got `frames` frames and `steps` steps past `from`.
bool ProgressedBy(const GameProgress& from, const GameProgress& now, long long frames, long long steps) {
  if (now.frames < 0) return false;
  const long long fromFrames = from.frames < 0 ? 0 : from.frames;
  const long long fromSteps = from.steps < 0 ? 0 : from.steps;
  return now.frames - fromFrames >= frames && now.steps - fromSteps >= steps;
}

}  // namespace

bool PlaySession::WaitForProgress(long long frames, long long steps, double timeoutSeconds) const {
  const GameProgress from = Progress();
  return WaitUntil([&] { return ProgressedBy(from, Progress(), frames, steps); }, timeoutSeconds, 0.02);
}

bool PlaySession::WaitForPictureWithin(const std::function<bool(const ProgramRun&)>& accepted, long long frames,
                                       long long steps, double timeoutSeconds, ProgramRun* shot) const {
  const GameProgress from = Progress();
  bool hadItsChance = false;
  const bool shown = WaitUntil(
      [&] {
        *shot = Screenshot();
        if (!shot->screenshot.empty() && accepted(*shot)) return true;
        // The picture was taken after the game had gone this far: it had its chance.
        hadItsChance = ProgressedBy(from, shot->progressBefore, frames, steps);
        return hadItsChance;
      },
      timeoutSeconds);
  return shown && !hadItsChance;
}

bool PlaySession::WaitForPicture(const std::function<bool(const ProgramRun&)>& accepted, double timeoutSeconds,
                                 ProgramRun* shot) const {
  return WaitUntil(
      [&] {
        *shot = Screenshot();
        return !shot->screenshot.empty() && accepted(*shot);
      },
      timeoutSeconds, 0.2);
}

void PlaySession::Signal(int signal) const { kill(static_cast<pid_t>(pid), signal); }

bool PlaySession::HasEnded() const {
  // Until the harness collects it, an ended game stays a zombie: state Z in its stat line,
  // after the parenthesised name.
  const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  const size_t name = stat.rfind(')');
  return name == std::string::npos || name + 2 >= stat.size() || stat[name + 2] == 'Z' || stat[name + 2] == 'X';
}

bool PlaySession::WaitUntilMainThreadWaitsForGood(double timeoutSeconds) const {
  // The main thread's system call: its number, then its arguments in hexadecimal. poll (7) with
  // a timeout of -1, or ppoll (271) with no timeout, waits until a descriptor is ready.
  const std::string path = "/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/syscall";
  const double until = Seconds() + timeoutSeconds;
  while (Seconds() < until) {
    long number = -1;
    unsigned long long args[4] = {};
    const std::string line = ReadFile(path);
    if (sscanf(line.c_str(), "%ld %llx %llx %llx %llx", &number, &args[0], &args[1], &args[2], &args[3]) == 5) {
      if (number == 7 && static_cast<int>(args[2]) == -1) return true;
      if (number == 271 && args[2] == 0) return true;
    }
    Pause(0.02);
  }
  return false;
}

void PlaySession::DestroyWindow() const {
  Display* d = DisplayOf(*this);
  XDestroyWindow(d, window);
  XSync(d, False);
}

void PlaySession::CloseGameConnection() const {
  Display* d = DisplayOf(*this);
  XKillClient(d, window);
  XSync(d, False);
}

void PlaySession::Key(unsigned long keysym, bool press) const {
  Display* d = DisplayOf(*this);
  XTestFakeKeyEvent(d, XKeysymToKeycode(d, keysym), press ? True : False, CurrentTime);
  XFlush(d);
}

void PlaySession::Button(unsigned int button, bool press) const {
  Display* d = DisplayOf(*this);
  XTestFakeButtonEvent(d, button, press ? True : False, CurrentTime);
  XFlush(d);
}

void PlaySession::MovePointer(int dx, int dy) const {
  Display* d = DisplayOf(*this);
  XTestFakeRelativeMotionEvent(d, dx, dy, CurrentTime);
  XFlush(d);
}

// The press and its release go out together, so that the game reads both in one event poll.
// On a starved machine a frame can take longer than the held-button repeat's delay (0.2 s):
// a release read one frame after its press would make the click a held button that places
// a second block.
void PlaySession::Click(unsigned int button) const {
  Display* d = DisplayOf(*this);
  XTestFakeButtonEvent(d, button, True, CurrentTime);
  XTestFakeButtonEvent(d, button, False, CurrentTime);
  XFlush(d);
}

namespace {

// Held input counts from the second frame shown after the press: the swap before that frame
// delivered the press to the game.
bool HeldForSteps(const PlaySession& session, long long steps, double timeoutSeconds) {
  if (!session.WaitForProgress(2, 0, timeoutSeconds)) return false;
  return session.WaitForProgress(0, steps, timeoutSeconds);
}

}  // namespace

bool PlaySession::HoldKeyForSteps(unsigned long keysym, long long steps, double timeoutSeconds) const {
  Key(keysym, true);
  const bool held = HeldForSteps(*this, steps, timeoutSeconds);
  Key(keysym, false);
  return held;
}

bool PlaySession::HoldButtonForSteps(unsigned int button, long long steps, double timeoutSeconds) const {
  Button(button, true);
  const bool held = HeldForSteps(*this, steps, timeoutSeconds);
  Button(button, false);
  return held;
}
