// Component pictures: one .3mp file per graphic name of config/text/components, each drawn
// from a few solid shapes so that the component looks like what it is.
//
// Picture coordinates are (i, j, k), slot i * 256 + j * 16 + k. The j axis points along the
// block's facing, so fittings stand on j = 0 and reach up in j. Box pieces are placed facing
// -z with spin 0 and are drawn in their world axes (see PaintWorld).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "assetgen.h"

namespace {

// The bytes stand in the order WritePicture stores them. The last one, kind, decides how the rest
// are read: 0 is empty, 1 to 249 is the alpha of a see-through colour, 254 takes the material's
// colour with the shade kept in red, and 255 is an opaque colour of its own.
struct Voxel {
  uint8_t blue, green, red, kind;
};
constexpr Voxel Empty{0, 0, 0, 0};

uint8_t Clamp(int value, int low, int high) {
  // Clamping comes before the cast, since a bare cast to a byte would wrap: 260 would turn into 4,
  // a nearly black shade.
  return static_cast<uint8_t>(value < low ? low : value > high ? high : value);
}
// A sub-voxel in the block's material colour; the shade darkens it (255 full colour).
Voxel Mat(int shade) { return {0, 0, Clamp(shade, 1, 255), 254}; }
// A sub-voxel of its own opaque colour.
Voxel Rgb(int r, int g, int b) { return {Clamp(b, 0, 255), Clamp(g, 0, 255), Clamp(r, 0, 255), 255}; }
// A see-through sub-voxel of its own colour; alpha 1 to 249.
Voxel Clear(int r, int g, int b, int alpha) {
  // The floor of 1 keeps a faint colour from turning into an empty sub-voxel, and the ceiling of
  // 249 keeps it apart from the kinds 254 and 255.
  return {Clamp(b, 0, 255), Clamp(g, 0, 255), Clamp(r, 0, 255), Clamp(alpha, 1, 249)};
}

// One block of 16 x 16 x 16 sub-voxels, 16 KB in all. A zeroed picture is an empty one, because
// Empty is all zeros; many painters write only their solid parts and rely on starting from that.
struct Picture {
  Voxel v[16][16][16];  // [i][j][k]
};

bool Inside(int i, int j, int k) { return i >= 0 && i < 16 && j >= 0 && j < 16 && k >= 0 && k < 16; }
// Writes outside the block are dropped without a word, so a shape may reach over the border and is
// simply cut off there.
void Put(Picture& p, int i, int j, int k, Voxel voxel) {
  if (Inside(i, j, k)) p.v[i][j][k] = voxel;
}
// Fills the inclusive box.
void Box(Picture& p, int i0, int i1, int j0, int j1, int k0, int k1, Voxel voxel) {
  // Both ends count, so 6 to 9 is four sub-voxels thick. A range whose end lies below its start
  // draws nothing. Whatever was there before is overwritten, which makes the order of the calls
  // matter.
  for (int i = i0; i <= i1; ++i)
    for (int j = j0; j <= j1; ++j)
      for (int k = k0; k <= k1; ++k) Put(p, i, j, k, voxel);
}
// Hands f the coordinates and a reference to the sub-voxel, so a painter can change it in place. A
// second pass sees what the first one left, and a sub-voxel that f doesn't assign keeps its value.
template <class F>
void Each(Picture& p, F f) {
  for (int i = 0; i < 16; ++i)
    for (int j = 0; j < 16; ++j)
      for (int k = 0; k < 16; ++k) f(i, j, k, p.v[i][j][k]);
}

// Turns a position and a seed into a repeatable number with no stored state, so each run draws the
// same picture whatever order the sub-voxels are visited in. The arithmetic is unsigned because it
// is meant to wrap.
uint32_t Hash(int i, int j, int k, int seed) {
  uint32_t h = static_cast<uint32_t>(i) * 73856093u ^ static_cast<uint32_t>(j) * 19349663u ^
               static_cast<uint32_t>(k) * 83492791u ^ static_cast<uint32_t>(seed) * 2654435761u;
  // The shifts carry high bits down into the low ones; callers take small remainders such as % 3,
  // which would otherwise show a regular pattern.
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  h ^= h >> 15;
  return h;
}
// A value in -spread..spread that varies from sub-voxel to sub-voxel.
int Jitter(int i, int j, int k, int seed, int spread) {
  // A spread of 8 gives a remainder of 0 to 16 and so a result of -8 to 8. The cast to int has to
  // come before the subtraction, or the negative half would wrap to huge unsigned values.
  return static_cast<int>(Hash(i, j, k, seed) % static_cast<uint32_t>(2 * spread + 1)) - spread;
}
// A smooth value in 0..1 over the cell, for blobs and veins.
float Smooth(float x, float y, float z, int seed) {
  // The seed only shifts the waves, so each seed gives another part of a similar pattern. Two
  // terms of at most 0.25 around 0.5 keep the result within 0 to 1. One wave along x is about 11
  // sub-voxels long; callers multiply the coordinates by more than 1 for finer veins and by less
  // for broader patches.
  float s = static_cast<float>(seed) * 1.7f;
  return 0.5f + 0.25f * std::sin(x * 0.55f + s) * std::cos(y * 0.47f + s * 0.5f) +
         0.25f * std::sin(z * 0.61f + y * 0.3f + s * 1.3f);
}
// Distance from the sub-voxel centre to a point, in sub-voxels.
float Distance(int i, int j, int k, float ci, float cj, float ck) {
  // Sub-voxels count from 0 to 15, so the middle of the block is 7.5 and falls between two of
  // them.
  float di = i - ci, dj = j - cj, dk = k - ck;
  return std::sqrt(di * di + dj * dj + dk * dk);
}
// Distance from the j axis through (ci, ck).
float AxisDistanceJ(int i, int k, float ci = 7.5f, float ck = 7.5f) {
  // With the default centre the four middle columns lie 0.71 away and the next ones 1.58, so a
  // radius of 1.2 gives a rod of 2 x 2.
  float di = i - ci, dk = k - ck;
  return std::sqrt(di * di + dk * dk);
}
bool OnSurface(int i, int j, int k) { return i == 0 || i == 15 || j == 0 || j == 15 || k == 0 || k == 15; }
// Tells where a sub-voxel lies: 0 inside, 1 within a face, 2 on an edge, 3 at a corner. Painters
// test for exactly 1 to decorate the faces and leave the cube's edges alone.
int EdgeCount(int i, int j, int k) {
  return (i == 0 || i == 15) + (j == 0 || j == 15) + (k == 0 || k == 15);
}

// ---- cubes -------------------------------------------------------------------------------

void FullCube(Picture& p, int seed) {
  // Every sub-voxel is assigned, so this has to come before any detail. Edges get a flat 200, the
  // rest a grain of 228 to 244; the inside is filled as well as the surface.
  Each(p, [&](int i, int j, int k, Voxel& v) {
    int shade = EdgeCount(i, j, k) >= 2 ? 200 : 236 + Jitter(i, j, k, seed, 8);
    v = Mat(shade);
  });
}

// The unnamed int is the variant. Painters share one signature so that the table of drawings can
// hold them all, even those with a single look.
void PaintCubePlain(Picture& p, int) { FullCube(p, 1); }

void PaintCubeBevel(Picture& p, int) {
  FullCube(p, 2);
  Each(p, [&](int i, int j, int k, Voxel& v) {
    // Each value is the distance to the nearer of two opposite faces, which lets one test serve
    // all twelve edges.
    int ei = std::min(i, 15 - i), ej = std::min(j, 15 - j), ek = std::min(k, 15 - k);
    // A sum below 2 cuts away the edge row and its two neighbours, (0,0), (0,1) and (1,0). A sum
    // of exactly 2 is the new slanted surface and is shaded darker. The cut has to be tested
    // first, because those sub-voxels would pass the second test too.
    if (ei + ej < 2 || ej + ek < 2 || ei + ek < 2) v = Empty;
    else if (ei + ej < 3 || ej + ek < 3 || ei + ek < 3) v = Mat(205);
  });
}

void PaintCubePanel(Picture& p, int) {
  FullCube(p, 3);
  Each(p, [&](int i, int j, int k, Voxel& v) {
    if (!OnSurface(i, j, k)) return;
    // The coordinate that is fixed on a face is 0 or 15 and matches none of these numbers, so only
    // the two coordinates within the face can make a seam.
    bool seam = i == 7 || j == 7 || k == 7 || i == 1 || i == 14 || j == 1 || j == 14 || k == 1 || k == 14;
    if (seam && EdgeCount(i, j, k) == 1) v = Mat(180);
  });
}

void PaintCubeRivet(Picture& p, int) {
  FullCube(p, 4);
  Each(p, [&](int i, int j, int k, Voxel& v) {
    if (EdgeCount(i, j, k) != 1) return;
    auto rivet = [](int a) { return a == 2 || a == 13; };
    // Just one coordinate is 0 or 15 here, so a and b end up as the two that run within the face:
    // j and k on an i face, i and k on a j face, i and j on a k face.
    int a = (i == 0 || i == 15) ? j : i, b = (k == 0 || k == 15) ? j : k;
    if (i == 0 || i == 15) b = k;
    // Rivets sit where the lines at 2 and 13 cross, four to a face; the rest of those lines is a
    // slightly darker strip.
    if (rivet(a) && rivet(b)) v = Mat(255);
    else if (a == 2 || a == 13 || b == 2 || b == 13) v = Mat(215);
  });
}

void PaintCubeStripe(Picture& p, int) {
  FullCube(p, 5);
  Each(p, [&](int i, int j, int k, Voxel& v) {
    if (!OnSurface(i, j, k)) return;
    // Bands are three steps of i + j + k wide: sums 0 to 2 are yellow, 3 to 5 dark. The sum
    // changes evenly across an edge, so the stripes run on from one face to the next.
    bool yellow = ((i + j + k) / 3) % 2 == 0;
    v = yellow ? Rgb(230, 190, 30) : Rgb(30, 30, 30);
  });
}

void PaintCubeArmour(Picture& p, int) {
  Each(p, [&](int i, int j, int k, Voxel& v) {
    // A checkerboard in all three directions with tiles four wide: (5, 5, 5) adds up to 3 and is
    // dark, (5, 5, 9) adds up to 4 and is light.
    bool tile = ((i / 4) + (j / 4) + (k / 4)) % 2 == 0;
    v = Mat(tile ? 228 : 208);
    if (OnSurface(i, j, k) && (i % 4 == 0 || j % 4 == 0 || k % 4 == 0) && EdgeCount(i, j, k) == 1) v = Mat(170);
  });
}

void PaintCubeGlass(Picture& p, int) {
  Each(p, [&](int i, int j, int k, Voxel& v) { v = Mat(EdgeCount(i, j, k) >= 2 ? 170 : 255); });
}

// Faces of a machine: a frame of the material around panels of fixed colours.
void MachineFaces(Picture& p, int seed, Voxel panel, Voxel light) {
  // The inside, the edges and a border on each face keep the material's shade; only sub-voxels
  // within a face go on to be coloured.
  Each(p, [&](int i, int j, int k, Voxel& v) {
    v = Mat(225);
    if (EdgeCount(i, j, k) != 1) return;
    int a, b;
    if (i == 0 || i == 15) { a = j; b = k; }
    else if (j == 0 || j == 15) { a = i; b = k; }
    else { a = i; b = j; }
    if (a >= 2 && a <= 13 && b >= 2 && b <= 13) v = panel;
    // Tested after the panel so that the lights replace it. About one light in three stays dark.
    // The sum i + j + k goes into the hash because a and b alone are equal on opposite faces,
    // which would then show the same lights.
    if (a >= 3 && a <= 4 && (b == 3 || b == 6 || b == 9) && Hash(a, b, i + j + k, seed) % 3 != 0) v = light;
  });
}

void PaintCubeMachine(Picture& p, int) { MachineFaces(p, 6, Rgb(70, 74, 80), Rgb(80, 230, 90)); }
void PaintCubeGenerator(Picture& p, int) {
  MachineFaces(p, 7, Rgb(60, 60, 66), Rgb(250, 160, 40));
  Each(p, [&](int i, int j, int k, Voxel& v) {
    // Copper bands at j = 3, 6, 9 and 12 on the four sides. There is no edge test, so they wrap
    // around the corners, and being a second pass they cover the machine lights at those heights.
    if ((i == 0 || i == 15 || k == 0 || k == 15) && j >= 3 && j <= 12 && j % 3 == 0) v = Rgb(184, 115, 51);
  });
}
void PaintCubeTank(Picture& p, int) {
  Each(p, [&](int i, int j, int k, Voxel& v) {
    v = Mat(220);
    // Seams at j = 2, 7 and 12, on the four sides only. The red cap below is confined to the top
    // face, j = 15.
    if ((i == 0 || i == 15 || k == 0 || k == 15) && EdgeCount(i, j, k) == 1 && j % 5 == 2) v = Mat(175);
    if (j == 15 && AxisDistanceJ(i, k) < 3.0f) v = Rgb(200, 40, 40);
  });
}
void PaintCubeComputer(Picture& p, int) {
  MachineFaces(p, 8, Rgb(50, 52, 58), Rgb(90, 200, 255));
  // This area is the same as the panel MachineFaces put on the top face, so the screen replaces
  // that panel and its lights completely.
  for (int i = 2; i <= 13; ++i)
    for (int k = 2; k <= 13; ++k) {
      Voxel screen = Rgb(12, 30, 48);
      // The hash includes i, so every sub-voxel of a row is drawn separately: at i = 3 it is
      // always lit, at i = 12 only when the remainder is 9. The rows at k = 3, 6, 9 and 12
      // therefore thin out towards high i.
      if (k % 3 == 0 && i >= 3 && i <= 3 + static_cast<int>(Hash(i, 0, k, 9) % 10)) screen = Rgb(60, 230, 120);
      Put(p, i, 15, k, screen);
    }
}
void PaintCubeServer(Picture& p, int) {
  Each(p, [&](int i, int j, int k, Voxel& v) {
    v = Mat(205);
    if (k == 15 && i >= 1 && i <= 14 && j >= 1 && j <= 14) {
      // Every third row is a divider and the two rows between are one unit. Its lower row, where j
      // % 3 is 1, carries two lamps that the hash makes green or amber.
      v = (j % 3 == 0) ? Mat(160) : Rgb(36, 38, 44);
      if (j % 3 == 1 && (i == 2 || i == 4)) v = (Hash(i, j, k, 10) % 2) ? Rgb(60, 240, 80) : Rgb(250, 170, 30);
    }
  });
}

void PaintCore(Picture& p, int) {
  Each(p, [&](int i, int j, int k, Voxel& v) {
    // There is no surface test, so the veins run through the whole body and not just over its
    // faces.
    float vein = Smooth(i * 1.3f, j * 1.3f, k * 1.3f, 11);
    v = vein > 0.78f ? Rgb(255, 150, 40) : Mat(200 + Jitter(i, j, k, 12, 30));
  });
}

// ---- simple shapes -----------------------------------------------------------------------

void PaintWedge(Picture& p, int) {
  Each(p, [&](int i, int j, int k, Voxel& v) {
    // The slope falls along k: at k = 0 the column is full height, at k = 15 one layer remains.
    // Whatever lies above the slope stays empty.
    if (j <= 15 - k) v = Mat(j == 15 - k ? 210 : 236 + Jitter(i, j, k, 13, 6));
  });
}
void PaintWedgeCorner(Picture& p, int) {
  Each(p, [&](int i, int j, int k, Voxel& v) {
    // The greater of i and k sets the height, so the piece slopes down both ways from the column
    // at i = k = 0. For i = 5, k = 9 the limit is 6.
    int limit = 15 - std::max(i, k);
    if (j <= limit) v = Mat(j == limit ? 210 : 236);
  });
}
void PaintSlab(Picture& p, int thickness) {
  Each(p, [&](int i, int j, int k, Voxel& v) {
    // The thickness is the variant given in the table of drawings, 8 for the half slab and 4 for
    // the quarter. Only the rim of its top layer is darker.
    if (j < thickness) v = Mat(j == thickness - 1 && (i == 0 || i == 15 || k == 0 || k == 15) ? 205 : 236);
  });
}
void PaintFrame(Picture& p, int) {
  Each(p, [&](int i, int j, int k, Voxel& v) {
    // Counts the directions in which the point is within two of a face. Two or more means it
    // belongs to one of the twelve beams; the middle of a face counts one and stays open.
    int near = (i <= 1 || i >= 14) + (j <= 1 || j >= 14) + (k <= 1 || k >= 14);
    if (near >= 2) v = Mat(225);
  });
}
void PaintGirder(Picture& p, int) {
  Each(p, [&](int i, int j, int k, Voxel& v) {
    bool corner = (i <= 1 || i >= 14) && (k <= 1 || k >= 14);
    // The absolute value is at most 0 only when the remainder is exactly 7, so each side gets two
    // thin diagonals, where the sum is 7 and where it is 23. Raising the 0 would thicken them.
    bool brace = ((i <= 1 || i >= 14) && std::abs(((j + k) % 16) - 7) <= 0) ||
                 ((k <= 1 || k >= 14) && std::abs(((j + i) % 16) - 7) <= 0);
    bool ring = (j <= 1 || j >= 14) && (i <= 1 || i >= 14 || k <= 1 || k >= 14);
    if (corner || brace || ring) v = Mat(corner ? 230 : 210);
  });
}
void PaintGrating(Picture& p, int) {
  Each(p, [&](int i, int j, int k, Voxel& v) {
    // Bars lie at 0, 3, 6 and so on up to 15, which leaves holes of 2 x 2 and a closed rim on all
    // sides.
    if (j <= 1 && (i % 3 == 0 || k % 3 == 0 || i == 15 || k == 15)) v = Mat(j == 1 ? 230 : 200);
  });
}
void PaintColumn(Picture& p, int) {
  Each(p, [&](int i, int j, int k, Voxel& v) {
    float r = AxisDistanceJ(i, k);
    bool capital = j <= 1 || j >= 14;
    // The end pieces reach 7.9 and so touch the sides of the block, while the shaft stops at 5.2.
    if (r < (capital ? 7.9f : 5.2f)) v = Mat(capital ? 215 : 232 + Jitter(i, j, k, 14, 5));
  });
}
void PaintStairs(Picture& p, int) {
  Each(p, [&](int i, int j, int k, Voxel& v) {
    // Dividing whole numbers makes four steps: k = 0 to 3 gives a top of 3, and k = 12 to 15 gives
    // 15. Each step is solid down to j = 0.
    int top = (k / 4 + 1) * 4 - 1;
    if (j <= top) v = Mat(j == top ? 240 : 215);
    (void)i;
  });
}
void PaintLadder(Picture& p, int) {
  Each(p, [&](int i, int j, int k, Voxel& v) {
    bool rail = (i == 2 || i == 3 || i == 12 || i == 13) && k >= 1 && k <= 2;
    bool rung = j % 4 == 1 && i >= 2 && i <= 13 && k == 2;
    bool foot = j <= 1 && (i == 2 || i == 3 || i == 12 || i == 13) && k <= 3;
    // The rungs at j = 1, 5, 9 and 13 also cross the rails, and there the rung's lighter shade
    // wins.
    if (rail || rung || foot) v = Mat(rung ? 240 : 215);
  });
}

// ---- cursor and avatar -------------------------------------------------------------------

void PaintCursor(Picture& p, int look) {
  // The variant is used directly as the index, so it must be 0 to 2: nothing aimed at, free to
  // place, blocked. Only the edges are drawn, which leaves the view through the cursor open.
  const Voxel colours[3] = {Clear(230, 230, 230, 50), Clear(70, 240, 90, 150), Clear(250, 60, 50, 150)};
  Each(p, [&](int i, int j, int k, Voxel& v) {
    if (EdgeCount(i, j, k) >= 2) v = colours[look];
  });
}

void PaintAvatar(Picture& p, int) {
  // The parts are painted over one another, so later lines win: the boots replace the feet of the
  // legs, and the helmet replaces part of the torso's top layer. The front of the figure is
  // towards low k.
  Box(p, 4, 6, 0, 6, 6, 9, Mat(220));     // legs
  Box(p, 9, 11, 0, 6, 6, 9, Mat(220));
  Box(p, 4, 6, 0, 1, 5, 10, Rgb(60, 60, 66));  // boots
  Box(p, 9, 11, 0, 1, 5, 10, Rgb(60, 60, 66));
  Box(p, 3, 12, 7, 12, 5, 10, Mat(240));  // torso
  Box(p, 4, 11, 7, 12, 11, 13, Rgb(150, 152, 160));  // backpack
  Box(p, 1, 2, 6, 12, 6, 9, Mat(225));    // arms
  Box(p, 13, 14, 6, 12, 6, 9, Mat(225));
  Each(p, [&](int i, int j, int k, Voxel& v) {
    if (j >= 12 && Distance(i, j, k, 7.5f, 13.0f, 7.5f) < 3.2f) v = Mat(245);  // helmet
  });
  // Has to follow the helmet. The layer k = 5 cuts into the sphere and the layer k = 4 stands in
  // front of it.
  Box(p, 6, 9, 13, 14, 4, 5, Clear(230, 180, 60, 170));  // visor
  Box(p, 6, 9, 9, 10, 4, 4, Rgb(40, 160, 230));           // chest light
}

// ---- airlocks and doors ------------------------------------------------------------------

bool AirlockWall(int i, int k) { return i <= 1 || i >= 14 || k <= 1 || k >= 14; }

void PaintAirlock(Picture& p, int look) {
  Each(p, [&](int i, int j, int k, Voxel& v) {
    // A tube two thick around the j axis, open at both ends. A post is where two walls meet, so
    // every post also counts as wall.
    bool wall = AirlockWall(i, k);
    bool post = (i <= 1 || i >= 14) && (k <= 1 || k >= 14);
    switch (look) {
      case 0:  // membrane across a tube
        if (wall) v = Mat(j % 5 == 0 ? 190 : 220);
        else if (j == 7 || j == 8) v = Clear(120, 200, 255, 70);
        break;
      case 1:  // iris half open
        // The blades fill the passage from the wall inwards and leave a hole of radius 3.5 in the
        // middle.
        if (wall) v = Mat(215);
        else if ((j == 7 || j == 8) && AxisDistanceJ(i, k) > 3.5f) v = Rgb(120, 124, 132);
        break;
      case 2:  // open ring
        // Collars at both ends and the four posts are solid; the rest of the wall becomes a window
        // by the next test.
        if (wall && (j <= 2 || j >= 13 || post)) v = Mat(225);
        else if (wall) v = Clear(120, 200, 255, 50);
        break;
      case 3:  // junction: corner posts only, so passages meet
        if (post) v = Mat(225);
        else if ((j == 7 || j == 8) && !wall) v = Clear(120, 200, 255, 60);
        break;
      default:  // sealed hatch
        // The ring is a band from 4.9 to 6.1 around the axis. On the side faces the distance is at
        // least 7.5, so it shows only on the two j faces.
        v = Mat(EdgeCount(i, j, k) == 1 && std::abs(AxisDistanceJ(i, k) - 5.5f) < 0.6f ? 170 : 225);
        break;
    }
  });
}

void DoorLeaf(Picture& p, int i0, int i1, int k0, int k1, bool window) {
  Box(p, i0, i1, 0, 15, k0, k1, Mat(225));
  // The window is limited to the leaf's own width and goes through its full depth. On a leaf from
  // 0 to 15 it covers i = 5 to 10.
  if (window) Box(p, std::max(i0, 5), std::min(i1, 10), 9, 12, k0, k1, Clear(170, 210, 235, 90));
}

void PaintDoor(Picture& p, int look) {
  switch (look) {
    case 0: DoorLeaf(p, 0, 15, 6, 9, true); break;
    // The stripe spans the same depth as the leaf and replaces its material, so it shows on both
    // sides.
    case 1: DoorLeaf(p, 0, 15, 6, 9, false); Box(p, 0, 15, 7, 8, 6, 9, Rgb(230, 190, 30)); break;
    case 2: DoorLeaf(p, 0, 15, 6, 9, true); Box(p, 0, 2, 0, 15, 4, 11, Mat(190)); break;
    // Two full leaves cross in the middle, so a door can join on all four sides.
    case 3: DoorLeaf(p, 0, 15, 6, 9, false); DoorLeaf(p, 6, 9, 0, 15, false); break;
    case 4:  // open: the leaf slid away, the frame left
      Box(p, 0, 2, 0, 15, 5, 10, Mat(200));
      // With the posts and the lintel in place the opening is i = 3 to 12 and j = 0 to 12.
      Box(p, 13, 15, 0, 15, 5, 10, Mat(200));
      Box(p, 0, 15, 13, 15, 5, 10, Mat(200));
      break;
    case 5:
      // The full cube comes first since it overwrites the whole block; then the k = 0 face gets a
      // dark border and a light panel over it.
      FullCube(p, 15);
      Box(p, 0, 15, 0, 15, 0, 0, Mat(190));
      Box(p, 3, 12, 1, 14, 0, 0, Mat(235));
      break;
    default:  // corner
      // Both leaves start at 6 and share the square from 6 to 9, which closes the corner of the L.
      DoorLeaf(p, 6, 15, 6, 9, false);
      DoorLeaf(p, 6, 9, 6, 15, false);
      break;
  }
}

// ---- box pieces, drawn in world axes -----------------------------------------------------

// Box pieces are placed facing -z with spin 0: picture (i, j, k) shows world sub-voxel
// (15 - i, k, 15 - j). f receives world sub-voxel coordinates of the whole box.
template <class F>
void PaintWorld(Picture& p, int ox, int oy, int oz, F f) {
  // The offsets ox, oy and oz say which block of the box this picture is. With oz = 1, j = 0
  // becomes z = 31 and j = 15 becomes z = 16. The result of f is always stored, Empty included, so
  // anything drawn earlier is wiped.
  Each(p, [&](int i, int j, int k, Voxel& v) { v = f(16 * ox + 15 - i, 16 * oy + k, 16 * oz + 15 - j); });
}

void PaintBed(Picture& p, int foot) {
  // Both halves run the same function over z = 0 to 31, so they meet without a seam. The first
  // matching test wins: the mattress takes everything up to y = 7, which leaves y = 8 to 12 for
  // the headboard and 8 to 9 for the footboard.
  PaintWorld(p, 0, 0, foot, [](int x, int y, int z) -> Voxel {
    if (y <= 4 && x >= 1 && x <= 14) return Mat(215);
    if (y >= 5 && y <= 7 && x >= 1 && x <= 14) return Rgb(210, 220, 235);
    if (z <= 1 && y <= 12 && x >= 1 && x <= 14) return Mat(195);
    if (z >= 2 && z <= 6 && y == 8 && x >= 3 && x <= 12) return Rgb(245, 245, 245);
    if (z >= 30 && y <= 9 && x >= 1 && x <= 14) return Mat(195);
    return Empty;
  });
}

void PaintLocker(Picture& p, int bottom) {
  // The variant is 1 for the lower block, while oy counts upwards, hence 1 - bottom. The handles
  // at y = 14 to 17 lie half in each picture.
  PaintWorld(p, 0, 1 - bottom, 0, [](int x, int y, int z) -> Voxel {
    if (x < 1 || x > 14 || z < 3 || z > 14 || y > 30) return Empty;
    if (z == 3 && x == 7) return Mat(170);                         // seam of the two doors
    if (z == 3 && (x == 5 || x == 9) && y >= 14 && y <= 17) return Rgb(60, 60, 60);  // handles
    if (z == 3 && y >= 25 && y <= 28 && y % 2 == 0 && x != 7) return Mat(180);       // vents
    return Mat(228);
  });
}

void PaintFloorLamp(Picture& p, int bottom) {
  PaintWorld(p, 0, 1 - bottom, 0, [](int x, int y, int z) -> Voxel {
    float r = std::sqrt((x - 7.5f) * (x - 7.5f) + (z - 7.5f) * (z - 7.5f));
    if (y <= 1 && r < 5.0f) return Mat(200);
    // Tested before the bulb, so the pole keeps its four columns at y = 22, where the two overlap.
    if (y <= 22 && r < 1.2f) return Mat(225);
    if (y >= 22 && y <= 26 && r < 2.6f) return Rgb(255, 245, 200);
    // A hollow cone, open below: its wall lies between 1.8 and 3.0 from the axis at y = 30, and
    // between 5.3 and 6.5 at y = 23.
    if (y >= 23 && y <= 30 && r < 3.0f + (30 - y) * 0.5f && r > 1.8f + (30 - y) * 0.5f) return Mat(240);
    return Empty;
  });
}

void PaintTank(Picture& p, int bottom) {
  PaintWorld(p, 0, 1 - bottom, 0, [](int x, int y, int z) -> Voxel {
    float r = std::sqrt((x - 7.5f) * (x - 7.5f) + (z - 7.5f) * (z - 7.5f));
    if (r > 7.4f) return Empty;
    if (y <= 1 || y >= 30) return Mat(215);
    // Everything outside 7.4 is gone by now, so this is a glass shell one thick, with hoops at y =
    // 8, 16 and 24.
    if (r > 6.4f) return (y % 8 == 0) ? Mat(200) : Clear(170, 215, 235, 70);
    // The liquid ends at y = 18 and so rises three layers into the upper picture.
    if (y <= 18) return Clear(60, 200, 90, 150);
    return Empty;
  });
}

void PaintReactor(Picture& p, int piece) {
  // The piece number, 0 to 7, packs the three offsets: 4 for ox, 2 for the lower layer, 1 for oz.
  // Piece 5 gives ox = 1, oy = 1, oz = 1.
  int ox = piece / 4, oy = 1 - (piece / 2) % 2, oz = piece % 2;
  PaintWorld(p, ox, oy, oz, [](int x, int y, int z) -> Voxel {
    // The box is 32 wide, so its axis is at 15.5, where the four columns of blocks meet.
    float r = std::sqrt((x - 15.5f) * (x - 15.5f) + (z - 15.5f) * (z - 15.5f));
    if (y <= 2) return r < 15.5f ? Mat(190) : Empty;
    if (y >= 29) return r < 13.0f ? Mat(200) : Empty;
    if (r > 13.5f) return Empty;
    if (y >= 14 && y <= 17) return Rgb(80, 170, 255);
    // Multiplying the angle by 8 cuts the outermost skin into slices of an eighth of a radian,
    // every other one darker. The glowing band is tested earlier, so no rib crosses it.
    if (r > 12.5f && (static_cast<int>(std::atan2(z - 15.5f, x - 15.5f) * 8) % 2 == 0)) return Mat(180);
    return Mat(228);
  });
}

// ---- fittings ----------------------------------------------------------------------------

void BasePlate(Picture& p, int from, int to, int thickness, int shade) {
  Box(p, from, to, 0, thickness - 1, from, to, Mat(shade));
}

void PaintWallLamp(Picture& p, int) {
  BasePlate(p, 4, 11, 2, 210);
  Each(p, [&](int i, int j, int k, Voxel& v) {
    // A half sphere resting on the plate: its centre is at j = 2 and nothing below that is
    // touched.
    if (j >= 2 && j <= 6 && Distance(i, j, k, 7.5f, 2.0f, 7.5f) < 4.2f) v = Rgb(255, 240, 200);
  });
}
void PaintFloodlight(Picture& p, int) {
  BasePlate(p, 5, 10, 2, 200);
  Box(p, 7, 8, 2, 6, 7, 8, Mat(220));
  Box(p, 3, 12, 7, 12, 4, 11, Mat(225));
  Box(p, 4, 11, 13, 13, 5, 10, Rgb(245, 250, 255));
}
void PaintLightPanel(Picture& p, int) {
  Box(p, 1, 14, 0, 0, 1, 14, Mat(210));
  Box(p, 2, 13, 1, 1, 2, 13, Rgb(255, 255, 240));
}
void PaintSpotlight(Picture& p, int) {
  BasePlate(p, 5, 10, 1, 200);
  Each(p, [&](int i, int j, int k, Voxel& v) {
    float r = AxisDistanceJ(i, k);
    if (j >= 1 && j <= 9 && r < 3.5f) v = Mat(225);
    if (j == 10 && r < 3.0f) v = Rgb(255, 250, 220);
  });
}
void PaintConsole(Picture& p, int) {
  Each(p, [&](int i, int j, int k, Voxel& v) {
    if (i < 1 || i > 14) return;
    if (j <= 7 && k <= 10) v = Mat(222);
    // Each layer above 8 steps back by two: k reaches 10 at j = 8 and 2 at j = 12. The screen is
    // the sub-voxel just in front of each step.
    if (j >= 8 && j <= 12 && k <= 10 - (j - 8) * 2 && k >= 0) v = Mat(210);
    if (j >= 8 && j <= 12 && k == 11 - (j - 8) * 2) v = Rgb(20, 40, 60);
  });
  // The buttons replace sub-voxels of the screen, so they come after it. At j = 9 the screen lies
  // at k = 11 - 2 = 9, and at j = 10 at k = 7, which is where the red one goes.
  for (int i = 3; i <= 12; i += 3) Put(p, i, 9, 9, Rgb(80, 230, 90));
  Put(p, 5, 10, 7, Rgb(250, 60, 40));
}
void PaintVent(Picture& p, int) {
  Each(p, [&](int i, int j, int k, Voxel& v) {
    if (j > 2 || i < 1 || i > 14 || k < 1 || k > 14) return;
    bool frame = i <= 2 || i >= 13 || k <= 2 || k >= 13;
    // The layer j = 0 is closed, j = 1 has slats at even i, and at j = 2 only the frame remains.
    if (frame || (j <= 1 && i % 2 == 0) || j == 0) v = Mat(frame ? 220 : 190);
  });
}
void PaintHandrail(Picture& p, int) {
  Box(p, 3, 4, 0, 9, 7, 8, Mat(220));
  Box(p, 11, 12, 0, 9, 7, 8, Mat(220));
  Box(p, 1, 14, 9, 10, 7, 8, Rgb(230, 190, 30));
}
void PaintChair(Picture& p, int) {
  Box(p, 3, 12, 5, 6, 3, 12, Mat(225));
  Box(p, 3, 12, 7, 7, 4, 11, Rgb(50, 60, 90));
  Box(p, 3, 12, 7, 14, 12, 13, Mat(215));
  for (int i : {3, 12})
    for (int k : {3, 11}) Box(p, i, i, 0, 4, k, k + 1, Mat(200));
}
void PaintTable(Picture& p, int) {
  Box(p, 1, 14, 10, 11, 1, 14, Mat(232));
  for (int i : {2, 12})
    for (int k : {2, 12}) Box(p, i, i + 1, 0, 9, k, k + 1, Mat(200));
}
void PaintAntenna(Picture& p, int) {
  Each(p, [&](int i, int j, int k, Voxel& v) {
    if (j <= 1 && AxisDistanceJ(i, k) < 4.5f) v = Mat(200);
    if (i >= 7 && i <= 8 && k >= 7 && k <= 8 && j >= 2) v = Mat(228);
    // The two crossbars run the full width of the block, one along i at j = 9 and the other along
    // k at j = 12.
    if ((j == 9 && k >= 7 && k <= 8) || (j == 12 && i >= 7 && i <= 8)) v = Mat(215);
  });
  Box(p, 7, 8, 15, 15, 7, 8, Rgb(255, 50, 40));
}
void PaintThruster(Picture& p, int) {
  BasePlate(p, 2, 13, 2, 200);
  Each(p, [&](int i, int j, int k, Voxel& v) {
    if (j < 2) return;
    // The nozzle is widest at the plate, 7.55 at j = 2, and narrows to 3.0 at j = 15. Its wall is
    // 1.3 thick, and the disc at j = 2 fills the bottom with the glow.
    float outer = 3.0f + (15 - j) * 0.35f, r = AxisDistanceJ(i, k);
    if (r < outer && r > outer - 1.3f) v = Mat(j % 4 == 0 ? 190 : 215);
    if (j == 2 && r < outer) v = Rgb(255, 140, 40);
  });
}
void PaintBioPod(Picture& p, int) {
  Each(p, [&](int i, int j, int k, Voxel& v) {
    float d = Distance(i, j, k, 7.5f, 7.0f, 7.5f);
    // The radius varies smoothly between 6.0 and 7.2, which makes the ball lumpy.
    float bulge = 6.0f + 1.2f * Smooth(i, j, k, 16);
    if (j >= 0 && d < bulge) v = Smooth(i * 2.0f, j * 2.0f, k * 2.0f, 17) > 0.8f ? Rgb(120, 20, 40) : Mat(220 + Jitter(i, j, k, 18, 20));
  });
}
void PaintSensor(Picture& p, int) {
  BasePlate(p, 5, 10, 2, 205);
  Box(p, 7, 8, 2, 7, 7, 8, Mat(220));
  Each(p, [&](int i, int j, int k, Voxel& v) {
    float r = AxisDistanceJ(i, k);
    // A bowl built from rings: at j = 8 a disc of radius 2, at j = 11 a ring from 4.5 to 6.5. The
    // red point placed afterwards at j = 9 sits in the hollow, since the ring there starts at 1.5.
    if (j >= 8 && j <= 11 && r < 2.0f + (j - 8) * 1.5f && r > (j - 8) * 1.5f) v = Mat(235);
  });
  Put(p, 7, 9, 7, Rgb(255, 60, 40));
}
void PaintButton(Picture& p, int) {
  BasePlate(p, 4, 11, 2, 205);
  Each(p, [&](int i, int j, int k, Voxel& v) {
    if (j >= 2 && j <= 3 && AxisDistanceJ(i, k) < 2.4f) v = Rgb(220, 40, 40);
  });
}
void PaintLever(Picture& p, int) {
  BasePlate(p, 4, 11, 2, 205);
  // The halved t leans the stick, one step in k for every two in j, from k = 6 at the plate to k =
  // 10 at the top. The knob then covers its end.
  for (int t = 0; t <= 8; ++t) Box(p, 7, 8, 2 + t, 2 + t, 6 + t / 2, 7 + t / 2, Mat(225));
  Box(p, 6, 9, 10, 12, 10, 12, Rgb(30, 30, 30));
}

// ---- pipes and conduits ------------------------------------------------------------------

Voxel PipeVoxel(float r, float radius, int j) {
  // Returning Empty means outside the pipe; PipeAlongJ checks the kind and leaves such sub-voxels
  // as they were.
  if (r >= radius) return Empty;
  return Mat(r > radius - 1.0f ? (j % 6 == 0 ? 200 : 228) : 185);
}
void PipeAlongJ(Picture& p, int j0, int j1, float radius) {
  Each(p, [&](int i, int j, int k, Voxel& v) {
    if (j < j0 || j > j1) return;
    Voxel pipe = PipeVoxel(AxisDistanceJ(i, k), radius, j);
    if (pipe.kind) v = pipe;
  });
}
void Flange(Picture& p, int j0, int j1) {
  Each(p, [&](int i, int j, int k, Voxel& v) {
    // Wider than the pipe radius of 4.2 and solid, so a flange drawn after the pipe hides it at
    // those layers.
    if (j >= j0 && j <= j1 && AxisDistanceJ(i, k) < 5.6f) v = Mat(205);
  });
}
void PaintPipe(Picture& p, int look) {
  switch (look) {
    case 0: PipeAlongJ(p, 0, 15, 4.2f); Flange(p, 0, 1); Flange(p, 14, 15); break;
    case 1: PipeAlongJ(p, 0, 9, 4.2f); Flange(p, 0, 1); Flange(p, 9, 11); break;
    case 2:
      PipeAlongJ(p, 0, 8, 4.2f); Flange(p, 0, 1);
      Each(p, [&](int i, int j, int k, Voxel& v) {  // valve wheel
        float r = AxisDistanceJ(i, k);
        // A rim between 5.0 and 6.3, with two bars one sub-voxel wide crossing at the middle as
        // spokes.
        if (j >= 9 && j <= 10 && ((r > 5.0f && r < 6.3f) || (r < 6.3f && (i == 7 || k == 7)))) v = Rgb(200, 40, 40);
      });
      break;
    default:
      PipeAlongJ(p, 0, 15, 4.2f);
      Each(p, [&](int i, int j, int k, Voxel& v) {
        // Distances from the axes along i and along k, for the two pipes that cross the one along
        // j. The box drawn last hides the place where all three meet.
        float ri = std::sqrt((j - 7.5f) * (j - 7.5f) + (k - 7.5f) * (k - 7.5f));
        float rk = std::sqrt((i - 7.5f) * (i - 7.5f) + (j - 7.5f) * (j - 7.5f));
        if (ri < 4.2f || rk < 4.2f) v = Mat(ri > 3.2f || rk > 3.2f ? 228 : 185);
      });
      Box(p, 4, 11, 4, 11, 4, 11, Mat(210));
      break;
  }
}
void Cables(Picture& p, int j0, int j1) {
  // Centres in i and k. The middle cable is centred between sub-voxels and comes out 2 x 2; the
  // outer two are centred on one in i and come out 3 x 2.
  const float centres[3][2] = {{5.0f, 7.5f}, {7.5f, 7.5f}, {10.0f, 7.5f}};
  const Voxel colours[3] = {Rgb(200, 40, 40), Rgb(40, 80, 200), Rgb(230, 190, 30)};
  Each(p, [&](int i, int j, int k, Voxel& v) {
    if (j < j0 || j > j1) return;
    if (i >= 3 && i <= 12 && k >= 4 && k <= 5) v = Mat(210);  // the tray
    for (int c = 0; c < 3; ++c)
      if (AxisDistanceJ(i, k, centres[c][0], centres[c][1]) < 1.3f) v = colours[c];
  });
}
void PaintConduit(Picture& p, int look) {
  if (look == 0) {
    Cables(p, 0, 15);
  } else if (look <= 3) {
    Cables(p, 0, 8);
    // The cap grows with the variant: look 1 covers j = 9 to 10, look 3 covers 9 to 12, each with
    // its own shade.
    Box(p, 3, 12, 9, 9 + look, 4, 10, Mat(look == 1 ? 200 : look == 2 ? 180 : 225));
  } else {
    Cables(p, 0, 15);
    // A tray and one cable run across along i, and the box drawn last covers the crossing.
    Box(p, 0, 15, 6, 9, 4, 5, Mat(210));
    Box(p, 0, 15, 7, 8, 6, 8, Rgb(40, 80, 200));
    Box(p, 4, 11, 4, 11, 4, 10, Mat(195));
  }
}

// ---- looks: scrap, rock, crates, hull, crystals, organics --------------------------------

void PaintScrap(Picture& p, int look) {
  Each(p, [&](int i, int j, int k, Voxel& v) {
    // Adding look to the seeds, here and for the dents, gives each of the twelve pieces its own
    // grain and damage from one painter.
    v = Mat(225 + Jitter(i, j, k, 100 + look, 18));
    if (!OnSurface(i, j, k)) return;
    float dent = Smooth(i * 0.9f, j * 0.9f, k * 0.9f, 40 + look);
    // Only the surface layer gets this far, so holes are one deep and the body behind them stays
    // whole.
    if (dent > 0.82f) v = Empty;
    else if (dent > 0.72f) v = Rgb(120 + look * 4, 70, 40);  // rust
    else if (dent < 0.2f) v = Mat(180);
  });
}
void PaintRock(Picture& p, int look) {
  Each(p, [&](int i, int j, int k, Voxel& v) {
    float d = Distance(i, j, k, 7.5f, 7.5f, 7.5f);
    // The limit runs from 11.0 to 14.5. The middle of an edge is at most 10.6 from the centre and
    // always filled, while a corner at 13.0 may be missing, so only the corners are rounded off.
    float limit = 11.0f + 3.5f * Smooth(i, j, k, 60 + look);
    if (d < limit) v = Mat(200 + Jitter(i, j, k, 70 + look, 40));
  });
}
void PaintCrate(Picture& p, int look) {
  Each(p, [&](int i, int j, int k, Voxel& v) {
    bool edge = EdgeCount(i, j, k) >= 2 || ((i <= 1 || i >= 14) + (j <= 1 || j >= 14) + (k <= 1 || k >= 14)) >= 2;
    v = edge ? Mat(180) : Mat(232);
    if (!OnSurface(i, j, k) || edge) return;
    int a = (i == 0 || i == 15) ? j : i, b = (k == 0 || k == 15) ? j : k;
    if (i == 0 || i == 15) b = k;
    // Both diagonals of the face make a cross. The frame has already returned, so a and b are 2 to
    // 13 here, and the bands of look 2 fall at 4, 8 and 12.
    if (look == 1 && (a == b || a == 15 - b)) v = Mat(185);
    if (look == 2 && a % 4 == 0) v = Rgb(230, 190, 30);
  });
}
void PaintHull(Picture& p, int look) {
  FullCube(p, 80 + look);
  Each(p, [&](int i, int j, int k, Voxel& v) {
    if (EdgeCount(i, j, k) != 1) return;
    int a = (i == 0 || i == 15) ? j : i, b = (k == 0 || k == 15) ? j : k;
    if (i == 0 || i == 15) b = k;
    // Each look marks the faces in its own way: one cross seam, two parallel seams, four rivets,
    // or worn patches.
    switch (look) {
      case 0: if (a == 7 || b == 7) v = Mat(190); break;
      case 1: if (a == 4 || a == 11) v = Mat(190); break;
      case 2: if ((a == 3 || a == 12) && (b == 3 || b == 12)) v = Mat(255); break;
      default: if (Smooth(a, b, i + j + k, 90) > 0.75f) v = Mat(195); break;
    }
  });
}
void PaintCrystal(Picture& p, int look) {
  struct Shard { float i, k, lean_i, lean_k, radius; int height; };
  // Three shards for each of three looks; the variant picks the row and must be 0 to 2.
  const Shard shards[3][3] = {
      {{7.5f, 7.5f, 0.0f, 0.0f, 2.6f, 15}, {4.0f, 10.0f, -0.2f, 0.15f, 1.6f, 9}, {11.0f, 5.0f, 0.2f, -0.2f, 1.8f, 11}},
      {{6.0f, 6.0f, 0.1f, 0.1f, 2.2f, 13}, {10.5f, 10.0f, 0.15f, 0.05f, 2.0f, 10}, {5.0f, 11.5f, -0.25f, 0.1f, 1.4f, 7}},
      {{8.0f, 7.0f, -0.1f, 0.0f, 2.8f, 12}, {3.5f, 4.0f, -0.2f, -0.2f, 1.5f, 8}, {12.0f, 11.0f, 0.2f, 0.2f, 1.5f, 9}}};
  Each(p, [&](int i, int j, int k, Voxel& v) {
    for (const Shard& s : shards[look]) {
      if (j > s.height) continue;
      // A shard thins towards its tip without reaching zero: one of height 15 and radius 2.6 still
      // measures about 0.9 at the top.
      float taper = s.radius * (1.0f - static_cast<float>(j) / (s.height + 1.0f) * 0.7f);
      // The axis moves by the lean for every layer, so a shard at i = 4.0 with a lean of -0.2 has
      // reached 2.2 at j = 9. Where shards overlap, the later one in the row wins.
      float r = AxisDistanceJ(i, k, s.i + s.lean_i * j, s.k + s.lean_k * j);
      if (r < taper * 0.45f) v = Rgb(170, 235, 255);
      else if (r < taper) v = Clear(110, 200, 255, 150);
    }
  });
}
void PaintFlesh(Picture& p, int) {
  Each(p, [&](int i, int j, int k, Voxel& v) {
    float vein = Smooth(i * 1.6f, j * 1.6f, k * 1.6f, 110);
    v = (OnSurface(i, j, k) && vein > 0.8f) ? Rgb(110, 20, 30) : Mat(215 + Jitter(i, j, k, 111, 25));
  });
}
void PaintCarapace(Picture& p, int) {
  Each(p, [&](int i, int j, int k, Voxel& v) {
    // Bands three layers high, dark and light in turn; on the surface the last layer of each is a
    // darker groove.
    v = Mat((j / 3) % 2 ? 235 : 195);
    if (OnSurface(i, j, k) && j % 3 == 2) v = Mat(170);
  });
}
void PaintOrgan(Picture& p, int look) {
  Each(p, [&](int i, int j, int k, Voxel& v) {
    float best = 100.0f;
    for (int n = 0; n < 3; ++n) {
      // The hash takes only n and look, so the three centres are the same for every sub-voxel of a
      // picture. They lie between 4.0 and 11.9.
      float ci = 4.0f + (Hash(n, look, 1, 120) % 80) / 10.0f;
      float cj = 4.0f + (Hash(n, look, 2, 120) % 80) / 10.0f;
      float ck = 4.0f + (Hash(n, look, 3, 120) % 80) / 10.0f;
      // Keeps the smallest distance to the surface of the balls, whose radii are 3.5, 4.5 and 5.5;
      // it is negative inside. The dark skin covers only the last sub-voxel of the joined shape,
      // so no skin runs through where balls overlap.
      best = std::min(best, Distance(i, j, k, ci, cj, ck) - (3.5f + n));
    }
    if (best < 0.0f) v = best > -1.0f ? Mat(190) : Mat(230 + Jitter(i, j, k, 121 + look, 15));
  });
}
void PaintArtery(Picture& p, int) {
  Each(p, [&](int i, int j, int k, Voxel& v) {
    // The axis sways by up to one sub-voxel in i along the length, around a red core of radius
    // 2.6.
    float r = AxisDistanceJ(i, k, 7.5f + std::sin(j * 0.4f), 7.5f);
    if (r < 3.6f) v = r > 2.6f ? Mat(225) : Rgb(150, 20, 30);
  });
}

// ---- animation frames --------------------------------------------------------------------

void PaintBeacon(Picture& p, int frame) {
  Each(p, [&](int i, int j, int k, Voxel& v) {
    float r = AxisDistanceJ(i, k);
    if (j <= 3 && r < 4.5f) v = Mat(210);
    if (j >= 4 && j <= 9 && r < 3.5f) {
      float angle = std::atan2(k - 7.5f, i - 7.5f) + 3.14159265f;
      // The angle is shifted to run from 0 to a full turn and cut into quarters; the % 4 folds a
      // full turn back to 0. Each of the four frames lights one quarter, so the light goes round.
      int quarter = static_cast<int>(angle / (3.14159265f / 2.0f)) % 4;
      v = quarter == frame ? Rgb(255, 70, 40) : Clear(150, 30, 20, 140);
    }
  });
}
void PaintFan(Picture& p, int frame) {
  // Four frames of an eighth of a half turn add up to a quarter turn. The blades repeat every
  // quarter turn, so frame 0 follows frame 3 without a jump.
  const float turn = frame * 3.14159265f / 8.0f;
  Each(p, [&](int i, int j, int k, Voxel& v) {
    float r = AxisDistanceJ(i, k);
    if (r > 6.5f && r < 7.9f) v = Mat(215);  // housing
    if ((j == 7 || j == 8) && r < 6.5f) {
      float angle = std::atan2(k - 7.5f, i - 7.5f) - turn;
      // fmod keeps the sign of its first argument, so a negative angle would give a negative
      // remainder and count as blade. Adding 8 pi, which is sixteen quarter turns, makes it
      // positive without moving the blades.
      float blade = std::fmod(angle + 8.0f * 3.14159265f, 3.14159265f / 2.0f);
      if (r < 1.5f || blade < 0.45f) v = Mat(r < 1.5f ? 180 : 235);
    }
    if (j == 6 && r < 1.5f) v = Mat(180);
  });
}

// ---- phase-change forms ------------------------------------------------------------------

void PaintMolten(Picture& p, int) {
  Each(p, [&](int i, int j, int k, Voxel& v) {
    // With 0 in place of j the height depends on i and k alone, so the pool has one wavy surface
    // between 3 and 7 and no gaps beneath it.
    float height = 3.0f + 4.0f * Smooth(i, 0, k, 130);
    if (j <= height) v = Smooth(i * 1.4f, j * 1.4f, k * 1.4f, 131) > 0.6f ? Rgb(255, 200, 60) : Rgb(240, 90 + Jitter(i, j, k, 132, 20), 20);
  });
}
void PaintVapour(Picture& p, int) {
  Each(p, [&](int i, int j, int k, Voxel& v) {
    float cloud = Smooth(i * 0.8f, j * 0.8f, k * 0.8f, 140);
    // Only a third of the sub-voxels in the thick parts are set, which leaves the cloud loose.
    // Their alpha grows with the density, from 52 to about 70.
    if (cloud > 0.55f && Hash(i, j, k, 141) % 3 == 0) v = Clear(200, 200, 205, 30 + static_cast<int>(cloud * 40));
  });
}
void PaintSlag(Picture& p, int) {
  Each(p, [&](int i, int j, int k, Voxel& v) {
    float d = Distance(i, j, k, 7.5f, 7.5f, 7.5f);
    if (d < 11.5f + 2.5f * Smooth(i, j, k, 150)) v = Rgb(46 + Jitter(i, j, k, 151, 10), 40, 34);
  });
}

// ---- plating -----------------------------------------------------------------------------

enum PlateStyle { Hull, Armour, Deck, Glass, Grid, Ribbed, Tile, Solar, Tread, Hazard, Slotted, StyleCount };
// The order has to match PlateStyle, since AllDrawings uses the style number as index. The names
// also become part of the graphic names.
const char* const StyleNames[StyleCount] = {"hull", "armour", "deck", "glass", "grid", "ribbed",
                                            "tile", "solar", "tread", "hazard", "slotted"};
int PlateThickness(int style) { return style == Armour ? 4 : style == Glass ? 2 : 3; }

// One sub-voxel of a plate lying in the plane of a and b, at depth d from its back (0) to
// its face (thickness - 1). Empty where the style has holes.
Voxel PlateVoxel(int style, int look, int a, int b, int d) {
  int t = PlateThickness(style);
  // Only the outermost layer carries the pattern of most styles; the layers behind it keep the
  // plain shade.
  bool face = d == t - 1;
  bool rim = a == 0 || a == 15 || b == 0 || b == 15;
  Voxel v = Mat(face && rim ? 200 : 232);
  switch (style) {
    case Hull: if (face && (a == 1 || a == 14 || b == 1 || b == 14)) v = Mat(210); break;
    case Armour: v = Mat(face ? ((a / 4 + b / 4) % 2 ? 226 : 210) : 200); break;
    case Deck: if (face && b % 3 == 0) v = Mat(200); break;
    case Glass: v = (a <= 1 || a >= 14 || b <= 1 || b >= 14) ? Mat(215) : Clear(160, 210, 235, 90); break;
    // Holes return Empty at every depth, so they go right through. Returning at once also keeps
    // the looks below from filling them again.
    case Grid: if (!rim && a % 4 != 0 && b % 4 != 0) return Empty; break;
    case Ribbed: if (face && b % 4 < 2) v = Mat(250); else if (face) v = Mat(205); break;
    case Tile: if (face && (a % 4 == 0 || b % 4 == 0)) v = Rgb(20, 20, 24); break;
    case Solar: if (face) v = (a % 5 == 0 || b % 5 == 0) ? Rgb(190, 195, 205) : Rgb(24, 40, 110); break;
    case Tread: if (face && (a + b) % 4 == 0) v = Mat(255); else if (face) v = Mat(214); break;
    case Hazard: if (face) v = ((a + b) / 3) % 2 ? Rgb(30, 30, 30) : Rgb(230, 190, 30); break;
    case Slotted: if (!rim && b % 4 == 2 && a >= 2 && a <= 13) return Empty; break;
  }
  // The looks mark only the face and never glass. Look 0 matches no case and leaves the style as
  // it is.
  if (!face || style == Glass) return v;
  switch (look) {  // the extra looks of the random plate
    case 1: if ((a == 2 || a == 13) && (b == 2 || b == 13)) v = Mat(255); break;        // rivets
    case 2: if (a == 7 || b == 7) v = Mat(185); break;                                    // seams
    case 3: if (Smooth(a, b, 0, 160) > 0.74f) v = Mat(190); break;                        // scuffs
    case 4: if ((a == 2 || a == 13 || a == 7) && (b == 2 || b == 13 || b == 7)) v = Mat(175); break;  // bolts
    case 5: if (b >= 6 && b <= 9) v = Mat(250); break;                                    // band
  }
  return v;
}

// Draws the plate into the picture's slab at j = 0 (normal j), i = 0 (normal i) or k = 0.
void PlateSlab(Picture& p, int style, int look, int normal) {
  int t = PlateThickness(style);
  Each(p, [&](int i, int j, int k, Voxel& v) {
    int d, a, b;
    // d is the depth along the plate's normal, and a and b are the other two coordinates in order,
    // so one pattern serves all three directions.
    if (normal == 0) { d = j; a = i; b = k; }
    else if (normal == 1) { d = i; a = j; b = k; }
    else { d = k; a = i; b = j; }
    if (d >= t) return;
    Voxel plate = PlateVoxel(style, look, a, b, d);
    // A hole in this slab leaves what an earlier slab drew there, which matters along the edges
    // where the slabs of edge and corner plates overlap.
    if (plate.kind) v = plate;
  });
}

// The code is style + 16 * look: 38 means style 6 with look 2. This holds as long as there are no
// more than 16 styles.
void PaintPlate(Picture& p, int code) { PlateSlab(p, code % 16, code / 16, 0); }
void PaintPlateEdge(Picture& p, int style) {
  PlateSlab(p, style, 0, 0);
  PlateSlab(p, style, 0, 1);
}
void PaintPlateCorner(Picture& p, int style) {
  PlateSlab(p, style, 0, 0);
  PlateSlab(p, style, 0, 1);
  PlateSlab(p, style, 0, 2);
}

// Windows: a frame of the material around glass.
void PaintWindow(Picture& p, int porthole) {
  Each(p, [&](int i, int j, int k, Voxel& v) {
    if (k < 6 || k > 9) return;
    if (porthole) {
      float r = std::sqrt((i - 7.5f) * (i - 7.5f) + (j - 7.5f) * (j - 7.5f));
      // Beyond the metal ring, which runs from 4.8 to 6.0, the square is filled with material. The
      // glass is two layers thick in the middle of the four.
      if (r > 6.0f) v = Mat(228);
      else if (r > 4.8f) v = Rgb(150, 152, 160);
      else if (k == 7 || k == 8) v = Clear(170, 215, 235, 80);
      return;
    }
    bool frame = i <= 1 || i >= 14 || j <= 1 || j >= 14;
    // k is 6 to 9 here, so a count of 1 or more can only come from i or j and marks the outer row
    // of the frame.
    if (frame) v = Mat(EdgeCount(i, j, k) >= 1 ? 210 : 228);
    else if (k == 7 || k == 8) v = Clear(170, 215, 235, 80);
  });
}

// ---- the table of graphic names ----------------------------------------------------------

struct Drawing {
  std::string name;
  void (*paint)(Picture&, int);
  // Passed to paint unchanged; its meaning is the painter's own, such as a look, a frame, a
  // thickness or a half of a larger piece.
  int variant;
};

// Ties each graphic name to a painter and its variant. GenerateComponentPictures finds drawings by
// exact name, so a name in the catalogue without an entry here stops the run.
std::vector<Drawing> AllDrawings() {
  std::vector<Drawing> d = {
      {"cursor_none", PaintCursor, 0}, {"cursor_place", PaintCursor, 1}, {"cursor_blocked", PaintCursor, 2},
      {"cube_plain", PaintCubePlain, 0}, {"cube_bevel", PaintCubeBevel, 0}, {"cube_panel", PaintCubePanel, 0},
      {"cube_rivet", PaintCubeRivet, 0}, {"cube_stripe", PaintCubeStripe, 0}, {"cube_armour", PaintCubeArmour, 0},
      {"cube_glass", PaintCubeGlass, 0}, {"cube_machine", PaintCubeMachine, 0},
      {"cube_generator", PaintCubeGenerator, 0}, {"cube_tank", PaintCubeTank, 0},
      {"cube_computer", PaintCubeComputer, 0}, {"cube_server", PaintCubeServer, 0}, {"core", PaintCore, 0},
      {"wedge", PaintWedge, 0}, {"wedge_corner", PaintWedgeCorner, 0}, {"slab_half", PaintSlab, 8},
      {"slab_quarter", PaintSlab, 4}, {"frame", PaintFrame, 0}, {"girder", PaintGirder, 0},
      {"grating", PaintGrating, 0}, {"column", PaintColumn, 0}, {"stairs", PaintStairs, 0},
      {"ladder", PaintLadder, 0}, {"avatar", PaintAvatar, 0},
      {"airlock_membrane", PaintAirlock, 0}, {"airlock_iris", PaintAirlock, 1}, {"airlock_ring", PaintAirlock, 2},
      {"airlock_junction", PaintAirlock, 3}, {"airlock_sealed", PaintAirlock, 4},
      {"door_leaf", PaintDoor, 0}, {"door_leaf_b", PaintDoor, 1}, {"door_end", PaintDoor, 2},
      {"door_junction", PaintDoor, 3}, {"door_open", PaintDoor, 4}, {"door_sealed", PaintDoor, 5},
      {"door_corner", PaintDoor, 6},
      {"bed_head", PaintBed, 0}, {"bed_foot", PaintBed, 1}, {"locker_top", PaintLocker, 0},
      {"locker_bottom", PaintLocker, 1}, {"floorlamp_top", PaintFloorLamp, 0},
      {"floorlamp_bottom", PaintFloorLamp, 1}, {"tank_top", PaintTank, 0}, {"tank_bottom", PaintTank, 1},
      {"lamp_wall", PaintWallLamp, 0}, {"floodlight", PaintFloodlight, 0}, {"lightpanel", PaintLightPanel, 0},
      {"spotlight", PaintSpotlight, 0}, {"console", PaintConsole, 0}, {"vent", PaintVent, 0},
      {"handrail", PaintHandrail, 0}, {"chair", PaintChair, 0}, {"table", PaintTable, 0},
      {"antenna", PaintAntenna, 0}, {"thruster", PaintThruster, 0}, {"biopod", PaintBioPod, 0},
      {"sensor", PaintSensor, 0}, {"button", PaintButton, 0}, {"lever", PaintLever, 0},
      {"window_pane", PaintWindow, 0}, {"porthole", PaintWindow, 1},
      {"pipe_straight", PaintPipe, 0}, {"pipe_end_a", PaintPipe, 1}, {"pipe_end_b", PaintPipe, 2},
      {"pipe_junction", PaintPipe, 3},
      {"conduit_straight", PaintConduit, 0}, {"conduit_end_a", PaintConduit, 1},
      {"conduit_end_b", PaintConduit, 2}, {"conduit_end_c", PaintConduit, 3},
      {"conduit_junction", PaintConduit, 4},
      {"molten", PaintMolten, 0}, {"vapour", PaintVapour, 0}, {"slag", PaintSlag, 0},
      {"flesh", PaintFlesh, 0}, {"carapace", PaintCarapace, 0}, {"artery", PaintArtery, 0},
  };
  // The number serves both as the end of the name and as the variant, so the count must stay
  // within what the painter handles; PaintCrystal, for one, indexes a table of three.
  auto series = [&](const char* prefix, void (*paint)(Picture&, int), int count) {
    for (int n = 0; n < count; ++n) d.push_back({std::string(prefix) + std::to_string(n), paint, n});
  };
  series("scrap_", PaintScrap, 12);
  series("rock_", PaintRock, 5);
  series("crate_", PaintCrate, 3);
  series("hull_", PaintHull, 4);
  series("crystal_", PaintCrystal, 3);
  series("organ_", PaintOrgan, 5);
  series("beacon_", PaintBeacon, 4);
  series("fan_", PaintFan, 4);
  series("reactor_", PaintReactor, 8);
  for (int style = 0; style < StyleCount; ++style) {
    std::string name = StyleNames[style];
    d.push_back({"plate_" + name, PaintPlate, style});
    d.push_back({"platecor_" + name, PaintPlateCorner, style});
    d.push_back({"plateedge_" + name, PaintPlateEdge, style});
    for (int look = 1; look <= 5; ++look) {
      // Looks 1 to 5 become the endings _a to _e, and the variant is packed the way PaintPlate
      // takes it apart.
      d.push_back({"plate_" + name + "_" + static_cast<char>('a' + look - 1), PaintPlate, style + 16 * look});
    }
  }
  return d;
}

int WritePicture(const std::string& path, const Picture& picture) {
  FILE* file = fopen(path.c_str(), "wb");
  if (!file) {
    fprintf(stderr, "assetgen: cannot write %s\n", path.c_str());
    return 0;
  }
  uint8_t header[32] = {'3', 'M', 'P'};
  // Writes the low byte first, one byte at a time, so the file is the same on any machine. The
  // fields start at odd offsets and need no alignment this way. Header bytes that are not set stay
  // zero.
  auto put32 = [&](int at, uint32_t value) {
    for (int b = 0; b < 4; ++b) header[at + b] = static_cast<uint8_t>(value >> (8 * b));
  };
  put32(3, 2);
  put32(7, 16);
  put32(11, 16);
  put32(15, 16);
  uint8_t voxels[4096 * 4];
  for (int i = 0; i < 16; ++i)
    for (int j = 0; j < 16; ++j)
      for (int k = 0; k < 16; ++k) {
        const Voxel& v = picture.v[i][j][k];
        // Four bytes per slot: i = 1, j = 2, k = 3 is slot 291 and starts at byte 1164.
        uint8_t* out = voxels + 4 * (i * 256 + j * 16 + k);
        out[0] = v.blue;
        out[1] = v.green;
        out[2] = v.red;
        out[3] = v.kind;
      }
  bool ok = fwrite(header, 1, sizeof header, file) == sizeof header &&
            fwrite(voxels, 1, sizeof voxels, file) == sizeof voxels;
  // fclose writes out what is still buffered and can fail where fwrite did not, so its result
  // counts too. It stands first in the test so that the file is closed even after a failed write.
  ok = (fclose(file) == 0) && ok;
  if (!ok) fprintf(stderr, "assetgen: cannot write %s\n", path.c_str());
  return ok;
}

// The graphic names of the catalogue: the eighth word of every 13-word record.
int ReadGraphicNames(const std::string& path, std::vector<std::string>* names) {
  FILE* file = fopen(path.c_str(), "r");
  if (!file) {
    fprintf(stderr, "assetgen: cannot read %s\n", path.c_str());
    return 0;
  }
  std::vector<std::string> words;
  char line[4096];
  while (fgets(line, sizeof line, file)) {
    // Only a # in the first column makes a comment; further along the line it is an ordinary word.
    if (line[0] == '#') continue;
    // Words are gathered across lines, so a record may be spread over several. strtok cuts up the
    // line buffer itself, and each word is copied into a string before the next fgets overwrites
    // it.
    for (char* word = strtok(line, " \t\r\n"); word; word = strtok(nullptr, " \t\r\n")) words.push_back(word);
  }
  fclose(file);
  // One word too many or too few would shift every later record and take names from the wrong
  // column, so the whole file is refused.
  if (words.size() % 13 != 0) {
    fprintf(stderr, "assetgen: %s does not hold whole 13-word records\n", path.c_str());
    return 0;
  }
  // Index 7 is the eighth word; the next names are at 20, 33 and so on. A file without words gives
  // no names and still succeeds.
  for (size_t at = 7; at < words.size(); at += 13) names->push_back(words[at]);
  return 1;
}

void MakeFolders(const std::string& root) {
  std::string path = root;
  for (const char* part : {"/config", "/config/graphics", "/config/graphics/components"}) {
    path = root + part;
    // Parents come first, because mkdir makes one level at a time. The result is ignored since the
    // folder may exist already; a real failure shows when WritePicture cannot open its file.
    mkdir(path.c_str(), 0775);
  }
}

}  // namespace

