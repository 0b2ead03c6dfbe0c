// The game's progress for the play tests, which must wait on frames drawn and movement steps
// run rather than on the clock: on a busy machine a second may pass without either. Only when
// the environment names a file in TESSELCRAFT_PROGRESS_FILE does the game keep one line in it,
// rewritten after every buffer swap: the frames shown so far, the movement steps the frame
// just shown was drawn with, the movement steps run so far, and the sum of the three (a reader
// that catches the line half rewritten sees the sum disagree and reads again); then the eye's
// position in its ship's grid when that frame was drawn, the frames so far whose eye lay in
// solid material, those drawn with solid material in the part of the view their projection cuts
// away in front of the eye, and the sum of those two; then the looks the last scene was built
// with (its ship's scruffiness in thousandths, -1 before the first scene) and the sum of those
// and the frames shown; then the yaw and the pitch that frame was drawn with, in hundredths of
// a degree, and the sum of those two and the frames shown. A player never sets the variable,
// and then nothing is counted to a file.
#pragma once

// Opens the file named by the environment, if any. Before the scheduler starts.
void StartProgressReport();
// Closes it. After every loop has ended.
void StopProgressReport();
// Whether the game keeps the report: only then are frames judged for it.
bool ProgressReportOn();
// One movement step has run (any thread; the caller holds MovementMutex).
void NoteMovementStep();
// The frame about to be drawn takes the player as the steps so far left it (main thread,
// before the player is copied for the draw).
void NoteFrameDrawn();
// What the frame just drawn shows from: the eye's position in its ship's grid, the view's yaw
// and pitch in degrees, whether the eye lies in solid material and whether the part of the
// view its projection cuts away in front of the eye holds solid material (main thread, after
// NoteFrameDrawn, before the swap). The report counts both kinds of frames since the start: a
// play test reads from them that no frame looked from inside the hull or cut into it. From
// the view's angles a play test turns the view square to the grid.
void NoteFrameView(float relX, float relY, float relZ, float yaw, float pitch, bool eyeInSolid,
                   bool nearPlaneInSolid);
// The scene builder built a scene of a ship with this scruffiness (its thread, holding the
// world's lock that F7 and F8 change the looks under): a play test reads from it that those
// keys changed what the meshes are built with.
void NoteSceneLooks(float scruffiness);
// The buffers were swapped: the frame drawn last is on the screen (main thread).
void NoteFrameShown();
