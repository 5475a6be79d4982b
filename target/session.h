#pragma once
// Everything the running target owns. main keeps it on its stack.

#include "classed_objects.h"
#include "classes.h"
#include "game_code.h"
#include "image.h"
#include "noise.h"
#include "options.h"
#include "roster.h"
#include "world.h"

#include <string>

struct Session {
  Options opts;
  Image image;
  Noise noise;
  CodeMarks code;
  Roster roster;
  Vitals vitals;
  World world;
  Frame frame;  // what the game code read in the last frame
  ClassMarks classes;
  Census census;
};

// One line of JSON: what is where right now.
std::string truth_line(const Session& s, const char* event);