int GenerateComponentPictures(const char* root) {
  std::vector<std::string> names;
  // The catalogue is read before any folder is made, so an unreadable one leaves the tree
  // untouched.
  if (!ReadGraphicNames(std::string(root) + "/config/text/components", &names)) return 0;
  MakeFolders(root);
  std::vector<Drawing> drawings = AllDrawings();
  for (const std::string& name : names) {
    // The search runs through the whole table without stopping, so the last of two entries with
    // the same name would be used.
    const Drawing* drawing = nullptr;
    for (const Drawing& d : drawings)
      if (d.name == name) drawing = &d;
    if (!drawing) {
      fprintf(stderr, "assetgen: no drawing for the component graphic %s\n", name.c_str());
      // Pictures written before the unknown name stay on disk; the zero tells main to stop the
      // whole run.
      return 0;
    }
    // calloc gives each drawing a fresh, empty picture. The painters depend on this, as many of
    // them set only their solid sub-voxels.
    Picture* picture = static_cast<Picture*>(calloc(1, sizeof(Picture)));
    if (!picture) return 0;
    drawing->paint(*picture, drawing->variant);
    int ok = WritePicture(std::string(root) + "/config/graphics/components/" + name + ".3mp", *picture);
    // Freed before the result is tested, so a failed write does not leak the picture.
    free(picture);
    if (!ok) return 0;
  }
  return 1;
}
