// The alternative arrangement of the game's work: a main loop with its own clock and two
// threads (scene parsing, and network plus movement), with the heat decay and the once-a-second
// statistics table. No start-up path runs it; it is the one arrangement that services the network.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>

#include "ship/player_record.h"

extern double CurrentTime;            // the main loop's clock, set at its start and every pass
extern std::atomic<int32_t> PrsAmt;   // adapted once a second by the network thread; printed only

// What the table prints; the three loops publish their figures here once a second.
struct AlternativeStatistics {
  int32_t loops;            // main loop passes of the last second
  int32_t seconds;          // whole seconds since the loop started
  double mainSecond;        // length of the main loop's last statistics second
  double renderTime;        // seconds spent drawing in that second
  int32_t frames;
  double uploadTime;        // seconds spent uploading
  int32_t uploads;
  double networkSecond;     // length of the network thread's last statistics second
  double parseTime;         // seconds spent building scenes
  int32_t parseRuns;
  float heatFigure;         // always 0
  int32_t prsAmt;
  int32_t voxelsShown;      // instances in the render list (front on screen, back in the file)
  int32_t maxVoxels;
  int32_t freeVoxels;       // debris particles
  int32_t shipIndex;
  float relX, relY, relZ;
  float speed;              // blocks per step
  float acceleration;       // in G
  int32_t vx, vy, vz;
  int64_t playerX, playerY, playerZ;
  int64_t shipX, shipY, shipZ;
};

// --- Pure rules ---------------------------------------------------------------------------
// The once-a-second adaptation: with 26 steps or fewer PrsAmt falls while above 0; with 30 or
// more it rises while at most 3; any count above 0 sets the movement factor to 30 / count.
void AdaptStepScaling(int32_t stepCount, int32_t* prsAmt, float* factor);
// The heat a decay step leaves: d = trunc(200 / (low 7 bits of decay) + 0.6) in single
// precision, a heat below d becomes 0. With no decay bits the quotient has no bound, so the
// heat becomes 0 too (instead of dividing by zero).
uint8_t DecayedHeat(uint8_t heat, uint8_t decay);
// One 0.01-second decay step of the player: only while the countdown's low 7 bits are not 0;
// they count down (bit 7 kept) and the heat decays.
void StepPlayerHeat(Player* player);
// The statistics table: for standard output, or for errors.txt (its heading and time lines).
std::string FormatStatisticsTable(const AlternativeStatistics& stats, bool forLogFile);
// The two location lines that follow the table on standard output, and an empty line.
std::string FormatSolarLocations(const AlternativeStatistics& stats);

// --- The loops ----------------------------------------------------------------------------
// Starts the two threads, runs the main loop until QuitFlag, joins the parse thread, then the
// network thread, and returns the join result.
int RunAlternativeMainLoop();
int RunAlternativeParseThread(void* unused);
int RunAlternativeNetworkThread(void* unused);
