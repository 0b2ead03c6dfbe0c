// The generator of the game's pictures, sounds and music. Each product has its own file;
// main.cpp runs them all into the config/ tree below the given root.
#pragma once

// Each returns 1 on success, 0 after printing why it failed.
int GenerateComponentPictures(const char* root);  // config/graphics/components/*.3mp
int GenerateStarfield(const char* root);          // config/graphics/stars/stars1-6.png
int GenerateFonts(const char* root);              // config/fonts/ from a Debian font package
int GenerateSounds(const char* root);             // config/audio/sounds/*.ogg, the 23 effects
int GenerateMusic(const char* root);              // config/audio/music/*.ogg, the songs
int GenerateGuiPictures(const char* root);        // config/graphics/gui|hud|misc/*.png
