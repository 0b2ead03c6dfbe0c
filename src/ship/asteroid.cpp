// Growing an asteroid of rock blocks into a ship.
#include "ship/asteroid.h"

#include <cmath>
#include <cstdlib>
#include <ctime>

#include "core/helpers.h"
#include "core/log.h"
#include "core/options.h"
#include "ship/components.h"
#include "ship/lighting.h"
#include "ship/materials.h"
#include "ship/placement.h"
#include "ship/rays.h"
#include "ship/ship.h"
#include "ship/stats.h"

namespace {

constexpr float TwoPi = 6.2831855f;
// 50,000,000: the asteroid's centre cell in position units.
constexpr int64_t CentreOffset = static_cast<int64_t>(AsteroidCentre) * PositionUnitsPerBlock;

// A draw lies strictly between 0 and 1, so cutting Draw * n to a whole number gives 0 to n - 1.
double Draw(dsfmt_t* state) { return dsfmt_genrand_open_open(state); }

// The six face neighbours of the axis orders a blob may grow in, each axis + first.
const int AxisOrders[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};

// Picks a rock look, material and orientation and writes the rock (an occupied cell is
// overwritten).
int WriteRock(dsfmt_t* state, Block* rock, Ship* ship, int x, int y, int z) {
  // Look, facing and spin are drawn in this order and before the bounds test, so a rock outside
  // the grid uses up three draws as well. With 0.5 for each draw the rock gets the third look,
  // facing 4 and spin 2.
  rock->component = static_cast<uint16_t>(Draw(state) * AsteroidRockLooks + RockComponentIndex);
  rock->material = AsteroidRockMaterial;
  SetBlockFacing(rock, static_cast<uint8_t>(Draw(state) * 6 + 1));
  SetBlockSpin(rock, static_cast<uint8_t>(Draw(state) * 4));
  // The test must precede the casts: -1 would become 65535 as a uint16_t.
  if (!IsInsideGrid(x, y, z)) return LogError("Block place attempt outside bounds");
  return SetBlockRaw(*rock, static_cast<uint16_t>(x), static_cast<uint16_t>(y),
                     static_cast<uint16_t>(z), *ship);
}

bool IsEmptyCell(Ship* ship, int x, int y, int z) {
  if (!IsInsideGrid(x, y, z)) return false;  // never grow out of the grid
  return !IsBlockPresent(static_cast<uint16_t>(x), static_cast<uint16_t>(y),
                         static_cast<uint16_t>(z), *ship);
}

using Grower = void (*)(dsfmt_t*, Block*, Ship*, int16_t, int16_t, int16_t, int16_t);

// Visits the face neighbours, axis by axis in the given order, + before -.
void GrowNeighbours(dsfmt_t* state, Block* rock, Ship* ship, int16_t radius, int x, int y, int z,
                    const int order[3], Grower grow) {
  for (int a = 0; a < 3; ++a) {
    for (int sign = 1; sign >= -1; sign -= 2) {
      int n[3] = {x, y, z};
      // With order {2, 0, 1} the visits run +z, -z, +x, -x, +y, -y.
      n[order[a]] += sign;
      // Tested just before each visit, not once for all six: growth is depth first, so an earlier
      // neighbour's branch may have filled this cell by now.
      if (IsEmptyCell(ship, n[0], n[1], n[2]))
        grow(state, rock, ship, static_cast<int16_t>(radius - 1), static_cast<int16_t>(n[0]),
             static_cast<int16_t>(n[1]), static_cast<int16_t>(n[2]));
    }
  }
}

// One satellite: a ray from the centre toward a point w away in a random direction; a blob
// grows where the ray first meets rock (or at its end).
void GrowSatellite(dsfmt_t* state, Block* rock, Ship* ship, float w, float spread, float minimum) {
  double r1 = Draw(state), r2 = Draw(state), r3 = Draw(state);
  float angle = static_cast<float>(r2 * TwoPi);
  // u is a height on the unit sphere and m the radius of the circle at that height, which spreads
  // directions evenly. For u = 0.6, m is 0.8.
  float u = static_cast<float>(r3 * 2 - 1);
  float m = std::sqrt(1.0f - u * u);
  BlockCoordinates centre{AsteroidCentre, AsteroidCentre, AsteroidCentre};
  // With w at most 2000 the coordinates stay within 3000 to 7000, so the casts lose only the
  // fraction.
  BlockCoordinates aim{static_cast<uint16_t>(AsteroidCentre + (std::cos(angle) * m) * w),
                       static_cast<uint16_t>(AsteroidCentre + (m * std::sin(angle)) * w),
                       static_cast<uint16_t>(AsteroidCentre + u * w)};
  // For size 10, w is 20 and minimum 2; at level 3 the spread is about 6.67, so the radius passed
  // on as a whole number is 2 to 8.
  double radius = r1 * spread + minimum;
  Ray* ray = CreateBlockRay(centre, aim);
  if (!ray) return;
  while (StepBlockRay(ray, *ship) == BlockRayEmpty) {
  }
  GrowRockBlobRandom(state, rock, ship, static_cast<int16_t>(radius), static_cast<int16_t>(ray->posX),
                     static_cast<int16_t>(ray->posY), static_cast<int16_t>(ray->posZ));
  // The blob starts from the ray's position, so the ray is freed only after that has been read.
  FreeRay(ray);
}

}  // namespace

