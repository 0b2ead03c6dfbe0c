// Image loaders: a PNG or an uncompressed true-colour TGA file into a caller's RGBA buffer.
// The caller names the size it expects; a file of any other size is rejected, never copied.
#pragma once
#include <cstddef>
#include <cstdint>

// The largest picture file read (the GUI tries a path as PNG and then as TGA, so both share
// it): an eighth of the machine's memory (MachineFileCapBytes).
uint64_t ImageFileCapBytes();

// Reads any PNG into 8-bit RGBA (palette, gray and low-bit images expanded, 16-bit channels
// stripped to 8), rows in file order. destination holds width x height x 4 bytes.
// Returns 1 on success; 0 with one log line on failure, except for a file that is not a PNG at
// all, which returns 0 silently so that a caller can try the TGA loader next.
int LoadPng(uint8_t* destination, const char* path, uint32_t width, uint32_t height);
// The same from the file's bytes.
int LoadPngBytes(uint8_t* destination, const uint8_t* data, size_t length, uint32_t width,
                 uint32_t height);

// Reads an uncompressed 24- or 32-bit true-colour TGA into RGBA (24-bit pixels get alpha 255),
// rows in file order. destination holds width x height x 4 bytes. 1 on success, 0 after logging.
int LoadTga(uint8_t* destination, const char* path, uint32_t width, uint32_t height);
// The same from the file's bytes.
int LoadTgaBytes(uint8_t* destination, const uint8_t* data, size_t length, uint32_t width,
                 uint32_t height);
