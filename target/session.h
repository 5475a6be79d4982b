#pragma once
// Everything the running target owns. main keeps it on its stack.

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
};

// One line of JSON: what is where right now.
std::string truth_line(const Session& s, const char* event);