bool AsteroidCatalogueReady() {
  // Index 0 counts as not found. The sum is taken in 32 bits so that it cannot wrap; a first rock
  // at 100 needs at least 105 components.
  if (!Components || RockComponentIndex == 0 ||
      static_cast<uint32_t>(RockComponentIndex) + AsteroidRockLooks > ComponentCount)
    return LogError("Asteroid rock components missing from the components catalogue");
  if (!MaterialOf(AsteroidRockMaterial))
    return LogError("Asteroid rock material missing from the materials catalogue");
  return true;
}

uint16_t FindAsteroidCoreComponent() {
  if (!Components) return 0;
  for (uint32_t i = 0; i < ComponentCount; ++i)
    if (Components[i].typeId == AsteroidCoreTypeId) return static_cast<uint16_t>(i);
  return 0;
}

// Each step outward costs one radius, so no rock lies more than radius - 1 face steps from the
// start, and the recursion is as deep as the radius. Radius 1 writes a single rock; radius 2 adds
// its empty face neighbours. The start cell is written without an emptiness test.
void GrowRockBlobRandom(dsfmt_t* state, Block* rock, Ship* ship, int16_t radius, int16_t x,
                        int16_t y, int16_t z) {
  if (radius < 1) return;
  WriteRock(state, rock, ship, x, y, z);
  int order = static_cast<int>(Draw(state) * 6);
  GrowNeighbours(state, rock, ship, radius, x, y, z, AxisOrders[order], GrowRockBlobRandom);
}

// The axis order stays x, y, z at each depth; looks and orientations are still random.
void GrowRockBlob(dsfmt_t* state, Block* rock, Ship* ship, int16_t radius, int16_t x, int16_t y,
                  int16_t z) {
  if (radius < 1) return;
  WriteRock(state, rock, ship, x, y, z);
  GrowNeighbours(state, rock, ship, radius, x, y, z, AxisOrders[0], GrowRockBlob);
}

// Only the first cell's neighbours are visited in the fixed order; from them on GrowRockBlobRandom
// takes over.
void GrowRockBlobVariant(dsfmt_t* state, Block* rock, Ship* ship, int16_t radius, int16_t x,
                         int16_t y, int16_t z) {
  if (radius < 1) return;
  WriteRock(state, rock, ship, x, y, z);
  GrowNeighbours(state, rock, ship, radius, x, y, z, AxisOrders[0], GrowRockBlobRandom);
}

int PlaceRockBlock(dsfmt_t* state, Block* rock, Ship* ship, uint16_t x, uint16_t y, uint16_t z) {
  return WriteRock(state, rock, ship, x, y, z);
}

// Returns 0 with nothing placed when the catalogue has no core.
int PlaceCoreBlock(uint16_t x, uint16_t y, uint16_t z, Ship* ship) {
  uint16_t component = FindAsteroidCoreComponent();
  if (!component) return 0;
  Block core{};
  core.flags = AsteroidCoreFlags;
  core.material = AsteroidRockMaterial;
  core.component = component;
  core.temperature = WrittenTemperature;
  return PlaceBlock(core, x, y, z, *ship);
}

// Uses two draws, the angle's before the height's; swapping them would change the result for a
// given seed.
void RandomUnitVector(dsfmt_t* state, float* x, float* y, float* z) {
  double a = Draw(state);
  float u = static_cast<float>(Draw(state) * 2 - 1);
  float angle = static_cast<float>(a * TwoPi);
  float m = std::sqrt(1.0f - u * u);
  *x = std::cos(angle) * m;
  *y = m * std::sin(angle);
  *z = u;
}

