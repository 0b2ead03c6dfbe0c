// One line of text split into rows no wider than the room it is drawn in: breaks fall between
// words, and only a word wider than a whole row is broken inside.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Decodes the next UTF-8 character and steps past it; malformed bytes are taken one by one as
// they are.
uint32_t NextTextCharacter(const char** cursor);

// The rows of `text`, in reading order, each as wide as the sum of advanceOf over its
// characters and no wider than `width`. A break takes the place of the spaces at it; a word
// wider than a row is broken between characters; a row holds one character at least, so every
// character is shown however narrow the width. A null or empty text has no rows.
std::vector<std::string> SplitIntoRows(const char* text, float width, const std::function<float(uint32_t)>& advanceOf);
