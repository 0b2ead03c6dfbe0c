// Asteroid generation: fills a ship with a small random cluster of rock blocks grown by a
// random flood fill around the grid's centre, with satellite blobs and a core block.
#pragma once
#include <cstdint>

#include <dSFMT.h>

#include "ship/block.h"
#include "ship/ship.h"

struct Ship;
struct ShipListRecord;
struct Stats;

constexpr uint16_t AsteroidCentre = 5000;      // the grid cell placed at the requested point
constexpr uint16_t AsteroidRockMaterial = 5;
constexpr uint16_t AsteroidRockLooks = 5;      // rock components from RockComponentIndex on
constexpr uint16_t AsteroidCoreTypeId = 10;
constexpr uint8_t AsteroidCoreFlags = 42;      // Intact, facing 2, spin 1
constexpr uint16_t MaxAsteroidSize = 1000;     // keeps every blob well inside the grid

// Whether the catalogue holds what an asteroid is made of: the five rock components and the
// rock material. Logs what is missing.
bool AsteroidCatalogueReady();
// The first component with the core's typeId, 0 when the catalogue has none.
uint16_t FindAsteroidCoreComponent();

// Fills a ship that has an empty mega chunk table, places it so that the centre cell lies at
// (x, y, z), brings its derived data up to date and returns its new Stats (also stored in the
// ship). Seeded with the clock in whole seconds. Null when the catalogue lacks the rock.
Stats* GenerateAsteroid(uint16_t size, int64_t x, int64_t y, int64_t z, Ship* ship);
// The player's first asteroid when no saved ship loads: size 1, its centre six blocks from
// the player's position (x, y, z) along negative z.
constexpr uint16_t StartAsteroidSize = 1;
constexpr int64_t StartAsteroidOffsetZ = -6 * static_cast<int64_t>(PositionUnitsPerBlock);
Stats* GenerateStartAsteroid(int64_t x, int64_t y, int64_t z, Ship* ship);
// The same with a given seed: the same seed grows the same asteroid.
Stats* GenerateAsteroidSeeded(uint16_t size, int64_t x, int64_t y, int64_t z, Ship* ship,
                              uint32_t seed);

// The random flood fill: one rock at (x, y, z), then the empty face neighbours in a random axis
// order, each with radius - 1.
void GrowRockBlobRandom(dsfmt_t* state, Block* rock, Ship* ship, int16_t radius, int16_t x,
                        int16_t y, int16_t z);
// Facilities nothing in the game runs.
void GrowRockBlob(dsfmt_t* state, Block* rock, Ship* ship, int16_t radius, int16_t x, int16_t y,
                  int16_t z);
void GrowRockBlobVariant(dsfmt_t* state, Block* rock, Ship* ship, int16_t radius, int16_t x,
                         int16_t y, int16_t z);
int PlaceRockBlock(dsfmt_t* state, Block* rock, Ship* ship, uint16_t x, uint16_t y, uint16_t z);
int PlaceCoreBlock(uint16_t x, uint16_t y, uint16_t z, Ship* ship);
void RandomUnitVector(dsfmt_t* state, float* x, float* y, float* z);
Stats* AddAsteroidShip(uint16_t size, int64_t x, int64_t y, int64_t z, ShipListRecord* list);