Stats* GenerateAsteroidSeeded(uint16_t size, int64_t x, int64_t y, int64_t z, Ship* ship,
                              uint32_t seed) {
  if (!ship || !AsteroidCatalogueReady()) return nullptr;
  // At size 1000 a satellite's aim is 2000 cells out and its radius below 867, so rocks stay under
  // 2,900 cells from the centre at 5000.
  if (size > MaxAsteroidSize) {
    LogWarning("Asteroid size cut to the largest that fits the grid");
    size = MaxAsteroidSize;
  }
  Options.AsteroidGenerated = 1;
  dsfmt_t state;
  dsfmt_init_gen_rand(&state, seed);
  ship->posX = x - CentreOffset;
  ship->posY = y - CentreOffset;
  ship->posZ = z - CentreOffset;
  // The old flag must be null or come from malloc, since it is freed here.
  free(ship->asteroidFlag);
  ship->asteroidFlag = static_cast<uint8_t*>(calloc(1, 1));

  Block rock{};
  SetBlockState(&rock, Intact);
  rock.temperature = WrittenTemperature;
  float w = 2.0f * size;
  // Half of w is the size itself: size 10 gives w = 20 and a main radius of 10.
  int16_t mainRadius = static_cast<int16_t>(0.5f * w);
  float minimumSatellite = std::fmax(1.0f, w / 10.0f);

  // A draw is always below 1, so the random fill grows the main blob.
  if (Draw(&state) < 1.0)
    GrowRockBlobRandom(&state, &rock, ship, mainRadius, AsteroidCentre, AsteroidCentre, AsteroidCentre);
  else
    GrowRockBlob(&state, &rock, ship, static_cast<int16_t>(0.25f * w), AsteroidCentre,
                 AsteroidCentre, AsteroidCentre);
  // Eight levels of 1 to 10 satellites make 8 to 80 in all, with the random part of their radius
  // shrinking from w / 3 to w / 10.
  for (int level = 3; level <= 10; ++level) {
    int satellites = static_cast<int>(Draw(&state) * 10 + 1);
    float spread = w / level;
    for (int i = 0; i < satellites; ++i) GrowSatellite(&state, &rock, ship, w, spread, minimumSatellite);
  }
  // Only size 1 gets a core, and a core that could not be placed does not stop the generation.
  if (size == 1) PlaceCoreBlock(AsteroidCentre, AsteroidCentre, AsteroidCentre, ship);

  // Lights and visibility are kept in the graphic blocks, so these come first.
  RecomputeOriginsAndGraphicBlocks(*ship);
  // Raw writes cast no light; a full relight leaves every list as a load would.
  ClearAllLights(*ship);
  RelightShip(*ship);
  RecomputeAllVisibility(*ship);
  Stats* stats = ComputeShipStats(*ship);
  // The old stats are given up only once new ones exist. The returned pointer is the ship's own,
  // so the caller must not free it.
  if (stats) {
    free(ship->stats);
    ship->stats = stats;
  }
  return stats;
}

Stats* GenerateAsteroid(uint16_t size, int64_t x, int64_t y, int64_t z, Ship* ship) {
  return GenerateAsteroidSeeded(size, x, y, z, ship, static_cast<uint32_t>(time(nullptr)));
}

// At size 1 each blob has radius 1, so at most 81 rocks are written: the centre and up to 80
// satellites.
Stats* GenerateStartAsteroid(int64_t x, int64_t y, int64_t z, Ship* ship) {
  return GenerateAsteroid(StartAsteroidSize, x, y, z + StartAsteroidOffsetZ, ship);
}

Stats* AddAsteroidShip(uint16_t size, int64_t x, int64_t y, int64_t z, ShipListRecord* list) {
  if (!list || list->count == 0xFFFF) return nullptr;
  size_t oldCount = list->count;
  Ship* ships = static_cast<Ship*>(
      ReallocZeroed(list->ships, (oldCount + 1) * sizeof(Ship), oldCount * sizeof(Ship)));
  if (!ships) {
    LogError("Could not allocate ship list");
    return nullptr;
  }
  // The array may have moved, so pointers to ships taken before this call no longer hold.
  list->ships = ships;
  Ship& ship = ships[oldCount];
  InitShip(ship, static_cast<int32_t>(oldCount));
  if (!AllocateMegaChunkTable(ship)) return nullptr;
  Stats* stats = GenerateAsteroid(size, x, y, z, &ship);
  // Counted only now: if the chunk table fails, the new slot stays outside the list and the next
  // call sets it up again. A null from GenerateAsteroid still leaves the ship counted.
  list->count = static_cast<uint16_t>(oldCount + 1);
  return stats;
}
